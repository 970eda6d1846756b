#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace orbix {

// The serial-port control a COM-port transceiver drives: port number, open state, a settings
// text such as "9600,n,8,1", buffer counts, reads and writes, a notification whenever bytes
// have been received and one when the device has gone. QtSerialDevice is the real one; tests
// use a virtual one.
class ISerialDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int commPort() const = 0;
    virtual void setCommPort(int number) = 0;

    virtual bool isOpen() const = 0;
    // Opens or closes the port. Failures leave the state unchanged; the caller reads it back.
    virtual void setOpen(bool open) = 0;

    virtual QString settings() const = 0;
    virtual void setSettings(const QString &settings) = 0;

    // Bytes received and not yet read.
    virtual int inBufferCount() const = 0;
    // Bytes written that have not yet left the computer.
    virtual int outBufferCount() const = 0;
    // Reads up to maxBytes (0: everything waiting).
    virtual QByteArray read(int maxBytes) = 0;
    virtual void write(const QByteArray &data) = 0;

    // The reason of the last failed open, for the log.
    virtual QString lastError() const { return {}; }

    // Hardware flow control and the RTS line. Both hold across settings changes and reopenings.
    // A device that cannot do them (a pseudo-terminal) says why in settingsNote(); the port
    // still works.
    enum class FlowControl { None, RtsCts };
    virtual FlowControl flowControl() const { return m_flowControl; }
    virtual void setFlowControl(FlowControl flow) { m_flowControl = flow; }
    virtual bool rts() const { return m_rts; }
    virtual void setRts(bool on) { m_rts = on; }
    // What the device refused of the flow control or the RTS line at the last change, for the
    // log; empty when it took them.
    virtual QString settingsNote() const { return {}; }

signals:
    // Bytes have been received.
    void dataReceived();
    // The device has gone while open: a USB adapter pulled, the far end of a pseudo-terminal
    // closed. The port is closed already (nothing more can pass, and a device that is gone
    // must not keep the program busy); reason is the system's word for it. Emitted once per
    // opening.
    void deviceLost(const QString &reason);

protected:
    FlowControl m_flowControl = FlowControl::None;
    bool m_rts = false;
};

// The baud rate part of a settings text ("57600,n,8,1" gives 57600), 0 when unreadable.
int baudOfSettings(const QString &settings);
// The settings text with its baud rate part replaced.
QString settingsWithBaud(const QString &settings, int baud);

// Tells which device a COM number stands for. On Windows "COMn" itself; on Linux each serial
// device keeps a number, and a run may bind numbers to any device path.
class IComPortResolver {
public:
    virtual ~IComPortResolver() = default;
    // The device path for the number, empty when the number stands for no device.
    virtual QString devicePath(int comNumber) const = 0;
};

} // namespace orbix
