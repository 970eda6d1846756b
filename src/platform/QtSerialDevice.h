#pragma once

#include "platform/SerialDevice.h"

#include <QSerialPort>

namespace orbix {

class Host;

// The serial-port control on QSerialPort. Works on real ports and on pseudo-terminals,
// where failing modem-control lines are no error. A device that goes away while open (an
// adapter pulled, a hung-up terminal) is closed and reported once through deviceLost.
class QtSerialDevice : public ISerialDevice {
    Q_OBJECT
public:
    QtSerialDevice(const IComPortResolver *resolver, QObject *parent = nullptr);
    ~QtSerialDevice() override;

    int commPort() const override { return m_commPort; }
    void setCommPort(int number) override { m_commPort = number; }
    bool isOpen() const override { return m_port.isOpen(); }
    void setOpen(bool open) override;
    QString settings() const override { return m_settings; }
    void setSettings(const QString &settings) override;
    int inBufferCount() const override;
    int outBufferCount() const override;
    QByteArray read(int maxBytes) override;
    void write(const QByteArray &data) override;
    QString lastError() const override { return m_lastError; }
    void setFlowControl(FlowControl flow) override;
    void setRts(bool on) override;
    QString settingsNote() const override { return m_settingsNote; }

    void setResolver(const IComPortResolver *resolver) { m_resolver = resolver; }
    // The driver runs the open port in low-latency mode (Linux; asked for at every open).
    bool lowLatency() const { return m_port.isOpen() && m_lowLatency; }

private:
    void applySettings();
    void applyLines();
    bool requestLowLatency();
    void onPortError(QSerialPort::SerialPortError error);
    bool hungUp() const;
    void lose(const QString &reason);

    const IComPortResolver *m_resolver;
    QSerialPort m_port;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,n,8,1");
    QString m_lastError;
    QString m_settingsNote;
    bool m_lowLatency = false;
};

} // namespace orbix
