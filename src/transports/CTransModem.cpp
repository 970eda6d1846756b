/*
 * Implements the transceiver over a serial-attached modem and the module reached through its call.
 * onCommEvent files incoming bytes into two bounded queues: a raw queue of everything, read by AT
 * commands, and a data queue with the backslash escape removed, read by module commands and
 * emitted as DataArrived. Commands are written with writeRaw and answered by waiting on the host
 * loop until a terminator appears in a queue. Opening the port dials: AT probe, init string, echo
 * off, ATDT, then module version and \p; only after that does WriteDataOut accept data. Closing
 * hangs up through the module, +++ and ATH0, and a NO CARRIER during a call does the same, then
 * raises.
 */
#include "transports/CTransModem.h"

#include "comms/SerialControlPort.h"
#include "platform/CommsError.h"
#include "platform/Host.h"
#include "platform/OutsideText.h"
#include "platform/ReportSink.h"
#include "platform/SerialDevice.h"

#include <QStringList>

#include <algorithm>

namespace orbix {

namespace {

constexpr const char *Class = "CTransModem";
// Each queue keeps at most this many bytes, dropping the oldest first.
constexpr int QueueLimit = 100;
// ATDT waits up to this many seconds for a final result code.
constexpr double DialSeconds = 60.0;

const QString &dialWords()
{
    static const QString words = QStringLiteral("unable to dial the remote system");
    return words;
}

// The lines of a modem's text, CR LF taken as CR.
QStringList linesOf(const QString &text)
{
    QString t = text;
    // CR LF becomes CR first, so the pair gives one break instead of a line starting with LF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t.split(QLatin1Char('\r'));
}

// Each byte of data as it goes through the call: 0x5C doubled.
QByteArray escaped(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + 8);
    // The bytes a, \, b become a, \, \, b; every other byte passes unchanged.
    for (char c : data) {
        out.append(c);
        if (c == '\\')
            out.append(c);
    }
    return out;
}

} // namespace

QString PhoneNumberDigits(const QString &text)
{
    QString digits;
    // Spaces, dashes and every other non-digit drop out: " 12-34 5 " gives 12345.
    for (QChar c : text.trimmed())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

QString ModemInitStringProblem(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QStringLiteral("The modem initialisation string must be one line of printable characters.");
    return {};
}

QString ProperCase(const QString &text)
{
    QString out = text.toLower();
    bool start = true;
    // A letter is capitalised only at the start or after whitespace: "CONNECT 57600/ARQ" gives
    // "Connect 57600/arq".
    for (QChar &c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

bool IsFinalResultCode(const QString &line)
{
    const QString l = line.trimmed().toUpper();
    // Any line starting CONNECT counts, whatever follows; the others must match whole after
    // trimming and upper-casing.
    if (l.startsWith(QStringLiteral("CONNECT")))
        return true;
    static const QStringList finals{
        QStringLiteral("NO CARRIER"),  QStringLiteral("BUSY"),         QStringLiteral("NO ANSWER"),
        QStringLiteral("NO DIALTONE"), QStringLiteral("NO DIAL TONE"), QStringLiteral("ERROR"),
        QStringLiteral("OK")};
    return finals.contains(l);
}

QString ModemLogText(const QByteArray &text)
{
    QString out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        // Control characters are shown as visible symbols so the log keeps each exchange on one
        // line.
        case '\r': out.append(QChar(0x2022)); break;
        case '\n': out.append(QChar(0x00AB)); break;
        case '\t': out.append(QChar(0x00BB)); break;
        case '\b': out.append(QChar(0x00A4)); break;
        default: out.append(QChar(uchar(ch)));
        }
    }
    return PlainOutsideText(out);
}

CTransModem::CTransModem(Host &host, QObject *parent)
    : ITransceiver(parent), m_host(host), m_fastWait(host, "CTranModem", "WriteDataOutFast"),
      m_slowWait(host, "CTranModem", "WriteDataOutSlow")
{
}

CTransModem::~CTransModem()
{
    CloseControl(m_control);
}

void CTransModem::AttachComm(ISerialDevice *control)
{
    AttachControl(
        *this, m_control, control, "MSCommModem_OnComm", QStringLiteral("57600,n,8,1"), [this] { onCommEvent(); },
        [this](const QString &reason) { onDeviceLost(reason); });
    if (!control)
        return;
    // RTS/CTS flow control, with RTS raised from the start.
    control->setFlowControl(ISerialDevice::FlowControl::RtsCts);
    control->setRts(true);
}

int CTransModem::CommPort() const
{
    return ControlCommPort(m_control);
}

void CTransModem::SetCommPort(int number)
{
    SetControlCommPort(m_control, number, Class);
}

void CTransModem::SetDelayBetweenBytes(float seconds)
{
    // Kept between 0 and 10 seconds; 0 allows the fast path in WriteDataOut.
    m_delayBetweenBytes = std::clamp(seconds, 0.0f, 10.0f);
}

std::int32_t CTransModem::ModemBaudRate() const
{
    return m_control ? baudOfSettings(m_control->settings()) : 0;
}

void CTransModem::SetModemBaudRate(std::int32_t baud)
{
    if (m_control)
        m_control->setSettings(settingsWithBaud(m_control->settings(), baud));
}

void CTransModem::SetLogModemData(bool on)
{
    m_logModemData = on;
    if (!on)
        m_lastIncoming.clear();
}

void CTransModem::LogModemLine(bool incoming, const QByteArray &text)
{
    if (!m_logModemData) {
        m_lastIncoming.clear();
        return;
    }
    if (text.isEmpty() || !m_log)
        return;
    if (!incoming) {
        m_log->addLog(QStringLiteral("Modem OUT: ") + ModemLogText(text));
        return;
    }
    // A reply that grew since it was last logged shows only what is new.
    if (!m_lastIncoming.isEmpty() && text.startsWith(m_lastIncoming)) {
        // Only the bytes past the previously logged text are logged as IN+.
        const QByteArray added = text.mid(m_lastIncoming.size());
        m_lastIncoming = text;
        if (!added.isEmpty())
            m_log->addLog(QStringLiteral("Modem IN+: ") + ModemLogText(added));
        return;
    }
    m_lastIncoming = text;
    m_log->addLog(QStringLiteral("Modem IN: ") + ModemLogText(text));
}

void CTransModem::pauseSeconds(double seconds)
{
    // The pause ends early once m_cancel is set.
    m_host.pause(Deadline::in(m_host, seconds), &m_cancel);
}

// ---------------------------------------------------------------- queues and commands

void CTransModem::ResetModemQueue(Queue q)
{
    queue(q).clear();
}

void CTransModem::writeRaw(const QByteArray &bytes)
{
    // A port closed meanwhile (the device went, a lost carrier) takes nothing.
    if (m_control && m_control->isOpen())
        m_control->write(bytes);
}

QString CTransModem::SendCmdGetResponse(const QString &command, const QString &terminator, bool suspendEscape,
                                        double timeoutSeconds)
{
    // Clearing the queue before writing means the response read holds only what arrives after this
    // command.
    ResetModemQueue(suspendEscape ? Queue::Raw : Queue::Data);
    const QByteArray bytes = command.toLatin1();
    LogModemLine(false, bytes);
    writeRaw(bytes);
    return GetResponse(terminator, suspendEscape, timeoutSeconds);
}

QString CTransModem::GetResponse(const QString &terminator, bool suspendEscape, double timeoutSeconds)
{
    const QByteArray term = terminator.toLatin1();
    const Queue q = suspendEscape ? Queue::Raw : Queue::Data;
    m_host.waitUntil(
        Deadline::in(m_host, timeoutSeconds), [&] { return queue(q).contains(term); }, &m_cancel);
    const QByteArray text = queue(q);
    LogModemLine(true, text);
    // The text ends before the last terminator: a queue of "OK\r" with terminator CR gives "OK".
    // Without the terminator, whatever arrived by the timeout comes back whole.
    const qsizetype last = term.isEmpty() ? -1 : text.lastIndexOf(term);
    return QString::fromLatin1(last >= 0 ? text.left(last) : text);
}

QString CTransModem::SendATCommand(const QString &command, double timeoutSeconds, bool finalOnly)
{
    const Deadline deadline = Deadline::in(m_host, timeoutSeconds);
    // AT traffic is read from the raw queue, where the modem's echo of the command also lands.
    QString text = SendCmdGetResponse(command + QLatin1Char('\r'), QStringLiteral("\r"), true, timeoutSeconds);
    for (;;) {
        for (const QString &line : linesOf(text)) {
            QString l = line.trimmed();
            // Blank lines and the echoed command are skipped.
            if (l.isEmpty() || l == command.trimmed())
                continue;
            // Without finalOnly the first other line is the answer; with it, lines before a final
            // result code are passed over.
            if (!finalOnly || IsFinalResultCode(l))
                return l;
        }
        // Cancelled or timed out with no answer: an empty string.
        if (m_cancel || deadline.passed(m_host))
            return {};
        // Nothing yet: wait for characters that were not there before, never on a line
        // already seen.
        const quint64 before = m_rawReceived;
        const WaitResult r = m_host.waitUntil(
            deadline, [this, before] { return m_rawReceived > before; }, &m_cancel);
        if (r != WaitResult::Met)
            return {};
        // GetResponse reads the whole raw queue again without clearing it, so the lines already
        // seen are scanned again before the new one.
        text = GetResponse(QStringLiteral("\r"), true, deadline.remaining(m_host));
    }
}

QString CTransModem::SendModuleCommand(const QString &command, double timeoutSeconds)
{
    // Set for the command's duration so onCommEvent keeps the module's reply out of DataArrived;
    // cleared on every exit, including a throw.
    m_moduleCommand = true;
    QString reply;
    try {
        reply = SendCmdGetResponse(command + QStringLiteral("\r\n"), QStringLiteral("\r\n"), false, timeoutSeconds);
    } catch (...) {
        m_moduleCommand = false;
        throw;
    }
    m_moduleCommand = false;
    // A reply ending in ACK is reduced to "ACK"; any other reply is returned as it came.
    return reply.endsWith(QStringLiteral("ACK")) ? QStringLiteral("ACK") : reply;
}

void CTransModem::ModemLocalEchoOff()
{
    SendATCommand(QStringLiteral("ATE0"), 1.0);
    // A bare CR follows, and whatever line answers it is ignored.
    SendATCommand(QString(), 1.0);
}

// ---------------------------------------------------------------- probing

bool CTransModem::IsModemAvailable(QString *information)
{
    try {
        // openPort raises a CommsError when no control is assigned or the port will not open; the
        // catch puts it into information.
        openPort();
        const QString reply = SendATCommand(QStringLiteral("AT"), 0.5);
        if (reply == QStringLiteral("OK")) {
            if (information) {
                ModemLocalEchoOff();
                *information = PlainOutsideText(SendATCommand(QStringLiteral("ATI3"), 1.0));
            }
            // The probe closes the port it opened whether a modem answered or not.
            m_control->setOpen(false);
            return true;
        }
        if (information)
            *information = QStringLiteral("No modem detected on COM") + QString::number(CommPort());
        m_control->setOpen(false);
        return false;
    } catch (const CommsError &e) {
        if (information)
            *information = QStringLiteral("Error %1 detecting modem: %2").arg(e.number()).arg(e.description());
        if (m_control && m_control->isOpen())
            m_control->setOpen(false);
        return false;
    }
}

// ---------------------------------------------------------------- dialling and hanging up

bool CTransModem::PortOpen() const
{
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be queried"),
                        errorSource(Class, "ITransceiver_PortOpen.Get"));
    return m_control->isOpen();
}

void CTransModem::SetPortOpen(bool newState)
{
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be altered"),
                        errorSource(Class, "ITransceiver_PortOpen.Let"));
    if (m_control->isOpen() == newState)
        return;
    // Opening means dialling and closing means hanging up; both block until done.
    if (newState)
        ModemConnect();
    else
        ModemDisconnect();
}

void CTransModem::openPort()
{
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be altered"),
                        errorSource(Class, "ModemConnect"));
    // Both queues and the escape state start empty with each opening, so nothing from an earlier
    // call is read as a reply.
    m_rawQueue.clear();
    m_dataQueue.clear();
    m_escapeArmed = false;
    m_control->setOpen(true);
    if (!m_control->isOpen())
        raiseCommsError(err::PortStateFailed,
                        QStringLiteral("the COM Port failed to open (COM%1)").arg(m_control->commPort()),
                        errorSource(Class, "ModemConnect"));
    // A non-empty note names settings the port refused; it is logged and the port stays open.
    const QString note = m_control->settingsNote();
    if (!note.isEmpty() && m_log)
        m_log->addLog(QStringLiteral("Note: COM Port %1 refused %2; the port is used without.")
                          .arg(m_control->commPort())
                          .arg(note));
}

void CTransModem::ModemConnect()
{
    m_connected = false;
    const QString source = errorSource(Class, "ModemConnect");
    // Fewer than three characters are refused before the port is opened.
    if (m_phoneNumber.size() < 3)
        raiseCommsError(err::ModemBadNumber, dialWords(), source);
    if (!ModemInitStringProblem(m_initString).isEmpty())
        raiseCommsError(0x80040180,
                        QStringLiteral("the modem initialisation string is not one line of printable characters"),
                        source);
    openPort();
    try {
        dial();
    } catch (const CommsError &) {
        // Every failure of the dial ends with the line hung up and the port closed.
        ModemDisconnect();
        throw;
    }
}

void CTransModem::dial()
{
    const QString source = errorSource(Class, "ModemConnect");
    // The modem must answer AT with OK within half a second.
    if (SendATCommand(QStringLiteral("AT"), 0.5) != QStringLiteral("OK"))
        raiseCommsError(err::ModemNotDetected, dialWords(), source);
    if (!m_initString.isEmpty()) {
        SendATCommand(m_initString, 1.0);
        ResetModemQueue(Queue::Raw);
    }
    ModemLocalEchoOff();
    // Set before ATDT so a hang-up from here on sends ATH0 even if no CONNECT came.
    m_dialled = true;
    const QString reply = SendATCommand(QStringLiteral("ATDT") + m_phoneNumber, DialSeconds, true);
    // A cancel during the dial returns without raising; m_openForData stays false and PortOpened
    // is not emitted.
    if (m_cancel)
        return;
    const QString upper = reply.toUpper();
    if (!upper.contains(QStringLiteral("CONNECT"))) {
        // The first of these phrases found decides the error number, checked in this order; with
        // none of them, the modem gave no confirmation.
        std::uint32_t number = err::ModemNoConfirmation;
        if (upper.contains(QStringLiteral("NO DIALTONE")) || upper.contains(QStringLiteral("NO DIAL TONE")))
            number = err::ModemNoDialTone;
        else if (upper.contains(QStringLiteral("NO CARRIER")))
            number = err::ModemNoCarrier;
        else if (upper.contains(QStringLiteral("NO ANSWER")))
            number = err::ModemNoAnswer;
        else if (upper.contains(QStringLiteral("BUSY")))
            number = err::ModemBusy;
        raiseCommsError(number, dialWords(), source, PlainOutsideText(upper));
    }
    // From here onCommEvent watches the raw queue for NO CARRIER.
    m_connected = true;
    m_connectString = PlainOutsideText(ProperCase(reply));
    pauseSeconds(0.25);
    m_moduleVersion = PlainOutsideText(SendModuleCommand(QStringLiteral("\\v"), 3.0));
    // \p must answer ACK before m_openForData lets WriteDataOut send.
    if (SendModuleCommand(QStringLiteral("\\p"), 3.0) != QStringLiteral("ACK"))
        raiseCommsError(err::ModemModuleUnexpected, dialWords(), source);
    if (m_cancel)
        return;
    m_openForData = true;
    emit PortOpened();
}

void CTransModem::ModemDisconnect()
{
    // A hang-up already under way, re-entered through the host loop or carrierLost, does nothing.
    if (m_hangingUp)
        return;
    // With no open port only the flags are cleared; no signal is emitted.
    if (!m_control || !m_control->isOpen()) {
        m_connected = false;
        m_dialled = false;
        m_openForData = false;
        m_cancel = false;
        return;
    }
    // Whatever the modem says while the call ends is no lost carrier.
    m_hangingUp = true;
    m_cancel = false;
    m_openForData = false;
    try {
        // A port that closed meanwhile (the device went) has nothing more to hear.
        const auto open = [this] { return m_control && m_control->isOpen(); };
        if (m_dialled) {
            if (m_connected) {
                // The module is told to hang up first, while the call still carries data.
                const QByteArray hangUp("\\h\r\n");
                LogModemLine(false, hangUp);
                writeRaw(hangUp);
                pauseSeconds(1.0);
                if (open())
                    SendCmdGetResponse(QStringLiteral("+++"), QStringLiteral("\r"), true, 1.2);
            }
            if (open())
                SendATCommand(QStringLiteral("ATH0"), 2.0);
        }
    } catch (...) {
        // The guard is dropped on a throw so the next ModemDisconnect is not ignored.
        m_hangingUp = false;
        throw;
    }
    m_connected = false;
    m_dialled = false;
    m_hangingUp = false;
    // A device that went meanwhile has closed the port and said so already.
    if (!m_control || !m_control->isOpen())
        return;
    m_control->setOpen(false);
    if (m_control->isOpen())
        raiseCommsError(err::PortStateFailed,
                        QStringLiteral("the COM Port failed to close (COM%1)").arg(m_control->commPort()),
                        errorSource(Class, "ModemDisconnect"));
    emit PortClosed();
}

void CTransModem::Connect(int portNumber, const QString &phoneNumber, const QString &initString)
{
    try {
        // Closing first hangs up any current call; the new number and init string apply to the
        // dial that SetPortOpen(true) makes.
        SetPortOpen(false);
        SetCommPort(portNumber);
        SetPhoneNumber(phoneNumber);
        SetModemInitString(initString);
        SetPortOpen(true);
    } catch (const CommsError &e) {
        raiseCommsError(e.reraisedFrom(errorSource(Class, "Connect")));
    }
}

void CTransModem::SetBaudRate(std::int32_t baud)
{
    // Without a connected call the request is ignored and m_networkBaud keeps its value.
    if (!m_connected)
        return;
    QString command = QStringLiteral("\\1");
    // Any rate other than 57,600 or 115,200 selects 9,600 with \1.
    std::int32_t speed = 9600;
    if (baud == 57600)
        command = QStringLiteral("\\3"), speed = 57600;
    else if (baud == 115200)
        command = QStringLiteral("\\4"), speed = 115200;
    if (SendModuleCommand(command, 3.0) != QStringLiteral("ACK"))
        raiseCommsError(err::ModemModuleUnexpected, QStringLiteral("unable to change the modem transceiver baud rate"),
                        errorSource(Class, "ITransceiver_BaudRate.Let"));
    m_networkBaud = speed;
}

// ---------------------------------------------------------------- sending

void CTransModem::WriteDataOut(const QByteArray &dataStream, bool returnWithoutWaiting)
{
    const QString source = errorSource(Class, "ITransceiver_WriteDataOut");
    const QString words = QStringLiteral("data could not be sent");
    if (!m_control)
        raiseCommsError(err::PortNotAssigned, words, source);
    if (!m_control->isOpen())
        raiseCommsError(err::PortNotOpen, words, source);
    // Until the module passes data through, anything sent would reach its command interpreter.
    if (!m_openForData)
        raiseCommsError(err::PortNoTransmitRight, words, source);

    // The fast path writes the whole escaped block at once; any delay between bytes forces the
    // slow path.
    if (m_fastSend && m_delayBetweenBytes == 0.0f) {
        bool waiting = !returnWithoutWaiting && m_fastWait.earlierBytes(m_control, CancelFlag(), m_log);
        const QByteArray out = escaped(dataStream);
        writeRaw(out);
        if (waiting && m_control && m_control->isOpen())
            m_fastWait.sent(m_control, CancelFlag());
        // DataSent counts escaped bytes, so a block holding one backslash reports one byte more
        // than its size.
        emit DataSent(int(out.size()));
        return;
    }
    bool waiting = !returnWithoutWaiting && m_slowWait.earlierBytes(m_control, CancelFlag(), m_log);
    // Slow path: one byte at a time, the port checked before each write, with m_delayBetweenBytes
    // of pause after each; the cancel flag cuts a pause short.
    for (qsizetype i = 0; i < dataStream.size(); ++i) {
        if (!m_control || !m_control->isOpen())
            raiseCommsError(err::PortNotOpen, words, source);
        const QByteArray out = escaped(dataStream.mid(i, 1));
        writeRaw(out);
        if (waiting)
            waiting = m_slowWait.sent(m_control, CancelFlag());
        emit DataSent(int(out.size()));
        if (m_delayBetweenBytes != 0.0f)
            m_host.pause(Deadline::in(m_host, m_delayBetweenBytes), CancelFlag());
    }
}

// ---------------------------------------------------------------- receiving

void CTransModem::onDeviceLost(const QString &reason)
{
    // The call's flags are cleared before the loss is reported.
    m_connected = false;
    m_openForData = false;
    m_dialled = false;
    ReportControlLost(*this, m_control, m_log,
                      QStringLiteral("!Error: COM Port %1 has been lost: %2").arg(CommPort()).arg(reason));
}

void CTransModem::carrierLost()
{
    // The call is gone: the modem is back in command mode, so there is nothing to say to the
    // module; the line is hung up and the port closed, and whoever waits hears of it.
    m_connected = false;
    m_openForData = false;
    // PortLost goes out before the hang-up, and the error is raised only after the port is closed.
    emit PortLost();
    ModemDisconnect();
    raiseCommsError(err::ModemNoCarrier, QStringLiteral("the modem connection has been lost"),
                    errorSource(Class, "ModemCheckQueue"));
}

void CTransModem::onCommEvent()
{
    static const QByteArray noCarrier("NO CARRIER");
    while (m_control && m_control->isOpen() && m_control->inBufferCount() > 0) {
        const QByteArray one = m_control->read(1);
        if (one.isEmpty())
            break;
        // Counted for every byte, so SendATCommand can tell that something new arrived.
        ++m_rawReceived;
        if (m_rawQueue.size() >= QueueLimit)
            m_rawQueue.remove(0, m_rawQueue.size() - (QueueLimit - 1));
        m_rawQueue.append(one);
        // Checked after every byte, only during a call and not while hanging up.
        if (m_connected && !m_hangingUp && m_rawQueue.contains(noCarrier)) {
            carrierLost();
            return;
        }
        const char c = one.at(0);
        bool data = false;
        // A backslash starts an escape: a doubled backslash gives one data backslash, while a lone
        // backslash and the character after it are dropped from the data queue.
        if (m_escapeArmed) {
            m_escapeArmed = false;
            data = c == '\\'; // any other character after "\" is the module's, not data
        } else if (c == '\\') {
            m_escapeArmed = true;
        } else {
            data = true;
        }
        if (data) {
            if (m_dataQueue.size() >= QueueLimit)
                m_dataQueue.remove(0, m_dataQueue.size() - (QueueLimit - 1));
            m_dataQueue.append(one);
            // Data is always queued, but reaches DataArrived only while the call is open for data
            // and no module command is reading the queue.
            if (m_connected && m_openForData && !m_moduleCommand)
                emit DataArrived(one);
        }
        // The host's events run after each byte, so waits watching the queues see it at once.
        m_host.doEvents();
    }
}

} // namespace orbix
