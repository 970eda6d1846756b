#pragma once

#include "platform/SerialDevice.h"

#include <QByteArray>

namespace orbix {

class Host;

// What sits at the far end of a virtual serial line: a simulated transceiver and network,
// or a test's scripted peer.
class ISerialPeer {
public:
    virtual ~ISerialPeer() = default;
    // Bytes the program sent have arrived at the far end.
    virtual void bytesFromHost(const QByteArray &data) = 0;
    // The program changed the line's baud rate.
    virtual void baudChanged(int baud) {}
};

// A serial-port control whose far end lives in this process, timed by the host's clock.
// With line-rate emulation on, bytes take ten bit times each to cross in either direction.
class VirtualSerialDevice : public ISerialDevice {
    Q_OBJECT
public:
    explicit VirtualSerialDevice(Host &host, QObject *parent = nullptr);

    void setPeer(ISerialPeer *peer) { m_peer = peer; }
    ISerialPeer *peer() const { return m_peer; }
    // Whether opening succeeds (an absent adapter cannot be opened).
    void setPresent(bool present) { m_present = present; }
    void setLineRateEmulation(bool on) { m_lineRate = on; }
    // Extra delay on every transfer, as a USB adapter adds.
    void setLatency(double seconds) { m_latency = seconds; }
    // The line has no flow control or RTS (as a pseudo-terminal): asking for them is refused
    // and noted, the port works on.
    void setRefusesLines(bool refuses) { m_refusesLines = refuses; }
    QString settingsNote() const override;

    // The far end sends bytes to the program.
    void deliver(const QByteArray &data);
    // A data-received notification with nothing in the buffer (drivers do this).
    void emitSpuriousEvent() { emit dataReceived(); }
    // The adapter is pulled: an open port closes and reports the loss; it cannot be opened
    // again until setPresent(true).
    void unplug(const QString &reason = QStringLiteral("the device has been removed"));
    int baud() const { return baudOfSettings(m_settings); }
    QByteArray written() const { return m_written; }
    void clearWritten() { m_written.clear(); }

    int commPort() const override { return m_commPort; }
    void setCommPort(int number) override { m_commPort = number; }
    bool isOpen() const override { return m_open; }
    void setOpen(bool open) override;
    QString settings() const override { return m_settings; }
    void setSettings(const QString &settings) override;
    int inBufferCount() const override { return int(m_in.size()); }
    int outBufferCount() const override { return m_outPending; }
    QByteArray read(int maxBytes) override;
    void write(const QByteArray &data) override;

private:
    double transferTime(qsizetype bytes) const;

    Host &m_host;
    ISerialPeer *m_peer = nullptr;
    bool m_present = true;
    bool m_open = false;
    bool m_lineRate = false;
    bool m_refusesLines = false;
    double m_latency = 0.0;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    QByteArray m_in;
    QByteArray m_written;
    int m_outPending = 0;
    double m_txBusyUntil = 0.0; // steady seconds at which the outgoing line is free
    double m_rxBusyUntil = 0.0;
};

} // namespace orbix
