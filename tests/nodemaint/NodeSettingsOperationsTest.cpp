// The node settings a download applies while the bootloader configures its regions: the clock,
// the Startup Command Sets and the backlight and display parameters, against the simulated
// bootloader at 99.
#include "nodemaint/NodeSettingsOperations.h"

#include "engine/BootloaderCmd.h"
#include "engine/DownloadSession.h"
#include "nodemaint/NodeDefaultsDialogModel.h"
#include "nodemaint/NodeSettingsFile.h"
#include "orbixsim/Wire.h"
#include "support/DownloadState.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace orbix;
using namespace orbix::test;

namespace {

// Messages and log lines in the order they came, so a test sees both and their order.
class LineSink : public RecordingSink {
public:
    // Each override forwards to RecordingSink first, so the base class's own records stay filled,
    // then appends a copy to lines with a prefix. The prefixes msg: and log: are the ones every
    // expected line constant below starts with.
    void addMessage(const QString &text) override
    {
        RecordingSink::addMessage(text);
        lines << QStringLiteral("msg: ") + text;
    }
    void addLog(const QString &text) override
    {
        RecordingSink::addLog(text);
        lines << QStringLiteral("log: ") + text;
    }
    QStringList lines;
};

// One message box as the user sees it, and what the user answers. Questions are Yes/No boxes;
// results are information boxes with OK.
struct Box {
    const char *text;
    const char *title;
    // Ok marks a result box; any other answer marks a question. expectBoxes relies on this to
    // choose the buttons and icon it expects.
    PromptAnswer answer;
};

// The title of every result box.
const char *const kProduct = "ORBIX Downloader";

// Copies a question's text and title but gives it another answer, for example the clock question
// answered No.
Box question(const Box &q, PromptAnswer answer)
{
    return {q.text, q.title, answer};
}
// A result box always carries the product title and the Ok answer, so expectBoxes expects an Ok
// button and an information icon for it.
Box result(const char *text)
{
    return {text, kProduct, PromptAnswer::Ok};
}

// Each question defaults to Yes; cases that answer No build their box with question().
const Box kClockQuestion{"Would you like to set this node's Date and Time?", "Set Node Date/Time", PromptAnswer::Yes};
const Box kStartupQuestion{"Would you like to reset this node's Non-Volatile Parameters?", "Reset Startup Command Sets",
                           PromptAnswer::Yes};
const Box kBacklightQuestion{"Would you like to set this node's Backlight Mode settings to their default values?",
                             "Init Node Backlight Mode Settings", PromptAnswer::Yes};
const Box kDisplayQuestion{"Would you like to set this node's Display settings (Brightness and Contrast) to their "
                           "pre-defined values?",
                           "Init Node Display Settings", PromptAnswer::Yes};

// The lines of the operations that run through.
const char *const kClockAttempt = "log: Attempting to set node's Real Time Clock...";
// The date and time are in the US English short format the fixture sets. The line therefore holds
// only for a clock starting at 2009-03-24 14:15:30.
const char *const kClockSet = "msg: Node's Date and Time have been set: 3/24/09 2:15:30 PM";
const char *const kStartupAttempt = "log: Attempting to reset node's Startup Command Sets...";
const char *const kStartupDone = "msg: Node's Startup Command Sets have been reset.";
const char *const kBacklightAttempt = "log: Attempting to initialize node's Backlight Mode settings...";
const char *const kBacklightDone = "msg: Node's Backlight Mode settings have been initialized.";
const char *const kDisplayAttempt = "log: Attempting to initialize node's Display settings...";
const char *const kDisplayDone = "msg: Node's Display settings have been initialized.";

// The commands each operation sends when it runs through, the clock read at 2009-03-24 (a
// Tuesday) 14:15:30, the parameters at the values of a defaults file.
enum class Sent { ClockQuery, Clock, StartupQuery, Startup, Backlight, Display };

// Each parameter write is three commands: 227/0 with the address, 227/1 with 0 and 227/3 with the
// value. For example {24, 100} gives 227/0 24, 227/1 0, 227/3 100.
QStringList parameterWrites(const std::vector<std::pair<int, int>> &addressValues)
{
    QStringList out;
    for (const auto &[address, value] : addressValues)
        out << QStringLiteral("227/0 %1").arg(address) << QStringLiteral("227/1 0")
            << QStringLiteral("227/3 %1").arg(value);
    return out;
}

// The backlight parameters at addresses 24 to 35 and the display parameters at 0 to 7, in address
// order, with the values a file made by createDefaultsFile holds there. 143 at address 32 is the
// stored form of the LCD level -43.
const std::vector<std::pair<int, int>> kDefaultBacklight{{24, 100}, {25, 0}, {26, 50},  {27, 20}, {28, 0},  {29, 0},
                                                         {30, 0},   {31, 0}, {32, 143}, {33, 50}, {34, 75}, {35, 90}};
const std::vector<std::pair<int, int>> kDefaultDisplay{{0, 45}, {1, 45}, {2, 45}, {3, 45},
                                                       {4, 50}, {5, 50}, {6, 50}, {7, 50}};

// Maps each block to the commands its operation sends. A query block is all that goes out when the
// operation stops after its first command: a No answer to the clock or startup question still
// follows that command.
QStringList commandsOf(Sent block)
{
    switch (block) {
    case Sent::ClockQuery: return {QStringLiteral("224/0 0")};
    // The clock fields go out as 225/0 to 225/6 in the order second, minute, hour, weekday, day,
    // month and year. For the start time this gives 30, 15, 14, 3 (Tuesday, with Sunday as 1), 24,
    // 3 and 9 for 2009.
    case Sent::Clock:
        return {QStringLiteral("224/0 0"),  QStringLiteral("225/0 30"), QStringLiteral("225/1 15"),
                QStringLiteral("225/2 14"), QStringLiteral("225/3 3"),  QStringLiteral("225/4 24"),
                QStringLiteral("225/5 3"),  QStringLiteral("225/6 9")};
    case Sent::StartupQuery: return {QStringLiteral("226/1 126")};
    // The query 226/1 126, the reset request 228/0 1, then the sets' address 126 and a count of
    // 193 for the simulated node's default number of sets.
    case Sent::Startup:
        return {QStringLiteral("226/1 126"), QStringLiteral("228/0 1"), QStringLiteral("227/0 126"),
                QStringLiteral("227/2 193")};
    case Sent::Backlight: return parameterWrites(kDefaultBacklight);
    case Sent::Display: return parameterWrites(kDefaultDisplay);
    }
    return {};
}

// Joins the commands of several blocks in the order given, matching the order the operations run
// in.
QStringList commandsOf(const std::vector<Sent> &blocks)
{
    QStringList out;
    for (Sent b : blocks)
        out << commandsOf(b);
    return out;
}

// A download of a node's Design with the node's bootloader waiting at 99, reached directly, and
// configuring its regions: the point where the node settings are applied.
class NodeSettingsTest : public SimulatedLine, public DownloadStateOf<LineSink> {
protected:
    // The download is marked as a valid Design file. defaultsPath starts out missing, which the
    // test for a missing file asserts before it runs.
    NodeSettingsTest()
    {
        // The clock message shows the date and time as the user's locale writes them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        file.valid = true;
        file.kind = KindDesign;
        defaultsPath = dir.filePath(QStringLiteral("Node Default Settings.res"));
    }
    // Restores the system locale so the US English default set in the constructor does not reach
    // later tests.
    ~NodeSettingsTest() override { QLocale::setDefault(QLocale::system()); }

    // Starts the line with this one node and runs the opening exchanges of the region
    // configuration. It then records how many messages the simulator has seen, so sent() reports
    // only what the node settings send.
    void start(const sim::NodeSpec &node, std::vector<sim::FaultSpec> faults = {})
    {
        SimulatedLine::start(scenarioWith({node}, sim::TransceiverMode::Absent, std::move(faults)));
        // What the region configuration says before the node settings: ping, transceiver
        // notice, protocol revision, start of configuration.
        expectAck(240, 0, 99, 99);
        expectAck(240, 2, 2, -1);
        expectAck(240, 1, 0, -1);
        expectAck(241, 7, 17828, 17828);
        sentBefore = simulator->messagesReceived().size();

        // The download file and the status take the node's type, bootloader version and revision
        // from the spec. ApplyTable later overrides status.ProtocolRevision to model a revision of
        // -1 that was not read.
        file.nodeType = std::uint8_t(node.nodeType);
        status.NodeType = std::uint8_t(node.nodeType);
        status.QuillonVersion = std::int16_t(node.quillonVersion);
        status.ProtocolRevision = std::int16_t(node.protocolRevision);
        newSession(comms);
        // The clock's zero point is taken after the opening exchanges, so the simulated time they
        // use does not advance clockStart.
        clockOrigin = host.steadySeconds();
    }

    // Sends one bootloader command and asserts an Ok status, with the command and sub-field in the
    // failure message. A 240 command is answered by the acknowledge command, every other command
    // by its own number.
    void expectAck(int command, int sub, int data, int expected)
    {
        std::int32_t reply = expected;
        const int replyCommand = command == 240 ? BootloaderAcknowledge : command;
        ASSERT_EQ(ExchangeBootloaderCmd(comms, BuildCommandMsg(command, sub, false, data), replyCommand, sub, reply),
                  bootstatus::Ok)
            << command << "/" << sub;
    }

    // The computer's clock: clockStart when the node settings begin, running with the host.
    DateTimeSource clock()
    {
        // Elapsed simulated seconds since start() are rounded to whole milliseconds and added to
        // clockStart, so a simulated wait moves the clock. The dropped clock query case
        // accordingly shows 2:15:31 instead of 2:15:30.
        return
            [this] { return clockStart.addMSecs(qint64(std::llround((host.steadySeconds() - clockOrigin) * 1000.0))); };
    }

    // Installs the node settings for this download and lets the region configuration apply them.
    void apply()
    {
        // InstallNodeSettings takes the options from settings at this moment, and
        // applyNodeSettings then runs the operations with the node's status. The options test
        // below relies on that split.
        InstallNodeSettings(*session, defaultsPath, clock());
        session->applyNodeSettings(status);
    }

    // The answers are queued before apply(), because the operations ask their questions while
    // apply() runs.
    void answer(const std::vector<Box> &boxes)
    {
        for (const Box &b : boxes)
            prompts.answer(b.answer);
    }

    // Asserts the number of boxes first, so the loop never reads past prompts.boxes. An answer
    // other than Ok means a Yes/No box with a question icon; Ok means an information box with an
    // Ok button. Every box must have default button 1.
    void expectBoxes(const std::vector<Box> &want)
    {
        ASSERT_EQ(prompts.boxes.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const MessageBoxRequest &got = prompts.boxes[i];
            const bool isQuestion = want[i].answer != PromptAnswer::Ok;
            EXPECT_EQ(got.text, QString::fromUtf8(want[i].text)) << "box " << i;
            EXPECT_EQ(got.title, QString::fromUtf8(want[i].title)) << "box " << i;
            EXPECT_EQ(int(got.buttons), int(isQuestion ? PromptButtons::YesNo : PromptButtons::Ok)) << "box " << i;
            EXPECT_EQ(int(got.icon), int(isQuestion ? PromptIcon::Question : PromptIcon::Information)) << "box " << i;
            EXPECT_EQ(got.defaultButton, 1) << "box " << i;
        }
    }

    // The bootloader commands the program sent since the configuration began, as
    // "command/sub-field data"; a command sent with its flag set is marked.
    QStringList sent() const
    {
        // Only messages after sentBefore count. A flagged command gets " flag" appended, so an
        // expectation written without it fails if the command is sent flagged.
        QStringList out;
        const auto &messages = simulator->messagesReceived();
        for (std::size_t i = sentBefore; i < messages.size(); ++i) {
            const sim::CommandView c = sim::commandView(messages[i]);
            out << QStringLiteral("%1/%2 %3%4").arg(c.command).arg(c.subField).arg(c.data).arg(c.flag ? " flag" : "");
        }
        return out;
    }

    void writeDefaultsFile() { ASSERT_TRUE(NodeDefaultsDialogModel::createDefaultsFile(defaultsPath)); }

    QString defaultsPath;
    std::size_t sentBefore = 0;
    // The computer's time when the node settings begin: Tuesday 2009-03-24 at 14:15:30, which
    // gives the clock fields 30, 15, 14, 3, 24, 3 and 9.
    QDateTime clockStart{QDate(2009, 3, 24), QTime(14, 15, 30)};
    double clockOrigin = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Options, node types, bootloader versions and protocol revisions.

// A node default option as the settings hold it; 3 is no value the settings mean and counts as No.
constexpr std::uint8_t OptNo = DownloadSettings::OptionNo;
constexpr std::uint8_t OptPrompt = DownloadSettings::OptionPrompt;
constexpr std::uint8_t OptYes = DownloadSettings::OptionYes;
constexpr std::uint8_t OptBad = 3;

// lumenIII holds the node type 7 options in the order clock, startup sets, backlight, display;
// lumenIV is the clock option for node type 15. Empty boxes, sent and lines mean no box, no
// command and no line.
struct ApplyCase {
    std::string name;
    int nodeType = 0;
    std::array<std::uint8_t, 4> lumenIII = {}; // clock, startup sets, backlight, display
    std::uint8_t lumenIV = 0;
    int quillonVersion = 0;
    int protocolRevision = 0;
    std::vector<Box> boxes = {};
    std::vector<Sent> sent = {};
    std::vector<const char *> lines = {};
};

// gtest prints a case by its name alone instead of dumping its fields.
void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every line of all four operations running through, as for type 7 with every option Yes or
// answered Yes.
const std::vector<const char *> kAllFourRun{kClockAttempt,     kClockSet,      kStartupAttempt, kStartupDone,
                                            kBacklightAttempt, kBacklightDone, kDisplayAttempt, kDisplayDone};
const std::vector<Sent> kAllFourSent{Sent::Clock, Sent::Startup, Sent::Backlight, Sent::Display};
const char *const kStartupNoSupport = "msg: This node does not support resetting Startup Command Sets.";
const char *const kBacklightNoSupport = "msg: This node does not support initialization of Backlight Mode settings.";
const char *const kDisplayNoSupport = "msg: This node does not support initialization of Display settings.";
const char *const kClockNoSupport = "msg: This node does not support Real Time Clock adjustment.";
const char *const kStartupVersion = "msg: Resetting Startup Command Sets requires Bootloader version 1.6 or greater.";
const char *const kBacklightVersion =
    "msg: Initializing Backlight Mode settings requires Bootloader version 1.6 or greater.";
const char *const kDisplayVersion = "msg: Initializing Display settings requires Bootloader version 1.6 or greater.";

// Type 7 follows its four options and ignores the type 15 clock option; type 15 follows only that
// option; type 10 follows neither. With option 3, or with No, an operation produces no command,
// line or box at all.
const ApplyCase kApplyCases[] = {
    // Lumen III: every option at each value.
    {.name = "LumenIIIAllNo",
     .nodeType = 7,
     .lumenIII = {OptNo, OptNo, OptNo, OptNo},
     .lumenIV = OptYes,
     .quillonVersion = 0x0302,
     .protocolRevision = 3},
    {.name = "LumenIIIAllThree",
     .nodeType = 7,
     .lumenIII = {OptBad, OptBad, OptBad, OptBad},
     .lumenIV = OptYes,
     .quillonVersion = 0x0302,
     .protocolRevision = 3},
    {.name = "LumenIIIAllYes",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 3,
     .sent = kAllFourSent,
     .lines = kAllFourRun},
    {.name = "LumenIIIAllPromptAnsweredYes",
     .nodeType = 7,
     .lumenIII = {OptPrompt, OptPrompt, OptPrompt, OptPrompt},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 3,
     .boxes = {kClockQuestion, kStartupQuestion, kBacklightQuestion, kDisplayQuestion},
     .sent = kAllFourSent,
     .lines = kAllFourRun},
    {.name = "LumenIIIAllPromptAnsweredNo",
     .nodeType = 7,
     .lumenIII = {OptPrompt, OptPrompt, OptPrompt, OptPrompt},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 3,
     .boxes = {question(kClockQuestion, PromptAnswer::No), question(kStartupQuestion, PromptAnswer::No),
               question(kBacklightQuestion, PromptAnswer::No), question(kDisplayQuestion, PromptAnswer::No)},
     .sent = {Sent::ClockQuery, Sent::StartupQuery},
     .lines = {kClockAttempt, "log: Real Time Clock adjustment cancelled by user.", kStartupAttempt,
               "log: Startup Command Set adjustment cancelled by user.", kBacklightAttempt,
               "log: Backlight Mode settings initialization cancelled by user.", kDisplayAttempt,
               "log: Display settings initialization cancelled by user."}},
    {.name = "LumenIIIMixedOptions",
     .nodeType = 7,
     .lumenIII = {OptYes, OptNo, OptPrompt, OptBad},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 3,
     .boxes = {kBacklightQuestion},
     .sent = {Sent::Clock, Sent::Backlight},
     .lines = {kClockAttempt, kClockSet, kBacklightAttempt, kBacklightDone}},
    // Lumen III: the gates. Revision 2 sets the clock only; below it nothing is sent, and the
    // version named is the one the bootloader lacks.
    {.name = "LumenIIIRevision2",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 2,
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet, kStartupNoSupport, kBacklightNoSupport, kDisplayNoSupport}},
    {.name = "LumenIIIRevision2Version1_5",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0105,
     .protocolRevision = 2,
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet, kStartupVersion, kBacklightVersion, kDisplayVersion}},
    {.name = "LumenIIIRevision0",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0302,
     .protocolRevision = 0,
     .lines = {kClockNoSupport, kStartupNoSupport, kBacklightNoSupport, kDisplayNoSupport}},
    {.name = "LumenIIINoRevisionVersion1_2Prompt",
     .nodeType = 7,
     .lumenIII = {OptPrompt, OptPrompt, OptPrompt, OptPrompt},
     .lumenIV = OptNo,
     .quillonVersion = 0x0102,
     .protocolRevision = -1,
     .lines = {"msg: Setting the node's Real Time Clock requires Bootloader version 1.3 or greater.", kStartupVersion,
               kBacklightVersion, kDisplayVersion}},
    {.name = "LumenIIINoRevisionVersion1_3",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0103,
     .protocolRevision = -1,
     .lines = {kClockNoSupport, kStartupVersion, kBacklightVersion, kDisplayVersion}},
    {.name = "LumenIIIRevision3Version1_0",
     .nodeType = 7,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0100,
     .protocolRevision = 3,
     .sent = kAllFourSent,
     .lines = kAllFourRun},
    // Lumen IV: its own clock option only, revision 0 is enough.
    {.name = "LumenIVYes",
     .nodeType = 15,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptYes,
     .quillonVersion = 0x0101,
     .protocolRevision = 0,
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet}},
    {.name = "LumenIVPromptAnsweredYes",
     .nodeType = 15,
     .lumenIII = {OptNo, OptNo, OptNo, OptNo},
     .lumenIV = OptPrompt,
     .quillonVersion = 0x0101,
     .protocolRevision = 3,
     .boxes = {kClockQuestion},
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet}},
    {.name = "LumenIVPromptAnsweredNo",
     .nodeType = 15,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptPrompt,
     .quillonVersion = 0x0101,
     .protocolRevision = 2,
     .boxes = {question(kClockQuestion, PromptAnswer::No)},
     .sent = {Sent::ClockQuery},
     .lines = {kClockAttempt, "log: Real Time Clock adjustment cancelled by user."}},
    // A revision that was not read (-1) still passes the Lumen IV clock's gate, whose minimum is
    // revision 0; the bootloader's version is not asked once the revision passes.
    {.name = "LumenIVNoRevisionClockSet",
     .nodeType = 15,
     .lumenIII = {OptNo, OptNo, OptNo, OptNo},
     .lumenIV = OptYes,
     .quillonVersion = 0x0101,
     .protocolRevision = -1,
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet}},
    {.name = "LumenIVNoRevisionVersion1_0ClockSet",
     .nodeType = 15,
     .lumenIII = {OptNo, OptNo, OptNo, OptNo},
     .lumenIV = OptYes,
     .quillonVersion = 0x0100,
     .protocolRevision = -1,
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet}},
    {.name = "LumenIVNoRevisionPromptAnsweredYes",
     .nodeType = 15,
     .lumenIII = {OptNo, OptNo, OptNo, OptNo},
     .lumenIV = OptPrompt,
     .quillonVersion = 0x0101,
     .protocolRevision = -1,
     .boxes = {kClockQuestion},
     .sent = {Sent::Clock},
     .lines = {kClockAttempt, kClockSet}},
    {.name = "LumenIVNo",
     .nodeType = 15,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptNo,
     .quillonVersion = 0x0101,
     .protocolRevision = 3},
    {.name = "LumenIVThree",
     .nodeType = 15,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptBad,
     .quillonVersion = 0x0101,
     .protocolRevision = 3},
    // Other node types have no node settings.
    {.name = "OtherTypeAllYes",
     .nodeType = 10,
     .lumenIII = {OptYes, OptYes, OptYes, OptYes},
     .lumenIV = OptYes,
     .quillonVersion = 0x0302,
     .protocolRevision = 3},
};

class ApplyTable : public NodeSettingsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyTable, CommandsAndLines)
{
    // From the cases: an operation runs when the revision reaches its minimum (2 for the clock, 3
    // for the others), whatever the bootloader version. Otherwise a version below the operation's
    // minimum (1.3 for the clock, 1.6 for the others) gives the version message, and any other
    // version gives the no-support message. Either way no question is asked and nothing is sent.
    const ApplyCase &c = GetParam();
    sim::NodeSpec node = bootloaderNode(c.nodeType);
    node.quillonVersion = c.quillonVersion;
    // The simulated node cannot hold -1, so it gets revision 0, while status keeps the raw value
    // the operations read.
    node.protocolRevision = c.protocolRevision < 0 ? 0 : c.protocolRevision;
    start(node);
    status.ProtocolRevision = std::int16_t(c.protocolRevision);
    settings.nodeDefaultOptions = c.lumenIII;
    settings.lumen4SetRealTimeClock = c.lumenIV;
    // Every case gets a defaults file, so the backlight and display writes match kDefaultBacklight
    // and kDefaultDisplay.
    writeDefaultsFile();
    answer(c.boxes);

    apply();

    EXPECT_EQ(sent(), commandsOf(c.sent));
    EXPECT_EQ(sink.lines, linesOf(c.lines));
    expectBoxes(c.boxes);
    // Printing the joined violations makes a failure show each protocol rule the simulator saw
    // broken.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(NodeSettings, ApplyTable, ::testing::ValuesIn(kApplyCases), CaseName());

// ---------------------------------------------------------------------------------------------
// The clock: the fields of one reading, never read in the last seconds of a minute.

struct ClockCase {
    std::string name;
    QDateTime start = {};
    std::array<int, 7> fields = {}; // second, minute, hour, weekday (Sunday 1), day, month, year
    const char *shown = nullptr;
};

void PrintTo(const ClockCase &c, std::ostream *os)
{
    *os << c.name;
}

// A start at second 56 or later gives the fields of second 0 of the next minute, so 14:15:56 sends
// 0, 16, 14; a start at second 55 is sent as it stands. The year goes out as two digits (2009 as
// 9, 2000 as 0) and the weekday counts Sunday as 1. 23:59:59 on 2011-12-31 rolls over to
// 2012-01-01, a Sunday.
const ClockCase kClockCases[] = {
    {.name = "Year2009",
     .start = {QDate(2009, 3, 24), QTime(14, 15, 30)},
     .fields = {30, 15, 14, 3, 24, 3, 9},
     .shown = "3/24/09 2:15:30 PM"},
    {.name = "Second55",
     .start = {QDate(2009, 3, 24), QTime(14, 15, 55)},
     .fields = {55, 15, 14, 3, 24, 3, 9},
     .shown = "3/24/09 2:15:55 PM"},
    {.name = "Second56",
     .start = {QDate(2009, 3, 24), QTime(14, 15, 56)},
     .fields = {0, 16, 14, 3, 24, 3, 9},
     .shown = "3/24/09 2:16:00 PM"},
    {.name = "Second57",
     .start = {QDate(2009, 3, 24), QTime(14, 15, 57)},
     .fields = {0, 16, 14, 3, 24, 3, 9},
     .shown = "3/24/09 2:16:00 PM"},
    {.name = "Sunday2000",
     .start = {QDate(2000, 1, 2), QTime(8, 5, 9)},
     .fields = {9, 5, 8, 1, 2, 1, 0},
     .shown = "1/2/00 8:05:09 AM"},
    {.name = "Saturday",
     .start = {QDate(2010, 7, 3), QTime(12, 0, 10)},
     .fields = {10, 0, 12, 7, 3, 7, 10},
     .shown = "7/3/10 12:00:10 PM"},
    {.name = "Second59OfTheYear",
     .start = {QDate(2011, 12, 31), QTime(23, 59, 59)},
     .fields = {0, 0, 0, 1, 1, 1, 12},
     .shown = "1/1/12 12:00:00 AM"},
};

class ClockTable : public NodeSettingsTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTable, FieldsOfOneReading)
{
    const ClockCase &c = GetParam();
    start(bootloaderNode());
    // Option value 2 runs an operation without a question, as the prompt-free runs show; 1 asks
    // first and 0 skips.
    settings.nodeDefaultOptions = {2, 0, 0, 0};
    clockStart = c.start;

    apply();

    QStringList expected{QStringLiteral("224/0 0")};
    for (int i = 0; i < 7; ++i)
        expected << QStringLiteral("225/%1 %2").arg(i).arg(c.fields[std::size_t(i)]);
    EXPECT_EQ(sent(), expected);
    // The node's stored clock must equal the fields sent, so the simulated node accepted each one.
    EXPECT_EQ(simulator->node(0).clock, c.fields); // what the node keeps
    EXPECT_EQ(sink.lines,
              (QStringList{QString::fromUtf8(kClockAttempt),
                           QStringLiteral("msg: Node's Date and Time have been set: ") + QString::fromUtf8(c.shown)}));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(NodeSettings, ClockTable, ::testing::ValuesIn(kClockCases), CaseName());

// ---------------------------------------------------------------------------------------------
// Refusals, silences and odd answers of the bootloader: each ends in a log line and a box, and
// the next operation still runs.

struct NodeAnswerCase {
    std::string name;
    std::array<std::uint8_t, 4> options = {};
    std::function<void(sim::NodeSpec &)> node = {};
    std::vector<sim::FaultSpec> faults = {};
    std::vector<const char *> sent = {};
    std::vector<const char *> lines = {};
    std::vector<const char *> results = {};
};

void PrintTo(const NodeAnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

const char *const kClockError =
    "Node's Real Time Clock was not correctly set due to an error.  Please check the node after the download is "
    "complete.";
const char *const kStartupError = "Node's Startup Command Sets were not correctly reset due to an error.  Please "
                                  "check the node after the download is complete.";

// Leaves the node spec unchanged, for cases that differ only in their faults.
auto same = [](sim::NodeSpec &) {};

// Refusals appear in the log as 0x1 followed by the node's code from the fault, so code 7 gives
// 0x10007; unanswered commands give 0x20000. The count sent with 227/2 is six per set plus one:
// 640 sets give 3841 and 10922 give 65533, while 10923 would give 65539, past the limit, so that
// case sends nothing after 228/0.
const NodeAnswerCase kNodeAnswerCases[] = {
    // The clock.
    {.name = "ClockRefused",
     .options = {OptYes, OptNo, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.supportsClock = false; },
     .sent = {"224/0 0"},
     .lines = {"log: Node does not support Real Time Clock adjustment.  Return Code: 0x10001"},
     .results = {"Unable to set node's Real Time Clock: node does not support this feature."}},
    {.name = "ClockQueryUnanswered",
     .options = {OptYes, OptNo, OptNo, OptNo},
     .node = same,
     .faults = {commandFault(
         224, 0, sim::FaultAction::Drop)}, // The clock is read after the second the question waited for its answer.
     .sent = {"224/0 0", "225/0 31", "225/1 15", "225/2 14", "225/3 3", "225/4 24", "225/5 3", "225/6 9"},
     .lines = {kClockAttempt, "msg: Node's Date and Time have been set: 3/24/09 2:15:31 PM"}},
    {.name = "ClockFieldRefused",
     .options = {OptYes, OptNo, OptNo, OptNo},
     .node = same,
     .faults = {commandFault(225, 3, sim::FaultAction::Refuse, 1, 7)},
     .sent = {"224/0 0", "225/0 30", "225/1 15", "225/2 14", "225/3 3"},
     .lines = {kClockAttempt, "log: !Error: Real Time Clock not correctly set.  Parameter: 3, Return Value: 0x10007"},
     .results = {kClockError}},
    {.name = "ClockFieldUnanswered",
     .options = {OptYes, OptNo, OptNo, OptNo},
     .node = same,
     .faults = {commandFault(225, 0, sim::FaultAction::Drop)},
     .sent = {"224/0 0", "225/0 30"},
     .lines = {kClockAttempt, "log: !Error: Real Time Clock not correctly set.  Parameter: 0, Return Value: 0x20000"},
     .results = {kClockError}},
    // The Startup Command Sets.
    {.name = "StartupSetsAt126",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = same,
     .sent = {"226/1 126", "228/0 1", "227/0 126", "227/2 193"},
     .lines = {kStartupAttempt, kStartupDone}},
    {.name = "StartupSetsMoved",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node =
         [](sim::NodeSpec &n) {
             // The sets are found at 300 rather than 126 after the reset request. The operation
             // therefore reads their address again with 226/1 300, then sends the count for 40
             // sets, 6 × 40 + 1 = 241.
             n.startupAddress = 300;
             n.startupSetCountAfterMove = 40;
         },
     .sent = {"226/1 126", "228/0 1", "226/1 300", "227/0 300", "227/2 241"},
     .lines = {kStartupAttempt, kStartupDone}},
    {.name = "StartupSetsUnsupported",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.supportsStartupSets = false; },
     .sent = {"226/1 126"},
     .lines = {"log: Node does not support Startup Command Set adjustment.  Return Code: 0x10001"},
     .results = {"Unable to reset Startup Command Sets: node does not support this feature."}},
    {.name = "ResetRequestRefusedWith640Sets",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.startupSetCount = 640; },
     .faults = {commandFault(228, 0, sim::FaultAction::Refuse)},
     .sent = {"226/1 126", "228/0 1", "227/0 126", "227/2 3841"},
     .lines = {kStartupAttempt, kStartupDone}},
    {.name = "ResetRequestRefusedWith641Sets",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.startupSetCount = 641; },
     .faults = {commandFault(228, 0, sim::FaultAction::Refuse, 1, 3)},
     .sent = {"226/1 126", "228/0 1"},
     .lines = {kStartupAttempt, "log: !Error: Startup Command Sets not correctly reset.  Error Code: 0x10003"},
     .results = {kStartupError}},
    {.name = "MoveRefused",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.startupAddress = 300; },
     .faults = {commandFault(226, 1, sim::FaultAction::Refuse, 1, 5, 1)},
     .sent = {"226/1 126", "228/0 1", "226/1 300"},
     .lines = {kStartupAttempt, "log: !Error: Startup Command Sets not correctly reset.  Error Code: 0x10005"},
     .results = {kStartupError}},
    {.name = "CountRefused",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = same,
     .faults = {commandFault(227, 2, sim::FaultAction::Refuse)},
     .sent = {"226/1 126", "228/0 1", "227/0 126", "227/2 193"},
     .lines = {kStartupAttempt, "log: !Error: Startup Command Sets not correctly reset.  Error Code: 0x10000"},
     .results = {kStartupError}},
    // 10,923 sets would need a count of 65,539: more than the command carries.
    {.name = "CountTooLarge",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.startupSetCount = 10923; },
     .sent = {"226/1 126", "228/0 1"},
     .lines = {kStartupAttempt, "log: !Error: Startup Command Sets not correctly reset.  Error Code: 0x52AAB"},
     .results = {kStartupError}},
    {.name = "LargestCount",
     .options = {OptNo, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.startupSetCount = 10922; },
     .sent = {"226/1 126", "228/0 1", "227/0 126", "227/2 65533"},
     .lines = {kStartupAttempt, kStartupDone}},
    // Parameter writes.
    {.name = "ParameterValueRefused",
     .options = {OptNo, OptNo, OptNo, OptYes},
     .node = [](sim::NodeSpec &n) { n.supportsParameters = false; },
     .sent = {"227/0 0", "227/1 0", "227/3 45"},
     .lines = {kDisplayAttempt, "log: !Error: Display settings not correctly initialized.  Error Code: 0x10000"},
     .results = {"Node's Display settings were not correctly set due to an error.  Please check the node after the "
                 "download is "
                 "complete."}},
    {.name = "ParameterSizeUnanswered",
     .options = {OptNo, OptNo, OptYes, OptNo},
     .node = same,
     .faults = {commandFault(227, 1, sim::FaultAction::Drop, 1, 0, 1)},
     .sent = {"227/0 24", "227/1 0", "227/3 100", "227/0 25", "227/1 0"},
     .lines = {kBacklightAttempt,
               "log: !Error: Backlight Mode settings not correctly initialized.  Error Code: 0x20000"},
     .results =
         {"Node's Backlight Mode settings were not correctly initialized due to an error.  Please check the node after "
          "the download is complete."}},
    // One operation failing leaves the others to run.
    {.name = "ClockRefusedOthersRun",
     .options = {OptYes, OptYes, OptNo, OptNo},
     .node = [](sim::NodeSpec &n) { n.supportsClock = false; },
     .sent = {"224/0 0", "226/1 126", "228/0 1", "227/0 126", "227/2 193"},
     .lines = {"log: Node does not support Real Time Clock adjustment.  Return Code: 0x10001", kStartupAttempt,
               kStartupDone},
     .results = {"Unable to set node's Real Time Clock: node does not support this feature."}},
};

class NodeAnswerTable : public NodeSettingsTest, public ::testing::WithParamInterface<NodeAnswerCase> {};

// Each result text becomes an information box answered Ok in advance. expectBoxes then checks the
// shown boxes against them in number and order.
TEST_P(NodeAnswerTable, LoggedAndShown)
{
    const NodeAnswerCase &c = GetParam();
    sim::NodeSpec node = bootloaderNode();
    // The case's change is applied before start(), because start() builds the scenario from this
    // spec.
    c.node(node);
    start(node, c.faults);
    settings.nodeDefaultOptions = c.options;
    writeDefaultsFile();
    std::vector<Box> boxes;
    for (const char *r : c.results)
        boxes.push_back(result(r));
    answer(boxes);

    apply();

    EXPECT_EQ(sent(), linesOf(c.sent));
    EXPECT_EQ(sink.lines, linesOf(c.lines));
    expectBoxes(boxes);
}

INSTANTIATE_TEST_SUITE_P(NodeSettings, NodeAnswerTable, ::testing::ValuesIn(kNodeAnswerCases), CaseName());

// What the node was given is what it keeps, and the simulator's summary (orbix-sim --summary)
// shows it: the clock fields, the parameters, and where the reset Startup Command Sets are.
TEST_F(NodeSettingsTest, SummaryShowsWhatTheNodeWasGiven)
{
    sim::NodeSpec node = bootloaderNode();
    node.startupAddress = 300;
    node.startupSetCountAfterMove = 40;
    start(node);
    // Clock, startup sets and display run without questions and backlight is off, so the stored
    // parameters are only addresses 0 to 7.
    settings.nodeDefaultOptions = {2, 2, 0, 2};
    writeDefaultsFile();

    apply();

    const QJsonObject summary = simulator->summary()[QStringLiteral("nodes")].toArray().at(0).toObject();
    EXPECT_EQ(summary[QStringLiteral("clock")].toArray(), (QJsonArray{30, 15, 14, 3, 24, 3, 9}));
    EXPECT_EQ(summary[QStringLiteral("parameters")].toObject(),
              (QJsonObject{{"0", 45}, {"1", 45}, {"2", 45}, {"3", 45}, {"4", 50}, {"5", 50}, {"6", 50}, {"7", 50}}));
    // The reset sets are reported at their moved address, with the count for 40 sets.
    EXPECT_EQ(summary[QStringLiteral("startupReset")].toObject(), (QJsonObject{{"address", 300}, {"count", 241}}));
}

// ---------------------------------------------------------------------------------------------
// The node default settings file behind the backlight and display operations.

CNodeSetting stored(int nodeType, int address, int value, int bitSize = 8)
{
    // Builds a record as a saved file holds it: kRecordSize and the given type, address, width and
    // value, with the constructor's reserved -1 and bit position 0.
    CNodeSetting s;
    s.SettingSize = CNodeSetting::kRecordSize;
    s.NodeType = std::uint8_t(nodeType);
    s.Address = std::int16_t(address);
    s.BitSize = std::uint8_t(bitSize);
    s.Value = std::int16_t(value);
    return s;
}

// Only the parameters the file holds for the Lumen III, 8 bits wide, are written, in the order
// of their addresses whatever the file's order.
TEST_F(NodeSettingsTest, FileHoldingSomeBacklightParametersWritesThose)
{
    start(bootloaderNode());
    settings.nodeDefaultOptions = {0, 0, 2, 0};
    // The display operation is off, so address 3 is never written. The type 15 record and the
    // 16-bit record do not match, which leaves 24, 26 and 35, sent in address order even though 35
    // comes first in the file.
    ASSERT_TRUE(SaveNodeSettings(defaultsPath, {stored(7, 35, 77), stored(7, 3, 12), stored(7, 24, 10),
                                                stored(15, 25, 1), stored(7, 27, 5, 16), stored(7, 26, 30)}));

    apply();

    EXPECT_EQ(sent(), (QStringList{"227/0 24", "227/1 0", "227/3 10", "227/0 26", "227/1 0", "227/3 30", "227/0 35",
                                   "227/1 0", "227/3 77"}));
    EXPECT_EQ(sink.lines, linesOf({kBacklightAttempt, kBacklightDone}));
    // The node keeps only what was written.
    EXPECT_EQ(simulator->node(0).parameters, (std::map<int, int>{{24, 10}, {26, 30}, {35, 77}}));
    EXPECT_TRUE(prompts.boxes.empty());
}

// What the defaults file gives the backlight and display operations. A file that gives none of
// an operation's parameters (damaged past reading, or holding another node type's records) sends
// nothing for it, and the user is told, with the file named, that the node's settings were not
// initialized. A damaged file is reported once per download, however many operations read it.
struct DefaultsFileCase {
    std::string name;
    std::function<void(const QString &path)> write = {};
    std::vector<std::pair<int, int>> written = {}; // address and value of each parameter sent, in order
    bool backlightInitialized = false;
    bool displayInitialized = false;
    const char *damage = nullptr; // the reason in the error log's one line; nullptr: nothing there
};

void PrintTo(const DefaultsFileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every parameter of both operations, but for the Lumen IV.
std::vector<CNodeSetting> lumenIVRecords()
{
    std::vector<CNodeSetting> records;
    for (const auto &[address, value] : kDefaultBacklight)
        records.push_back(stored(15, address, value));
    for (const auto &[address, value] : kDefaultDisplay)
        records.push_back(stored(15, address, value));
    return records;
}

std::vector<std::pair<int, int>> allDefaults()
{
    // Backlight first, then display: the order the operations run in, and therefore the order of
    // the writes.
    std::vector<std::pair<int, int>> all = kDefaultBacklight;
    all.insert(all.end(), kDefaultDisplay.begin(), kDefaultDisplay.end());
    return all;
}

const DefaultsFileCase kDefaultsFileCases[] = {
    {.name = "DamagedPastReading",
     .write = [](const QString &path) { writeAll(path, QByteArray::fromHex("0109ffff0718000008640000ff")); },
     .backlightInitialized = false,
     .displayInitialized = false,
     .damage = "its first byte is not 0"},
    // Two display records, then a record cut off: what can be read is written.
    {.name = "CutOffAfterTwoDisplayRecords",
     .write =
         [](const QString &path) {
             // SerializeNodeSettings gives header, records and end byte. The end byte is chopped,
             // then five of a third record's ten bytes are appended, starting at offset 1 to pass
             // its header, which leaves that record cut off.
             QByteArray bytes = SerializeNodeSettings({stored(7, 0, 11), stored(7, 1, 12)});
             bytes.chop(1); // the end mark
             bytes += SerializeNodeSettings({stored(7, 2, 13)}).mid(1, 5);
             writeAll(path, bytes);
         },
     .written = {{0, 11}, {1, 12}},
     .backlightInitialized = false,
     .displayInitialized = true,
     .damage = "its last record is cut off"},
    {.name = "OnlyLumenIVRecords",
     .write = [](const QString &path) { ASSERT_TRUE(SaveNodeSettings(path, lumenIVRecords())); },
     .backlightInitialized = false,
     .displayInitialized = false},
    {.name = "MadeByTheDialog",
     .write = [](const QString &path) { ASSERT_TRUE(NodeDefaultsDialogModel::createDefaultsFile(path)); },
     .written = allDefaults(),
     .backlightInitialized = true,
     .displayInitialized = true},
};

class DefaultsFileTable : public NodeSettingsTest, public ::testing::WithParamInterface<DefaultsFileCase> {};

// Backlight and display both run without questions. The expected lines and result boxes are built
// from the case, so one table covers every mix of initialized and not initialized.
TEST_P(DefaultsFileTable, NotInitializedUnlessTheFileGaveValues)
{
    const DefaultsFileCase &c = GetParam();
    start(bootloaderNode());
    settings.nodeDefaultOptions = {0, 0, 2, 2};
    ASSERT_NO_FATAL_FAILURE(c.write(defaultsPath));
    const QByteArray before = readAll(defaultsPath);
    // The messages name the file with native separators and end it with a full stop, which closes
    // both sentences.
    const QString file = QDir::toNativeSeparators(defaultsPath) + QLatin1Char('.');
    QStringList results;
    QStringList lines{QString::fromUtf8(kBacklightAttempt)};
    if (c.backlightInitialized) {
        lines << QString::fromUtf8(kBacklightDone);
    } else {
        lines << QStringLiteral("log: !Error: Backlight Mode settings not initialized.  No values for them could be "
                                "read from ") +
                     file;
        results << QStringLiteral("Node's Backlight Mode settings were not initialized: no values for them could be "
                                  "read from the node default settings file ") +
                       file;
    }
    lines << QString::fromUtf8(kDisplayAttempt);
    if (c.displayInitialized) {
        lines << QString::fromUtf8(kDisplayDone);
    } else {
        lines << QStringLiteral("log: !Error: Display settings not initialized.  No values for them could be read "
                                "from ") +
                     file;
        results << QStringLiteral("Node's Display settings were not initialized: no values for them could be read "
                                  "from the node default settings file ") +
                       file;
    }
    // One Ok per expected result box, queued before apply().
    for (qsizetype i = 0; i < results.size(); ++i)
        prompts.answer(PromptAnswer::Ok);

    apply();

    EXPECT_EQ(sent(), parameterWrites(c.written));
    // The node keeps exactly the written values, keyed by address, with a later write to the same
    // address replacing an earlier one.
    std::map<int, int> kept;
    for (const auto &[address, value] : c.written)
        kept[address] = value;
    EXPECT_EQ(simulator->node(0).parameters, kept);
    EXPECT_EQ(sink.lines, lines);
    ASSERT_EQ(prompts.boxes.size(), std::size_t(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const MessageBoxRequest &box = prompts.boxes[std::size_t(i)];
        EXPECT_EQ(box.text, results[i]);
        EXPECT_EQ(box.title, QString::fromUtf8(kProduct));
        EXPECT_EQ(box.icon, PromptIcon::Information);
        EXPECT_EQ(box.buttons, PromptButtons::Ok);
    }
    if (c.damage) {
        // DamagedNodeSettingsLog builds the line the load itself writes, noting that a copy was
        // kept. The .bad copy holds the file as it was before the download.
        EXPECT_EQ(sink.errorLog,
                  QStringList{DamagedNodeSettingsLog(defaultsPath, QString::fromUtf8(c.damage), /*copyKept=*/true)});
        EXPECT_EQ(readAll(defaultsPath + QStringLiteral(".bad")), before);
    } else {
        EXPECT_TRUE(sink.errorLog.isEmpty()) << sink.errorLog.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(defaultsPath + QStringLiteral(".bad")));
    }
    EXPECT_EQ(readAll(defaultsPath), before) << "the download leaves the file as it was";
}

INSTANTIATE_TEST_SUITE_P(NodeSettings, DefaultsFileTable, ::testing::ValuesIn(kDefaultsFileCases), CaseName());

// A missing file is made from the dialog's defaults, and those are written.
TEST_F(NodeSettingsTest, MissingFileIsCreatedFromTheDefaults)
{
    start(bootloaderNode());
    settings.nodeDefaultOptions = {0, 0, 2, 2};
    // The fixture leaves defaultsPath missing; a leftover file would skip the creation this test
    // covers.
    ASSERT_FALSE(QFile::exists(defaultsPath));

    apply();

    QStringList expected = parameterWrites(kDefaultBacklight);
    expected << parameterWrites(kDefaultDisplay);
    EXPECT_EQ(sent(), expected);
    // Only the backlight operation reports the missing file. By the time the display operation
    // runs the file exists, so it reads the file without those lines.
    EXPECT_EQ(sink.lines,
              linesOf({kBacklightAttempt, "log: Non-Volatile Settings initialization file missing or inaccessible.",
                       "log: A new Non-Volatile Settings initialization has been created.  Using default settings.",
                       kBacklightDone, kDisplayAttempt, kDisplayDone}));
    // 242 bytes is the size of a file made by createDefaultsFile.
    EXPECT_EQ(readAll(defaultsPath).size(), 242);
    EXPECT_TRUE(prompts.boxes.empty());
}

// A file that cannot be made: nothing is written to the node, and the user is told.
TEST_F(NodeSettingsTest, FileThatCannotBeCreatedWritesNothing)
{
    start(bootloaderNode());
    settings.nodeDefaultOptions = {0, 0, 2, 0};
    // A path inside a folder that does not exist, so the file cannot be created.
    defaultsPath = dir.filePath(QStringLiteral("no such folder/Node Default Settings.res"));
    const char *notModified =
        "Node's Backlight Mode settings were not modified: unable to create the required settings file.";
    prompts.answer(PromptAnswer::Ok);

    apply();

    // Nothing is sent, not even a first parameter, because the values would have come from the
    // file that could not be made. The display option is off, so only one box appears.
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(sink.lines,
              linesOf({kBacklightAttempt, "log: Non-Volatile Settings initialization file missing or inaccessible.",
                       "log: !Error: Unable to create a new Non-Volatile Settings initialization file."}));
    expectBoxes({result(notModified)});
}

// ---------------------------------------------------------------------------------------------
// Once per download.

// The region configuration may be tried again after a failure; the node keeps what it was given
// the first time, and the user is not asked again.
TEST_F(NodeSettingsTest, AppliedOncePerDownload)
{
    start(bootloaderNode());
    // Option 1 asks before setting the clock; the one Yes queued here is used by the first apply()
    // alone.
    settings.nodeDefaultOptions = {1, 0, 0, 0};
    prompts.answer(PromptAnswer::Yes);

    apply();
    const QStringList firstSent = sent();
    // A second call on the same session, as a retried configuration would make. It sends nothing,
    // logs nothing and asks nothing.
    session->applyNodeSettings(status);

    EXPECT_EQ(sent(), firstSent);
    EXPECT_EQ(sink.lines, linesOf({kClockAttempt, kClockSet}));
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

// The options are those of the download's start: a change made afterwards does not count.
TEST_F(NodeSettingsTest, OptionsAreTakenWhenTheDownloadStarts)
{
    start(bootloaderNode());
    settings.nodeDefaultOptions = {2, 0, 0, 0};
    InstallNodeSettings(*session, defaultsPath, clock());
    settings.nodeDefaultOptions = {0, 0, 0, 0};

    session->applyNodeSettings(status);

    // The clock is still set, following the options read at installation.
    EXPECT_EQ(sent(), commandsOf(Sent::Clock));
}

// Option values that no button shows (a damaged settings file) do nothing, even when handed
// to the operations directly.
TEST_F(NodeSettingsTest, OtherOptionValuesAreNo)
{
    start(bootloaderNode());
    NodeSettingsOperations operations(*session, {3, 4, 128, 255}, defaultsPath, clock());

    // The operations run through their own entry point, with the options given to the constructor
    // rather than read from settings.
    operations.ApplyNodeSettings(status);

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(sink.lines.isEmpty());
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
