#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace orbix {

class Host;
class IReportSink;
class ISerialDevice;
class ORBXComms;

// The ORBIX network a serving partner grants access to: its own port, opened only once access is
// granted, and its bytes.
class IPartnerBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens the port and readies the link. The fastest line speed the path carries (bit/s), or
    // 0 when it could not be opened (*why says why).
    virtual std::int32_t open(QString *why) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends the bytes in order; returns once they have left (events run meanwhile).
    virtual void write(const QByteArray &bytes) = 0;
    // Changes the line speed (bit/s) as the path needs it; false when the path refused.
    virtual bool setSpeed(std::int32_t bitsPerSecond) = 0;

signals:
    // Bytes the network sent.
    void bytesReceived(const QByteArray &bytes);
    // The port went away under the link.
    void lost();
};

// The partner's bus through a message layer of its own on its COM port: a Serial Transceiver
// is pinged and put into passthrough (one that stays silent is taken to be in passthrough
// already: a transceiver left so by an earlier run answers nothing until its power is
// recycled); a USB Transceiver only needs its port.
class CommsPartnerBus : public IPartnerBus {
    Q_OBJECT
public:
    // The serial-port control is the bus's own from now on.
    CommsPartnerBus(Host &host, std::unique_ptr<ISerialDevice> device, int comPort, bool serialTransceiver,
                    IReportSink *log = nullptr);
    ~CommsPartnerBus() override;

    std::int32_t open(QString *why) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray &bytes) override;
    bool setSpeed(std::int32_t bitsPerSecond) override;

private:
    Host &m_host;
    std::unique_ptr<ISerialDevice> m_device;
    std::unique_ptr<ORBXComms> m_comms;
    int m_comPort;
    bool m_serialTransceiver;
    IReportSink *m_log;
};

} // namespace orbix
