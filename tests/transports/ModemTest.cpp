// The modem transceiver against a scripted modem on a virtual line and a virtual clock: the AT
// dialogue, the dial's results, the module's commands, the escape of 0x5C, the hang-up, a lost
// carrier and the traffic log.
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/Recorders.h"
#include "transports/CTransModem.h"
#include "transports/ScriptedModem.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

// Each test owns a virtual clock, a virtual serial line on it, a scripted modem at the line's far
// end and the transceiver under test. Members are built in declaration order, so host exists
// before the three that take it. The constructor wires the transceiver to the line and the log,
// and sets the line's port to 3. It also counts PortClosed, PortLost and arrived data for the
// tests to check.
class Modem : public ::testing::Test {
protected:
    Modem() : device(host), peer(host, device), modem(host)
    {
        modem.AttachComm(&device);
        modem.SetLog(&log);
        device.setCommPort(3);
        QObject::connect(&modem, &ITransceiver::PortClosed, [this] { ++closed; });
        QObject::connect(&modem, &ITransceiver::PortLost, [this] { ++lost; });
        QObject::connect(&modem, &ITransceiver::DataArrived, [this](const QByteArray &d) { arrived += d; });
    }

    // The vehicle answers: the call connects, the module gives its version and passes data.
    void vehicleAnswers(const QByteArray &dialReply = "\r\nCONNECT 28800\r\n")
    {
        // Each command maps to its replies, each with the delay in virtual seconds after which it
        // arrives. The dial reply is a parameter, so a test can swap in another result code.
        peer.answers[QStringLiteral("ATDT5551234")] = {{dialReply, 5.0}};
        peer.answers[QStringLiteral("\\v")] = {{"2.10\r\n", 0.05}};
        peer.answers[QStringLiteral("\\p")] = {{"ACK\r\n", 0.05}};
        peer.answers[QStringLiteral("+++")] = {{"\r\nOK\r\n", 1.0}};
    }

    // Dials 5551234; the error it raised, if any.
    std::optional<CommsError> dial(const QString &number = QStringLiteral("5551234"), const QString &init = {})
    {
        // Connect reports failure by throwing. Catching it here lets a test write
        // ASSERT_FALSE(dial()) for success and read the error otherwise.
        try {
            modem.Connect(3, number, init);
        } catch (const CommsError &e) {
            return e;
        }
        return std::nullopt;
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ScriptedModem peer;
    CTransModem modem;
    RecordingSink log;
    int closed = 0;
    int lost = 0;
    QByteArray arrived;
};

} // namespace

TEST_F(Modem, ItsSerialControlRunsAt57600WithHardwareFlowControlAndRts)
{
    // These hold right after the fixture attaches the line, before any connect.
    EXPECT_EQ(device.settings(), QStringLiteral("57600,n,8,1"));
    EXPECT_EQ(device.flowControl(), ISerialDevice::FlowControl::RtsCts);
    EXPECT_TRUE(device.rts());
    // A speed change keeps them.
    modem.SetModemBaudRate(4800);
    EXPECT_EQ(device.settings(), QStringLiteral("4800,n,8,1"));
    EXPECT_EQ(device.flowControl(), ISerialDevice::FlowControl::RtsCts);
    EXPECT_TRUE(device.rts());
}

TEST_F(Modem, ALineThatRefusesFlowControlIsLoggedAndStillDials)
{
    device.setRefusesLines(true);
    vehicleAnswers();
    // The line refuses flow control and RTS, yet the dial still connects and the log gets exactly
    // one note about it.
    ASSERT_FALSE(dial());
    EXPECT_TRUE(modem.Connected());
    EXPECT_EQ(log.log.filter(QStringLiteral("refused")),
              QStringList{"Note: COM Port 3 refused flow control and RTS are not supported by this line; the port "
                          "is used without."});
}

TEST_F(Modem, DialsThroughTheAtDialogueAndEntersPassthrough)
{
    vehicleAnswers();
    ASSERT_FALSE(dial(QStringLiteral("555-1234"), QStringLiteral("AT&F")));
    // The typed "555-1234" is dialled as its digits. The init string goes after the first AT and
    // before ATE0.
    EXPECT_EQ(peer.lines, (QStringList{"AT", "AT&F", "ATE0", "", "ATDT5551234", "\\v", "\\p"}));
    EXPECT_TRUE(modem.Connected());
    EXPECT_TRUE(modem.PortOpenForTx());
    EXPECT_TRUE(modem.PortOpenForRx());
    // The modem's CONNECT 28800 is recased to "Connect 28800".
    EXPECT_EQ(modem.ConnectString(), QStringLiteral("Connect 28800"));
    EXPECT_EQ(modem.ModemModuleVersion(), QStringLiteral("2.10"));
    EXPECT_EQ(modem.PhoneNumber(), QStringLiteral("5551234"));
}

// The dial waits for a final result: lines of progress before it are not the answer.
TEST_F(Modem, ProgressLinesBeforeTheResultAreNotTheAnswer)
{
    vehicleAnswers();
    // RINGING at 2 s and CARRIER 28800 at 4 s are not final results, so the dial reads on until
    // CONNECT at 6 s.
    peer.answers[QStringLiteral("ATDT5551234")] = {
        {"\r\nRINGING\r\n", 2.0}, {"\r\nCARRIER 28800\r\n", 4.0}, {"\r\nCONNECT 28800/ARQ\r\n", 6.0}};
    ASSERT_FALSE(dial());
    EXPECT_TRUE(modem.Connected());
    // Only the first letter stays upper case: "CONNECT 28800/ARQ" becomes "Connect 28800/arq".
    EXPECT_EQ(modem.ConnectString(), QStringLiteral("Connect 28800/arq"));
}

TEST_F(Modem, EachDialResultHasItsError)
{
    struct Case {
        QByteArray reply;
        std::uint32_t number;
        const char *explanation;
    };
    // ERROR and a bare OK both mean no connection confirmation, and their explanations quote the
    // modem's word. Both spellings of no dial tone give one error.
    const Case cases[] = {
        {"\r\nNO CARRIER\r\n", err::ModemNoCarrier, "The modem has detected no carrier."},
        {"\r\nERROR\r\n", err::ModemNoConfirmation,
         "The modem did not receive a connection confirmation.  The modem reports: ERROR."},
        {"\r\nBUSY\r\n", err::ModemBusy, "The modem has detected the line is busy."},
        {"\r\nNO DIAL TONE\r\n", err::ModemNoDialTone, "The modem has detected no dial tone."},
        {"\r\nNO DIALTONE\r\n", err::ModemNoDialTone, "The modem has detected no dial tone."},
        {"\r\nNO ANSWER\r\n", err::ModemNoAnswer, "The remote modem did not answer."},
        {"\r\nRINGING\r\nOK\r\n", err::ModemNoConfirmation,
         "The modem did not receive a connection confirmation.  The modem reports: OK."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // The fixture lives across the loop, so the close count and the line history are reset for
        // each case.
        closed = 0;
        peer.lines.clear();
        vehicleAnswers(c.reply);
        const std::optional<CommsError> e = dial();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number(), c.number);
        EXPECT_EQ(describeCommsError(*e), QString::fromLatin1(c.explanation));
        EXPECT_EQ(e->source(), QStringLiteral("ORBIX Downloader.CTransModem.Connect [ORBIX "
                                              "Downloader.CTransModem.ModemConnect]"));
        // The line is hung up and the port closed.
        EXPECT_EQ(peer.lines.last(), QStringLiteral("ATH0"));
        EXPECT_FALSE(device.isOpen());
        EXPECT_FALSE(modem.Connected());
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(Modem, ATooShortNumberOrABadInitStringIsRefusedBeforeThePortOpens)
{
    struct Case {
        const char *number;
        QString init;
        std::uint32_t error;
    };
    // Only digits count, so "(1)-2" reduces to "12", as short as the first case. An init string
    // with a carriage return or a control byte gets its own error number.
    const Case cases[] = {
        {"12", QString(), err::ModemBadNumber},
        {"(1)-2", QString(), err::ModemBadNumber},
        {"5551234", QStringLiteral("AT&F\rATDT999"), 0x80040180},
        {"5551234", QStringLiteral("AT\x01"), 0x80040180},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const std::optional<CommsError> e = dial(QString::fromLatin1(c.number), c.init);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number(), c.error);
        EXPECT_TRUE(peer.bytes.isEmpty());
        EXPECT_FALSE(device.isOpen());
    }
}

TEST_F(Modem, NoModemOnThePortIsTheFirstError)
{
    // An empty reply list leaves AT unanswered, as if no modem were on the port.
    peer.answers[QStringLiteral("AT")] = {};
    const std::optional<CommsError> e = dial();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number(), err::ModemNotDetected);
    EXPECT_FALSE(device.isOpen());
}

TEST_F(Modem, APortThatCannotOpenIsAPortError)
{
    device.setPresent(false);
    const std::optional<CommsError> e = dial();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number(), err::PortStateFailed);
    // COM3 comes from setCommPort(3) in the fixture.
    EXPECT_EQ(e->description(), QStringLiteral("the COM Port failed to open (COM3)"));
}

// An echoed command arrives at once and the answer later: the reply waits for it.
TEST_F(Modem, AnAnswerAfterTheEchoIsWaitedFor)
{
    // The answer comes in three pieces at 0.2, 0.4 and 0.5 s. The first two join into "SIMMODEM
    // 56K", and the call returns at about 0.4 s, when that line ends, without waiting for the OK.
    peer.answers[QStringLiteral("ATI3")] = {{"\r\nSIM", 0.2}, {"MODEM 56K\r\n", 0.4}, {"\r\nOK\r\n", 0.5}};
    // Opens the line directly, so SendATCommand runs without a dial.
    device.setOpen(true);
    const double start = host.elapsed();
    EXPECT_EQ(modem.SendATCommand(QStringLiteral("ATI3"), 1.0), QStringLiteral("SIMMODEM 56K"));
    EXPECT_NEAR(host.elapsed() - start, 0.4, 0.05);
    // No answer at all: the whole time-out, then nothing.
    host.pause(Deadline::in(host, 0.5));
    peer.answers[QStringLiteral("ATX")] = {};
    EXPECT_EQ(modem.SendATCommand(QStringLiteral("ATX"), 1.0), QString());
}

TEST_F(Modem, EscDuringTheDialEndsItWithoutErrorOrConnection)
{
    vehicleAnswers();
    // The connect is due at 40 s and the cancel comes at 10 s, so finishing before 11 s shows the
    // wait stopped at the cancel.
    peer.answers[QStringLiteral("ATDT5551234")] = {{"\r\nCONNECT 28800\r\n", 40.0}};
    host.post(10.0, [this] { modem.Cancel(); });
    EXPECT_FALSE(dial());
    EXPECT_FALSE(modem.Connected());
    EXPECT_FALSE(modem.PortOpenForTx());
    EXPECT_LT(host.elapsed(), 11.0);
    EXPECT_FALSE(peer.lines.contains(QStringLiteral("\\v")));
}

TEST_F(Modem, TheModuleMustAcceptPassthrough)
{
    struct Case {
        const char *what;
        std::vector<std::pair<QByteArray, double>> answer;
    };
    // A silent module, with no replies, and one answering NAK must fail the same way.
    const Case cases[] = {{"silent", {}}, {"refusing", {{"NAK\r\n", 0.05}}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // vehicleAnswers() sets \p back to ACK before each case overrides it.
        vehicleAnswers();
        peer.answers[QStringLiteral("\\p")] = c.answer;
        const std::optional<CommsError> e = dial();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number(), err::ModemModuleUnexpected);
        EXPECT_FALSE(device.isOpen());
        EXPECT_FALSE(modem.PortOpenForTx());
    }
}

TEST_F(Modem, DataGoesThroughTheCallWith5CDoubled)
{
    vehicleAnswers();
    ASSERT_FALSE(dial());
    // Fast send writes the block at once, and the byte-by-byte mode below must escape the same
    // way.
    modem.SetFastSend(true);
    modem.WriteDataOut(QByteArray("\x01\x5C\x02+++", 6), false);
    // On the line each 0x5C is doubled, so 6 data bytes become 7, while "+++" goes as it is. The
    // far end's data, after undoubling, equals what was written.
    EXPECT_TRUE(peer.bytes.endsWith(QByteArray("\x01\x5C\x5C\x02+++", 7)));
    EXPECT_EQ(peer.data, QByteArray("\x01\x5C\x02+++", 6));
    // Byte by byte, the same.
    modem.SetFastSend(false);
    modem.WriteDataOut(QByteArray("\x5C\x03", 2), false);
    EXPECT_TRUE(peer.bytes.endsWith(QByteArray("\x5C\x5C\x03", 3)));

    // Received: a doubled 5C is one data byte; "\" and another character are the module's.
    peer.sendLater(QByteArray("\x07\x5C\x5C\x08\\1\x09", 7), 0.01);
    // Half a second of virtual time lets the reply sent at 0.01 s arrive.
    host.pause(Deadline::in(host, 0.5));
    EXPECT_EQ(arrived, QByteArray("\x07\x5C\x08\x09", 4));
}

TEST_F(Modem, NoDataBeforeThePassthrough)
{
    // The line is open but no dial has run, so the module never accepted passthrough.
    device.setOpen(true);
    try {
        modem.WriteDataOut(QByteArray("\x01", 1), false);
        FAIL() << "sent before the module passes data";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), err::PortNoTransmitRight);
    }
    EXPECT_TRUE(peer.bytes.isEmpty());
}

TEST_F(Modem, TheNetworkSpeedChangesThroughTheModule)
{
    vehicleAnswers();
    // Not connected: nothing is sent and the speed stays.
    modem.SetBaudRate(57600);
    EXPECT_EQ(modem.BaudRate(), 9600);
    ASSERT_FALSE(dial());
    struct Case {
        int asked;
        const char *command;
        int stored;
    };
    // Each asked rate maps to a module command: 57600 to \3, 115200 to \4, and 38400 to \1 with
    // 9600 stored. The last case returns to 57600, so the failure below starts from there.
    const Case cases[] = {{57600, "\\3", 57600}, {115200, "\\4", 115200}, {38400, "\\1", 9600}, {57600, "\\3", 57600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        peer.answers[QString::fromLatin1(c.command)] = {{"ACK\r\n", 0.05}};
        modem.SetBaudRate(c.asked);
        EXPECT_EQ(peer.lines.last(), QString::fromLatin1(c.command));
        EXPECT_EQ(modem.BaudRate(), c.stored);
    }
    // The module's ACK is no data.
    EXPECT_TRUE(arrived.isEmpty());
    // Without an ACK the speed stays.
    peer.answers[QStringLiteral("\\1")] = {};
    try {
        modem.SetBaudRate(9600);
        FAIL() << "no ACK, no error";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), err::ModemModuleUnexpected);
        EXPECT_EQ(e.description(), QStringLiteral("unable to change the modem transceiver baud rate"));
    }
    EXPECT_EQ(modem.BaudRate(), 57600);
}

TEST_F(Modem, HangingUpEndsTheCallThenClosesThePortOnce)
{
    vehicleAnswers();
    ASSERT_FALSE(dial());
    // Only commands sent after the connect are compared. The module is told \h, then +++ returns
    // the modem to command mode, then ATH0 hangs up.
    const qsizetype before = peer.lines.size();
    modem.SetPortOpen(false);
    EXPECT_EQ(peer.lines.mid(before), (QStringList{"\\h", "+++", "ATH0"}));
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(modem.Connected());
    EXPECT_EQ(closed, 1);
    // An orderly hang-up signals PortClosed but not PortLost.
    EXPECT_EQ(lost, 0);
    // Closing again changes nothing.
    modem.SetPortOpen(false);
    EXPECT_EQ(closed, 1);
}

// The module hangs up at "\h": the modem says NO CARRIER while the program hangs up too.
TEST_F(Modem, NoCarrierWhileHangingUpIsNoLostCarrier)
{
    vehicleAnswers();
    peer.answers[QStringLiteral("\\h")] = {{"\r\nNO CARRIER\r\n", 0.1}};
    ASSERT_FALSE(dial());
    RecordingSink reports;
    HandlerErrorReport report(&reports, nullptr);
    modem.SetPortOpen(false);
    // Nothing reaches the handler report and PortLost stays unsignalled, because the hang-up was
    // asked for.
    EXPECT_TRUE(reports.log.isEmpty()) << reports.log.join('\n').toStdString();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(lost, 0);
}

TEST_F(Modem, ADeviceLostWhileHangingUpClosesOnce)
{
    vehicleAnswers();
    // \h goes unanswered and the line is unplugged half a second into the hang-up. ATH0 is then
    // never sent, and PortClosed still fires just once.
    peer.answers[QStringLiteral("\\h")] = {};
    ASSERT_FALSE(dial());
    host.post(0.5, [this] { device.unplug(); });
    modem.SetPortOpen(false);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(peer.lines.contains(QStringLiteral("ATH0")));
}

TEST_F(Modem, ALostCarrierClosesThePortAndSaysSo)
{
    vehicleAnswers();
    ASSERT_FALSE(dial());
    RecordingSink reports;
    HandlerErrorReport report(&reports, nullptr);
    host.post(1.0, [this] {
        peer.passthrough = false; // the modem is back in command mode
        // At 1 s the modem drops out of passthrough and reports NO CARRIER unprompted, with no
        // hang-up under way.
        peer.sendLater("\r\nNO CARRIER\r\n", 0.0);
    });
    host.pause(Deadline::in(host, 5.0));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(modem.Connected());
    // The call is gone: the modem is only told to hang up.
    EXPECT_EQ(peer.lines.last(), QStringLiteral("ATH0"));
    EXPECT_FALSE(peer.lines.contains(QStringLiteral("\\h")));
    // The loss reaches the handler report exactly once, under this error number.
    EXPECT_EQ(reports.log.filter(QStringLiteral("0x80040183")).size(), 1) << reports.log.join('\n').toStdString();
}

TEST_F(Modem, TheTrafficLogShowsEachDirection)
{
    modem.SetLogModemData(true);
    // The first reply piece mixes text with a tab, a backspace and byte 0x01, so the log's
    // rendering of control bytes is checked too.
    peer.answers[QStringLiteral("ATI3")] = {{"\r\nSIM\t\b\x01", 0.1}, {"\r\n", 0.2}};
    device.setOpen(true);
    modem.SendATCommand(QStringLiteral("ATI3"), 1.0);
    // There is one OUT entry for the command and one IN entry for its echo, then an IN+ entry for
    // each reply piece.
    EXPECT_EQ(log.log, (QStringList{QString::fromUtf8("Modem OUT: ATI3•"), QString::fromUtf8("Modem IN: ATI3•"),
                                    QString::fromUtf8("Modem IN+: •«SIM»¤?"), QString::fromUtf8("Modem IN+: •«")}));
    log.log.clear();
    modem.SetLogModemData(false);
    // With logging off, a whole command and its reply leave the log empty.
    modem.SendATCommand(QStringLiteral("AT"), 1.0);
    EXPECT_TRUE(log.log.isEmpty());
}

TEST(ModemText, PhoneNumbersKeepTheirDigits)
{
    // Everything but digits is dropped, so "ATH0;" keeps only its 0 and an empty input stays
    // empty.
    const std::pair<const char *, const char *> cases[] = {{"(01) 234-5", "012345"},
                                                           {" 555.1234 ", "5551234"},
                                                           {"+44 20 7946 0000", "442079460000"},
                                                           {"", ""},
                                                           {"ATH0;", "0"}};
    for (const auto &[typed, digits] : cases)
        EXPECT_EQ(PhoneNumberDigits(QString::fromLatin1(typed)), QString::fromLatin1(digits)) << typed;
}

TEST(ModemText, FinalResultCodes)
{
    // Final codes end a command's reply, and progress lines such as RINGING, CARRIER or PROTOCOL
    // do not. That is why the dial test above reads past them.
    const std::pair<const char *, bool> cases[] = {{"CONNECT", true},
                                                   {"CONNECT 28800", true},
                                                   {"NO CARRIER", true},
                                                   {"BUSY", true},
                                                   {"NO ANSWER", true},
                                                   {"NO DIALTONE", true},
                                                   {"NO DIAL TONE", true},
                                                   {"ERROR", true},
                                                   {"OK", true},
                                                   {"RINGING", false},
                                                   {"CARRIER 28800", false},
                                                   {"PROTOCOL: LAPM", false},
                                                   {"COMPRESSION: V.42BIS", false}};
    for (const auto &[line, final] : cases)
        EXPECT_EQ(IsFinalResultCode(QString::fromLatin1(line)), final) << line;
}
