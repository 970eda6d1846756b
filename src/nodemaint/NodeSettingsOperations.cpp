/*
 * Runs the node parameter steps a download can perform once it has reached a node's bootloader:
 * setting the real-time clock, resetting Startup Command Sets, and writing backlight or display
 * values taken from the node default settings file. ApplyNodeSettings chooses the steps by node
 * type and by option (Never, Prompt, Always). Each step passes a bootloader version gate, may ask
 * the user, then exchanges commands through the session's comms, stopping at the first failed
 * reply. InstallNodeSettings hands a shared NodeSettingsOperations to the session as a hook that
 * runs at most once. The settings file is read lazily and cached on the object.
 */
#include "nodemaint/NodeSettingsOperations.h"

#include "comms/BootloaderCommands.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "engine/WorkingParameters.h"
#include "files/FileInfo.h"
#include "files/NodeTypes.h"
#include "nodemaint/NodeDefaultsDialogModel.h"
#include "nodemaint/NodeSettingsFile.h"
#include "platform/Host.h"
#include "platform/LongTime.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"

#include <QDir>

#include <memory>

namespace orbix {

namespace {

// Any reply data will do.
constexpr int AnyData = -1;

// Where the Startup Command Sets live unless the node says otherwise, and the most sets a
// Lumen III that cannot take the reset request may report and still be reset by hand.
constexpr int kStartupSetAddress = 126;
// A Lumen III whose reset request fails is still reset by hand when the count it reported is at
// most this; above it the reset is reported as failed.
constexpr int kMostSetsWithoutResetRequest = 640;

// The clock fields are read from one reading; near a minute's end the seven writes could
// straddle the change, so a reading from second 56 on is taken again in the next minute.
constexpr int kLastSafeSecond = 55;
// However the computer's clock behaves, the clock operation waits no longer than this.
constexpr double kMostClockWaitSeconds = 10.0;

// The two groups of node parameters the download can initialise.
constexpr int kFirstBacklightAddress = 24, kLastBacklightAddress = 35;
constexpr int kFirstDisplayAddress = 0, kLastDisplayAddress = 7;

// Only a status whose class is 0 counts as success; every other class, including NoReply, is a
// failure.
bool succeeded(BootloaderStatus status)
{
    return bootstatus::ClassOf(status) == 0;
}

// The high byte is the major number and the low byte the minor: 259 is 0x0103 and shows as "1.3",
// 262 shows as "1.6".
QString versionShown(std::uint16_t version)
{
    return QString::number(version >> 8) + QLatin1Char('.') + QString::number(version & 0xFF);
}

// Day of the week as the node counts it: Sunday 1 to Saturday 7.
int nodeWeekday(const QDate &date)
{
    // QDate counts Monday 1 to Sunday 7, so Sunday 7 % 7 + 1 gives 1, Monday 1 gives 2 and
    // Saturday 6 gives 7.
    return date.dayOfWeek() % 7 + 1;
}

} // namespace

// The words of the two parameter operations.
struct NodeSettingsOperations::InitTexts {
    QString versionText;
    QString noSupportText;
    QString attemptLog;
    QString questionTitle;
    QString cancelLog;
    QString notModifiedResult;
    QString notInitializedLog;    // + the file's path + "."
    QString notInitializedResult; // + the file's path + "."
    QString errorLog;
    QString errorResult;
    QString successMessage;
};

// Copies the four entries at the DownloadSettings option indices into named fields; each holds a
// value that ApplyNodeSettings compares with OptionPrompt and OptionYes.
NodeSettingsOptions NodeSettingsOptionsOf(const std::array<std::uint8_t, 4> &workingOptions)
{
    NodeSettingsOptions o;
    o.SetRealTimeClock = workingOptions[DownloadSettings::SetRealTimeClock];
    o.ResetStartupCommands = workingOptions[DownloadSettings::ResetStartupCommands];
    o.SetBacklightModes = workingOptions[DownloadSettings::SetBacklightModes];
    o.SetDisplaySettings = workingOptions[DownloadSettings::SetDisplaySettings];
    return o;
}

NodeSettingsOptions WorkingNodeOptions(const DownloadSettings &settings, int nodeType)
{
    return NodeSettingsOptionsOf(WorkingNodeOptionValues(settings, nodeType));
}

// Short date, a space, then the long time text from LongTimeText, both in the given locale.
QString GeneralDateTimeText(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + LongTimeText(locale, when.time());
}

NodeSettingsOperations::NodeSettingsOperations(DownloadSession &session, NodeSettingsOptions options,
                                               QString nodeDefaultsFile, DateTimeSource now)
    : m_session(session), m_options(options), m_file(std::move(nodeDefaultsFile)), m_now(std::move(now))
{
    // An empty source falls back to the computer's current local time, so
    // readClockAwayFromMinuteEnd always has a clock to read.
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTime(); };
}

void NodeSettingsOperations::ApplyNodeSettings(NetworkStatus &status)
{
    using Routine =
        QString (NodeSettingsOperations::*)(const NetworkStatus &, std::uint16_t, std::uint8_t, const QString &);
    // One row per step: the option that enables it, the member to call, the gate passed on to
    // passesGate, and the question asked when the option is Prompt.
    struct Operation {
        std::uint8_t option;
        Routine routine;
        std::uint16_t minimumVersion;
        std::uint8_t minimumRevision;
        const char *question;
    };
    const char *clockQuestion = "Would you like to set this node's Date and Time?";
    std::vector<Operation> operations;
    // Lumen III gets all four steps, Lumen IV only the clock with a revision-0 gate, and any other
    // node type gets none, so the loop does nothing.
    if (status.NodeType == NodeTypeLumenIII) {
        operations = {
            {m_options.SetRealTimeClock, &NodeSettingsOperations::SetNodeRealTimeClock, 259, 2, clockQuestion},
            {m_options.ResetStartupCommands, &NodeSettingsOperations::ResetStartupCommandSets, 262, 3,
             "Would you like to reset this node's Non-Volatile Parameters?"},
            {m_options.SetBacklightModes, &NodeSettingsOperations::InitBacklightModeSettings, 262, 3,
             "Would you like to set this node's Backlight Mode settings to their default values?"},
            {m_options.SetDisplaySettings, &NodeSettingsOperations::InitDisplaySettings, 262, 3,
             "Would you like to set this node's Display settings (Brightness and Contrast) to their pre-defined "
             "values?"},
        };
    } else if (status.NodeType == NodeTypeLumenIV) {
        operations = {
            {m_options.SetRealTimeClock, &NodeSettingsOperations::SetNodeRealTimeClock, 257, 0, clockQuestion}};
    }
    // Steps run in the order listed, and a failure in one does not stop the later ones.
    for (const Operation &op : operations) {
        if (op.option != DownloadSettings::OptionPrompt && op.option != DownloadSettings::OptionYes)
            continue;
        // Always sends an empty question, and userAgrees takes an empty question as consent
        // without asking.
        const QString question =
            op.option == DownloadSettings::OptionPrompt ? QString::fromUtf8(op.question) : QString();
        const QString result = (this->*op.routine)(status, op.minimumVersion, op.minimumRevision, question);
        // Only failures return text; successes and gate refusals report through the sink instead,
        // so only errors raise a message box.
        if (!result.isEmpty())
            m_session.prompts().messageBox(
                {result, m_session.productName(), PromptButtons::Ok, PromptIcon::Information, 1});
    }
}

QString NodeSettingsOperations::SetNodeRealTimeClock(const NetworkStatus &status, std::uint16_t minimumVersion,
                                                     std::uint8_t minimumRevision, const QString &question)
{
    if (!passesGate(status, minimumVersion, minimumRevision,
                    QStringLiteral("Setting the node's Real Time Clock requires Bootloader version "),
                    QStringLiteral("This node does not support Real Time Clock adjustment.")))
        return {};

    // A node that refuses the question cannot set its clock; one that does not answer may still.
    std::int32_t data = AnyData;
    // Only a Refused class ends the step here; any other failure, a missing reply included, lets
    // the clock be set anyway.
    BootloaderStatus st = exchange(bootcmd::ClockSupport, 0, 0, bootcmd::ClockSupport, 0, data);
    if (bootstatus::ClassOf(st) == bootstatus::Refused) {
        log(QStringLiteral("Node does not support Real Time Clock adjustment.  Return Code: ") + HexNumber(st));
        return QStringLiteral("Unable to set node's Real Time Clock: node does not support this feature.");
    }

    log(QStringLiteral("Attempting to set node's Real Time Clock..."));
    if (!userAgrees(question, QStringLiteral("Set Node Date/Time"),
                    QStringLiteral("Real Time Clock adjustment cancelled by user.")))
        return {};

    // The reading is taken after the user answers, so time spent on the question does not age the
    // values sent.
    const QDateTime reading = readClockAwayFromMinuteEnd();
    const QDate date = reading.date();
    const QTime time = reading.time();
    // Order is seconds, minutes, hours, weekday, day, month and two-digit year; each index doubles
    // as the command's sub-field, so a reading of 14:05:09 sends 9 with sub-field 0 first.
    const int fields[7] = {time.second(), time.minute(), time.hour(),      nodeWeekday(date),
                           date.day(),    date.month(),  date.year() % 100};
    int field = 0;
    for (; field < 7; ++field) {
        // The reply data is preset to the value sent rather than AnyData, so the reply is held
        // against that value.
        data = fields[field];
        st = exchange(bootcmd::ClockField, field, fields[field], BootloaderAcknowledge, field, data);
        if (!succeeded(st))
            break;
    }
    // Field reaches 7 only when every write was acknowledged; otherwise it is the index of the
    // write that failed, which the error line reports.
    if (field == 7) {
        message(QStringLiteral("Node's Date and Time have been set: ") + GeneralDateTimeText(reading));
        return {};
    }
    log(QStringLiteral("!Error: Real Time Clock not correctly set.  Parameter: ") + QString::number(field) +
        QStringLiteral(", Return Value: ") + HexNumber(st));
    return QStringLiteral("Node's Real Time Clock was not correctly set due to an error.  Please check the node after "
                          "the download is complete.");
}

QString NodeSettingsOperations::ResetStartupCommandSets(const NetworkStatus &status, std::uint16_t minimumVersion,
                                                        std::uint8_t minimumRevision, const QString &question)
{
    if (!passesGate(status, minimumVersion, minimumRevision,
                    QStringLiteral("Resetting Startup Command Sets requires Bootloader version "),
                    QStringLiteral("This node does not support resetting Startup Command Sets.")))
        return {};

    int address = kStartupSetAddress;
    std::int32_t sets = AnyData;
    // The reply data gives the number of sets the node holds at the default address; a failed
    // answer means the feature is missing and nothing is asked.
    BootloaderStatus st = exchange(bootcmd::StartupSets, 1, kStartupSetAddress, bootcmd::StartupSets, 1, sets);
    if (!succeeded(st)) {
        log(QStringLiteral("Node does not support Startup Command Set adjustment.  Return Code: ") + HexNumber(st));
        return QStringLiteral("Unable to reset Startup Command Sets: node does not support this feature.");
    }

    log(QStringLiteral("Attempting to reset node's Startup Command Sets..."));
    if (!userAgrees(question, QStringLiteral("Reset Startup Command Sets"),
                    QStringLiteral("Startup Command Set adjustment cancelled by user.")))
        return {};

    std::int32_t resetAddress = AnyData;
    // On success the reply data is the address the node now keeps its sets at, which replaces the
    // default for the parameter writes below.
    st = exchange(bootcmd::StartupReset, 0, 1, bootcmd::StartupReset, 0, resetAddress);
    if (succeeded(st)) {
        address = resetAddress;
        // The node has put its sets elsewhere: tell it to use them there; it answers their count.
        if (resetAddress != kStartupSetAddress) {
            sets = AnyData;
            st = exchange(bootcmd::StartupSets, 1, resetAddress, BootloaderAcknowledge, 1, sets);
        }
    } else if (status.NodeType == NodeTypeLumenIII && sets <= kMostSetsWithoutResetRequest) {
        // Early Lumen III bootloaders do not know the request; their sets stay where they are.
        st = bootstatus::Ok;
    }

    // Reached with the count from the first query, or with the count the node answered for its new
    // address.
    if (succeeded(st)) {
        // Six parameter units per set plus one: 10 sets give a count of 61, and 10922 sets give
        // 65533, the largest that fits; 10923 give 65539 and are refused.
        const std::int32_t count = sets * 6 + 1;
        if (count > 0xFFFF) {
            // A count the command cannot carry would reset some other part of the node's memory:
            // the answer that gave it is not one to act on.
            st = bootstatus::Unexpected + bootstatus::DataOf(std::uint32_t(sets));
        } else {
            std::int32_t data = AnyData;
            // Sub-field 0 sets the address and sub-field 2 the count to reset from it; the count
            // is sent only after the address was acknowledged.
            st = exchange(bootcmd::Parameter, 0, address, BootloaderAcknowledge, 0, data);
            if (succeeded(st)) {
                data = AnyData;
                st = exchange(bootcmd::Parameter, 2, count, BootloaderAcknowledge, 2, data);
            }
        }
        if (succeeded(st)) {
            message(QStringLiteral("Node's Startup Command Sets have been reset."));
            return {};
        }
    }
    log(QStringLiteral("!Error: Startup Command Sets not correctly reset.  Error Code: ") + HexNumber(st));
    return QStringLiteral("Node's Startup Command Sets were not correctly reset due to an error.  Please check the "
                          "node after the download is complete.");
}

QString NodeSettingsOperations::InitBacklightModeSettings(const NetworkStatus &status, std::uint16_t minimumVersion,
                                                          std::uint8_t minimumRevision, const QString &question)
{
    // Static, so the texts are built once and shared by every call; the order of the values must
    // follow the fields of InitTexts.
    static const InitTexts texts{
        QStringLiteral("Initializing Backlight Mode settings requires Bootloader version "),
        QStringLiteral("This node does not support initialization of Backlight Mode settings."),
        QStringLiteral("Attempting to initialize node's Backlight Mode settings..."),
        QStringLiteral("Init Node Backlight Mode Settings"),
        QStringLiteral("Backlight Mode settings initialization cancelled by user."),
        QStringLiteral("Node's Backlight Mode settings were not modified: unable to create the required settings "
                       "file."),
        QStringLiteral("!Error: Backlight Mode settings not initialized.  No values for them could be read from "),
        QStringLiteral("Node's Backlight Mode settings were not initialized: no values for them could be read from "
                       "the node default settings file "),
        QStringLiteral("!Error: Backlight Mode settings not correctly initialized.  Error Code: "),
        QStringLiteral("Node's Backlight Mode settings were not correctly initialized due to an error.  Please check "
                       "the node after the download is complete."),
        QStringLiteral("Node's Backlight Mode settings have been initialized."),
    };
    // Addresses 24 to 35 give twelve byte parameters to write.
    return initParameters(status, minimumVersion, minimumRevision, question, texts, kFirstBacklightAddress,
                          kLastBacklightAddress);
}

QString NodeSettingsOperations::InitDisplaySettings(const NetworkStatus &status, std::uint16_t minimumVersion,
                                                    std::uint8_t minimumRevision, const QString &question)
{
    static const InitTexts texts{
        QStringLiteral("Initializing Display settings requires Bootloader version "),
        QStringLiteral("This node does not support initialization of Display settings."),
        QStringLiteral("Attempting to initialize node's Display settings..."),
        QStringLiteral("Init Node Display Settings"),
        QStringLiteral("Display settings initialization cancelled by user."),
        QStringLiteral("Node's Display settings were not modified: unable to create the required settings file."),
        QStringLiteral("!Error: Display settings not initialized.  No values for them could be read from "),
        QStringLiteral("Node's Display settings were not initialized: no values for them could be read from the node "
                       "default settings file "),
        QStringLiteral("!Error: Display settings not correctly initialized.  Error Code: "),
        QStringLiteral("Node's Display settings were not correctly set due to an error.  Please check the node after "
                       "the download is complete."),
        QStringLiteral("Node's Display settings have been initialized."),
    };
    // Addresses 0 to 7 give eight byte parameters to write.
    return initParameters(status, minimumVersion, minimumRevision, question, texts, kFirstDisplayAddress,
                          kLastDisplayAddress);
}

// Shared by both init steps: gate, question, a defaults file made when none exists, then the
// values of the wanted address range written to the node.
QString NodeSettingsOperations::initParameters(const NetworkStatus &status, std::uint16_t minimumVersion,
                                               std::uint8_t minimumRevision, const QString &question,
                                               const InitTexts &texts, int firstAddress, int lastAddress)
{
    if (!passesGate(status, minimumVersion, minimumRevision, texts.versionText, texts.noSupportText))
        return {};
    log(texts.attemptLog);
    if (!userAgrees(question, texts.questionTitle, texts.cancelLog))
        return {};

    if (!NodeSettingsFileExists(m_file)) {
        log(QStringLiteral("Non-Volatile Settings initialization file missing or inaccessible."));
        // Makes the file the way the defaults dialog does; its result is not used, since a second
        // existence check decides whether to go on.
        NodeDefaultsDialogModel::createDefaultsFile(m_file, &m_session.sink());
        if (!NodeSettingsFileExists(m_file)) {
            log(QStringLiteral("!Error: Unable to create a new Non-Volatile Settings initialization file."));
            return texts.notModifiedResult;
        }
        log(QStringLiteral("A new Non-Volatile Settings initialization has been created.  Using default settings."));
    }

    std::vector<CNodeSetting> settings;
    for (int address = firstAddress; address <= lastAddress; ++address)
        settings.push_back(CNodeSetting::ByteParameter(NodeTypeLumenIII, address));
    // The vector is changed in place, so its emptiness afterwards shows that the file held none of
    // these parameters.
    const BootloaderStatus st = WriteNodeSettings(settings);
    if (settings.empty()) {
        // The file gave none of these parameters (unreadable, damaged, or holding other
        // parameters only): nothing was sent, and the node keeps what it had.
        const QString file = QDir::toNativeSeparators(m_file) + QLatin1Char('.');
        log(texts.notInitializedLog + file);
        return texts.notInitializedResult + file;
    }
    if (!succeeded(st)) {
        // Only the status class goes in the log line; the rest of the status is left out.
        log(texts.errorLog + HexNumber(bootstatus::ClassOf(st)));
        return texts.errorResult;
    }
    message(texts.successMessage);
    return {};
}

// Each parameter takes three acknowledged writes: address on sub-field 0, size on 1, value on 3.
// The first failure ends the loop, so later parameters stay unsent, and an empty list returns Ok
// with nothing sent.
BootloaderStatus NodeSettingsOperations::WriteNodeSettings(std::vector<CNodeSetting> &settings)
{
    FillNodeSettingValues(storedSettings(), settings);
    BootloaderStatus st = bootstatus::Ok;
    for (const CNodeSetting &s : settings) {
        std::int32_t data = AnyData;
        st = exchange(bootcmd::Parameter, 0, s.Address, BootloaderAcknowledge, 0, data);
        if (!succeeded(st))
            break;
        data = AnyData;
        // The size is sent as bytes minus one: an 8-bit parameter sends 0 and a 16-bit one sends
        // 1.
        st = exchange(bootcmd::Parameter, 1, s.BitSize / 8 - 1, BootloaderAcknowledge, 1, data);
        if (!succeeded(st))
            break;
        data = AnyData;
        // The value is cut to 16 bits before it is sent.
        st = exchange(bootcmd::Parameter, 3, std::uint16_t(s.Value), BootloaderAcknowledge, 3, data);
        if (!succeeded(st))
            break;
    }
    return st;
}

// Reads the file at most once per object once it exists, so a damaged file is copied and logged
// only once even when both init steps run.
const std::optional<std::vector<CNodeSetting>> &NodeSettingsOperations::storedSettings()
{
    if (!m_fileRead) {
        m_stored = LoadNodeSettings(m_file, &m_session.sink());
        // A file that is not there yet is looked for again once it has been made.
        m_fileRead = NodeSettingsFileExists(m_file);
    }
    return m_stored;
}

// Returns true when the step may run; on refusal it reports why through the sink and the caller
// returns no text, so no message box follows.
bool NodeSettingsOperations::passesGate(const NetworkStatus &status, std::uint16_t minimumVersion,
                                        std::uint8_t minimumRevision, const QString &versionText,
                                        const QString &noSupportText)
{
    // A gate whose minimum revision is 0 asks nothing of the revision, so a bootloader that did
    // not report one (-1) passes it; every other gate refuses -1.
    if (minimumRevision == 0 || status.ProtocolRevision >= int(minimumRevision))
        return true;
    // A version below the minimum gives the version message; a recent enough version that still
    // failed the revision check is treated as lacking the feature.
    if (std::uint16_t(status.QuillonVersion) < minimumVersion)
        message(versionText + versionShown(minimumVersion) + QStringLiteral(" or greater."));
    else
        message(noSupportText);
    return false;
}

// An empty question counts as consent; any answer other than Yes logs the cancel line and stops
// the step.
bool NodeSettingsOperations::userAgrees(const QString &question, const QString &title, const QString &cancelLog)
{
    if (question.isEmpty())
        return true;
    MessageBoxRequest box{question, title, PromptButtons::YesNo, PromptIcon::Question, 1};
    box.choiceOnly = true;
    const PromptAnswer answer = m_session.prompts().messageBox(box);
    if (answer == PromptAnswer::Yes)
        return true;
    log(cancelLog);
    return false;
}

// Without comms every exchange fails as NoReply, so each step ends at its first exchange.
BootloaderStatus NodeSettingsOperations::exchange(int command, int subField, int data, int replyCommand,
                                                  int replySubField, std::int32_t &replyData)
{
    ORBXComms *comms = m_session.comms();
    if (!comms)
        return bootstatus::NoReply;
    return ExchangeBootloaderCmd(*comms, BuildCommandMsg(command, subField, false, data), replyCommand, replySubField,
                                 replyData);
}

QDateTime NodeSettingsOperations::readClockAwayFromMinuteEnd()
{
    QDateTime reading = m_now();
    ORBXComms *comms = m_session.comms();
    // With no comms there is no Host to wait on, so the first reading is used whatever its second.
    if (!comms)
        return reading;
    Host &host = comms->host();
    const Deadline limit = Deadline::steadyIn(host, kMostClockWaitSeconds);
    // The deadline ends the wait even when the source keeps giving late seconds, so the reading
    // returned may still be past second 55.
    while (reading.time().second() > kLastSafeSecond && !limit.passed(host)) {
        // Wait for the next minute to begin, then read again.
        const QTime t = reading.time();
        // Milliseconds to the next minute: a reading at 57.300 s gives 60000 - 57300 = 2700, a 2.7
        // s pause.
        const int leftMs = 60000 - (t.second() * 1000 + t.msec());
        host.pause(Deadline::steadyIn(host, leftMs / 1000.0));
        reading = m_now();
    }
    return reading;
}

void NodeSettingsOperations::message(const QString &text)
{
    m_session.sink().addMessage(text);
}

void NodeSettingsOperations::log(const QString &text)
{
    m_session.sink().addLog(text);
}

void InstallNodeSettings(DownloadSession &session, const QString &nodeDefaultsFile, DateTimeSource now)
{
    // The options come from the working option values for the node type of the file being
    // downloaded.
    InstallNodeSettings(session, WorkingNodeOptions(session.settings(), session.file().nodeType), nodeDefaultsFile,
                        std::move(now));
}

void InstallNodeSettings(DownloadSession &session, NodeSettingsOptions options, const QString &nodeDefaultsFile,
                         DateTimeSource now)
{
    // Shared so the operations object, with its cached file contents, lives as long as the session
    // keeps the hook.
    auto operations = std::make_shared<NodeSettingsOperations>(session, options, nodeDefaultsFile, std::move(now));
    // Set on the first call, so later calls of the same hook do nothing and each step runs at most
    // once per install.
    auto applied = std::make_shared<bool>(false);
    session.setNodeSettingsHook([operations, applied](NetworkStatus &status) {
        if (*applied)
            return;
        *applied = true;
        operations->ApplyNodeSettings(status);
    });
}

// Returns an installer that captures only the file path; the session, options and clock come with
// each call.
std::function<void(DownloadSession &, const std::array<std::uint8_t, 4> &, const DateTimeSource &)>
NodeSettingsInstaller(const QString &nodeDefaultsFile)
{
    return [nodeDefaultsFile](DownloadSession &session, const std::array<std::uint8_t, 4> &workingOptions,
                              const DateTimeSource &now) {
        InstallNodeSettings(session, NodeSettingsOptionsOf(workingOptions), nodeDefaultsFile, now);
    };
}

} // namespace orbix
