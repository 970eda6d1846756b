#pragma once

#include "remote/CPipeFrame.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace orbix {

class CPipeController;
class CTransPipeServer;
class Host;
class IPartnerBus;

// The side of the Remote Downloader network that holds the ORBIX network: logged on with its own
// controller, it waits to be piped to, decides whether the user at the other end may use its
// network, and, once it has granted access, carries the pipe's bytes to its bus and the bus's
// bytes back. Nothing reaches the bus before the grant or after it is withdrawn.
//
// Bytes from the pipe are queued and written by one writer, so two frames never interleave on
// the bus; a speed change waits its turn in the same queue. While the far side still talks in
// whole messages it may ask for a line speed above what this path carries: that request is
// refused here, as a bootloader would, and never reaches the bus.
class CPipePartner : public QObject {
    Q_OBJECT
public:
    // Asked whether the named user may use the network (may wait for the user's answer).
    using GrantRule = std::function<bool(const QString &userName)>;

    CPipePartner(Host &host, CPipeController &controller, CTransPipeServer &transceiver, IPartnerBus &bus,
                 GrantRule grantRule, QObject *parent = nullptr);
    ~CPipePartner() override;

    // Where lines for the user go (the far side's messages and chat, made plain; what happens).
    void SetMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }

    bool Granted() const { return m_granted; }
    // The fastest line speed of the bus's path (0: the bus is not open).
    std::int32_t PathLimit() const { return m_limit; }
    // True from a pipe's end until the next pipe (the serve loop logs on again when it is set).
    bool PipeEnded() const { return m_ended; }
    void ClearPipeEnded() { m_ended = false; }

    // Withdraws access: nothing more reaches the bus, the far side hears bus access cleared, and
    // two seconds later (unless the far side breaks it first) the pipe is broken and the bus closed.
    void Withdraw();

signals:
    void granted();
    void pipeEnded();

private:
    struct Item {
        QByteArray bytes;
        std::int32_t speed = 0; // a speed change (bit/s) instead of bytes
    };
    void onUnexpectedPipe(const QString &name, std::int32_t id);
    void decide(const QString &name, std::int32_t id);
    void onFrame(const CPipeFrame &frame);
    void onPipeData(const QByteArray &data);
    void onBusBytes(const QByteArray &bytes);
    void end(const QString &why);
    void pump();
    void say(const QString &line);
    void sendAccess(bool granted);

    Host &m_host;
    CPipeController &m_controller;
    QPointer<CTransPipeServer> m_trans;
    IPartnerBus &m_bus;
    GrantRule m_rule;
    std::function<void(const QString &)> m_message;
    bool m_granted = false;
    bool m_withdrawing = false;
    bool m_byteMode = false;
    bool m_writing = false;
    bool m_ended = false;
    bool m_deciding = false;
    std::int32_t m_limit = 0;
    std::int32_t m_pipeId = -1;
    std::deque<Item> m_queue;
    std::shared_ptr<bool> m_alive;
};

} // namespace orbix
