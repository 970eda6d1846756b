#pragma once

#include "comms/ITransceiver.h"
#include "comms/SerialOutputWait.h"
#include "platform/SerialDevice.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>

namespace orbix {

class Host;
class IReportSink;

// The digits of a phone number as typed ("(01) 234-5" gives "012345"); nothing else is dialled.
QString PhoneNumberDigits(const QString &text);
// Why a modem initialisation string cannot be sent (it must be one line of printable
// characters), or empty when it can.
QString ModemInitStringProblem(const QString &text);
// A modem's words in proper case: "CONNECT 28800" gives "Connect 28800".
QString ProperCase(const QString &text);
// Whether a line from the modem ends a dial: CONNECT..., NO CARRIER, BUSY, NO ANSWER,
// NO DIALTONE or NO DIAL TONE, ERROR, OK. Progress lines (RINGING, CARRIER 28800) do not.
bool IsFinalResultCode(const QString &line);
// A modem text as the traffic log shows it: CR as "•", LF as "«", TAB as "»", backspace as "¤",
// any other control character as "?".
QString ModemLogText(const QByteArray &text);

// A dial-up modem on a COM port that calls the vehicle's modem module, then carries the network's
// bytes through the call. It speaks AT commands to the modem and backslash commands to the
// module; in data, every 0x5C is doubled both ways.
class CTransModem : public ITransceiver {
    Q_OBJECT
public:
    enum class Queue { Raw, Data };

    explicit CTransModem(Host &host, QObject *parent = nullptr);
    ~CTransModem() override;

    // Assigns and configures its own serial-port control: "57600,n,8,1", RTS/CTS, RTS on.
    void AttachComm(ISerialDevice *control);
    ISerialDevice *Comm() const { return m_control; }
    void SetLog(IReportSink *log) { m_log = log; }

    int CommPort() const;
    void SetCommPort(int number);
    bool FastSend() const { return m_fastSend; }
    void SetFastSend(bool fast) { m_fastSend = fast; }
    float DelayBetweenBytes() const { return m_delayBetweenBytes; }
    void SetDelayBetweenBytes(float seconds);
    QString PhoneNumber() const { return m_phoneNumber; }
    // Keeps the digits only.
    void SetPhoneNumber(const QString &number) { m_phoneNumber = PhoneNumberDigits(number); }
    QString ModemInitString() const { return m_initString; }
    void SetModemInitString(const QString &text) { m_initString = text; }
    QString ConnectString() const { return m_connectString; }
    QString ModemModuleVersion() const { return m_moduleVersion; }
    bool Connected() const { return m_connected; }
    // The speed between the computer and the modem.
    std::int32_t ModemBaudRate() const;
    void SetModemBaudRate(std::int32_t baud);
    bool LogModemData() const { return m_logModemData; }
    void SetLogModemData(bool on);

    void Cancel() { m_cancel = true; }
    bool CancelRequested() const { return m_cancel; }
    // Probes the port for a modem; information gets the answer to ATI3, or why none answered.
    bool IsModemAvailable(QString *information = nullptr);
    void ModemLocalEchoOff();
    // Close, set port, number and init string, open (dial).
    void Connect(int portNumber, const QString &phoneNumber, const QString &initString = {});

    void ResetModemQueue(Queue queue);
    QString SendCmdGetResponse(const QString &command, const QString &terminator, bool suspendEscape,
                               double timeoutSeconds);
    QString GetResponse(const QString &terminator, bool suspendEscape, double timeoutSeconds);
    // An AT command and its reply line (""). finalOnly: the reply is the first final result code.
    QString SendATCommand(const QString &command, double timeoutSeconds, bool finalOnly = false);
    // A command to the vehicle's modem module; a reply ending in "ACK" is "ACK".
    QString SendModuleCommand(const QString &command, double timeoutSeconds);

    int TransceiverType() const override { return TransportModem; }
    bool PortOpen() const override;
    void SetPortOpen(bool newState) override;
    bool PortOpenForRx() const override { return m_openForData; }
    bool PortOpenForTx() const override { return m_openForData; }
    void WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting) override;
    // The network speed of the module; changed only while connected.
    std::int32_t BaudRate() const override { return m_networkBaud; }
    void SetBaudRate(std::int32_t baud) override;

private:
    void ModemConnect();
    void ModemDisconnect();
    void dial();
    void openPort();
    void onCommEvent();
    void onDeviceLost(const QString &reason);
    void carrierLost();
    void writeRaw(const QByteArray &bytes);
    QByteArray &queue(Queue q) { return q == Queue::Raw ? m_rawQueue : m_dataQueue; }
    void LogModemLine(bool incoming, const QByteArray &text);
    void pauseSeconds(double seconds);

    Host &m_host;
    IReportSink *m_log = nullptr;
    QPointer<ISerialDevice> m_control;
    bool m_fastSend = false;
    float m_delayBetweenBytes = 0.0f;
    QString m_phoneNumber;
    QString m_initString;
    QString m_connectString;
    QString m_moduleVersion;
    bool m_connected = false;
    bool m_openForData = false;
    bool m_dialled = false;
    std::int32_t m_networkBaud = 9600;
    bool m_cancel = false;
    bool m_logModemData = false;
    QByteArray m_lastIncoming;
    QByteArray m_rawQueue;
    QByteArray m_dataQueue;
    quint64 m_rawReceived = 0; // characters ever received: a retry waits for this to grow
    bool m_escapeArmed = false;
    bool m_hangingUp = false;
    bool m_moduleCommand = false; // a module command waits for its reply in the data queue
    SerialOutputWait m_fastWait;
    SerialOutputWait m_slowWait;
};

} // namespace orbix
