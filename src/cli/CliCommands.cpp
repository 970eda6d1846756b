/*
 * Runs the command-line program. RunCli hands four leading words to their own runners, parses the
 * rest, and sends each parsed command to a function or class here. ports, info and os read the
 * data folder and print text or one JSON object. download and invalidate build on NetworkCommand,
 * which holds the console, data folder, prompts, sink and ChosenPort. Each prepares the port,
 * opens the Node OS store, then runs one DownloadRun or InvalidateProcedure while a pipe from
 * main() feeds Ctrl-C and end requests into interrupt(). Afterwards finish() turns the result into
 * an exit status, a quiet summary line or the JSON object.
 */
#include "cli/CliCommands.h"

#include "cli/ChosenPort.h"

#include "cli/CliModem.h"
#include "cli/CliProfiles.h"
#include "cli/CliPrompts.h"
#include "cli/CliRemote.h"
#include "cli/CliReports.h"
#include "cli/CliServe.h"
#include "cli/CliSink.h"
#include "cli/CliSystem.h"
#include "cli/Console.h"
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/CancelState.h"
#include "files/FileKindProbe.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "files/NodeOSValidate.h"
#include "files/NodeTypes.h"
#include "files/OSFilesDialogModel.h"
#include "nodemaint/InvalidateProcedure.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/ProgramVersion.h"
#include "platform/QtSerialDevice.h"
#include "platform/StreamSocket.h"
#include "platform/VirtualSerialDevice.h"
#include "remote/PlainConnection.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/PortEnumeration.h"
#include "transports/PortSelection.h"
#include "transports/SerialPortSource.h"

#include "buildconfig.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cmath>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orbix::cli {

namespace {

// The exit status is looked at before the outcome. A file problem or an unopened port names the
// result whatever the outcome was. Otherwise the outcome decides, and any outcome not listed
// becomes "cancelled" or "failed" by the status. Example: finish(ExitCancelled, nullptr) passes
// FileMissing, which falls to the default and gives "cancelled".
QString resultWord(DownloadOutcome outcome, int exitStatus)
{
    switch (exitStatus) {
    case ExitFileProblem: return QStringLiteral("file-problem");
    case ExitPortNotOpened:
        return outcome == DownloadOutcome::TransportUnavailable ? QStringLiteral("unavailable")
                                                                : QStringLiteral("port-not-opened");
    default: break;
    }
    switch (outcome) {
    case DownloadOutcome::Done: return QStringLiteral("done");
    case DownloadOutcome::AlreadyUpdated: return QStringLiteral("already-updated");
    case DownloadOutcome::Declined: return QStringLiteral("declined");
    case DownloadOutcome::Cancelled: return QStringLiteral("cancelled");
    case DownloadOutcome::Unconfirmed: return QStringLiteral("unconfirmed");
    case DownloadOutcome::Checked: return QStringLiteral("checked");
    default: return exitStatus == ExitCancelled ? QStringLiteral("cancelled") : QStringLiteral("failed");
    }
}

QJsonValue orNull(const QString &text)
{
    // An empty text becomes JSON null, so a script tests for null rather than for "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// The default design folder as the run knows it.
QString designFolderOf(const CliEnvironment &env)
{
    return env.designFolder.isEmpty() ? defaultDesignFolder() : env.designFolder;
}

// Everything one command needs from the data folder.
struct DataFolder {
    // The environment's data folder, when given, replaces the usual one. files is declared before
    // logs and so is built first, which the logs initializer needs. The folder is created here, so
    // every command that makes one can write its logs.
    explicit DataFolder(const CliEnvironment &env)
        : files(AppDataFiles::in(env.dataFolder.isEmpty() ? appDataFolder() : env.dataFolder)),
          logs(files.logFile, files.errorLogFile)
    {
        ensureFolderExists(files.folder);
    }
    AppDataFiles files;
    LogFiles logs;
};

// What loading our files found wrong with them (a damaged file kept aside, a failed save), once.
void tellNotices(IConsole &console, const QStringList &notices)
{
    for (const QString &notice : notices)
        console.err(QStringLiteral("orbix-cli: ") + notice);
}

DownloadSettings loadSettings(const CliEnvironment &env, const AppDataFiles &files)
{
    QStringList notices;
    // Notices are printed as soon as they are gathered, before the command does anything else.
    DownloadSettings settings = loadDownloadSettings(files.settingsFile, files.errorLogFile, &notices);
    tellNotices(*env.console, notices);
    return settings;
}

std::unique_ptr<NodeOSStore> openStore(const CliEnvironment &env, const AppDataFiles &files, IUserPrompts &prompts)
{
    NodeOSStoreConfig config;
    config.dataFolder = files.folder;
    config.defaultDesignFolder = designFolderOf(env);
    // The store starts browsing in the same folder it falls back to.
    config.startDesignFolder = config.defaultDesignFolder;
    config.betaBuild = IsBetaBuild(env.versionComments);
    config.banner = NodeOSStore::VersionBanner(env.versionComments);
    auto store = std::make_unique<NodeOSStore>(prompts, config);
    store->load();
    tellNotices(*env.console, store->notices());
    return store;
}

// Selects the file as the window's File button does; false (with the reason on stderr) when it
// cannot be used. What cannot be a Design or bootloader file at all is named before it is read.
bool selectFile(IConsole &console, FileSelection &selection, const NodeOSStore &store, const QString &path)
{
    // Missing files, folders, empty files and Node OS files are turned away with a message of
    // their own. Every other kind goes to the selection as an absolute path.
    const FileKindFound kind = DescribeFileKind(path, store.types());
    switch (kind.kind) {
    case FileKindFound::Missing: console.err(QStringLiteral("orbix-cli: %1: no such file").arg(path)); return false;
    case FileKindFound::Folder:
    case FileKindFound::Empty:
        console.err(QStringLiteral("orbix-cli: %1 is %2, not a Design or bootloader file").arg(path, kind.words));
        return false;
    case FileKindFound::NodeOS:
        console.err(QStringLiteral("orbix-cli: %1 is %2, not a Design or bootloader file: a Node OS file goes with "
                                   "--os-file (this run) or `orbix-cli os set` (from now on)")
                        .arg(path, kind.words));
        return false;
    default: break;
    }
    if (!selection.selectFile(QFileInfo(path).absoluteFilePath(), KindNone))
        return false;
    // The description is dated today, as the window's File button would date it.
    selection.describeSelectedFile(QDate::currentDate());
    return true;
}

void printJsonObject(IConsole &console, const QJsonObject &o)
{
    console.out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

int runPorts(const CliCommand &c, CliEnvironment &env)
{
    DataFolder data(env);
    const DownloadSettings settings = loadSettings(env, data.files);
    ComPortNumbering numbering(data.files.comNumbersFile);
    QtSerialPortSource platform;
    // A port source from the environment replaces the platform one, as in ChosenPort::prepare.
    const ISerialPortSource &source = env.portSource ? *env.portSource : platform;
    PortEnumerator enumerator(source, numbering);
    // JSON prints the list even when it is empty; only the text form prints the "No serial ports
    // found." line.
    if (c.json) {
        QJsonArray list;
        for (const PortRow &p : PortRows(enumerator.ports(), settings))
            list.append(QJsonObject{{QStringLiteral("com"), p.number},
                                    {QStringLiteral("label"), p.label},
                                    {QStringLiteral("kind"), p.kind},
                                    {QStringLiteral("path"), p.path},
                                    {QStringLiteral("present"), p.present}});
        printJsonObject(*env.console, QJsonObject{{QStringLiteral("ports"), list}});
        return ExitDone;
    }
    const QStringList lines = PortLines(enumerator.ports(), settings);
    for (const QString &line : lines)
        env.console->out(line);
    if (lines.isEmpty())
        env.console->out(QStringLiteral("No serial ports found."));
    return ExitDone;
}

int runInfo(const CliCommand &c, CliEnvironment &env)
{
    DataFolder data(env);
    // Selecting a file changes nothing, so without a terminal its questions take the way on.
    const bool unattended = c.answers == AnswerMode::Ask && !env.console->interactive();
    // With a terminal, or under --yes or --no, the answers follow the user's choice unchanged.
    CliPrompts prompts(*env.console, unattended ? AnswerMode::Yes : c.answers);
    if (unattended)
        prompts.setProceedReason(QStringLiteral("no terminal: the choice that goes on"));
    const QString designs = designFolderOf(env);
    // designs is captured by value, so the lambda stays usable after this function's locals are
    // gone.
    const auto reword = [designs](const QString &text) { return CliWording(text, designs); };
    prompts.setRewording(reword);
    CliSink sink(*env.console, data.logs, *env.host);
    sink.setRewording(reword);
    std::unique_ptr<NodeOSStore> store = openStore(env, data.files, prompts);
    FileSelection selection(*store, prompts, sink);
    if (!selectFile(*env.console, selection, *store, c.file))
        return ExitFileProblem;
    for (const QString &line : PhaseLines(selection.phases(), selection.selected().path))
        env.console->out(line);
    return ExitDone;
}

// Ctrl-C and the requests to end as main() hands them over: a byte on a pipe, taken in the
// event loop, where acting on it is safe. onInterrupt is told whether the byte asks the program
// to end (SIGTERM, SIGHUP) rather than being a Ctrl-C. Nothing is watched when fd is -1.
std::unique_ptr<QSocketNotifier> watchInterrupts(int fd, std::function<void(bool terminate)> onInterrupt)
{
    // Callers get null and run without watching; their later reset does nothing.
    if (fd < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is also the connection's context, so destroying it ends the connection and no
    // callback outlives it.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [fd, onInterrupt = std::move(onInterrupt)] {
                         // Off Unix nothing is read, so c stays InterruptByte and every activation
                         // counts as a Ctrl-C. On Unix an activation whose read does not return
                         // one byte is ignored.
                         char c = InterruptByte;
#ifdef Q_OS_UNIX
                         if (::read(fd, &c, 1) != 1)
                             return;
#endif
                         // Only TerminateByte asks the program to end; any other byte is treated
                         // as Ctrl-C.
                         onInterrupt(c == TerminateByte);
                     });
    return notifier;
}

// What a command that goes to the network starts from: its options, the console, the data
// folder with its logs, the answers to questions, the reporting and the port.
class NetworkCommand {
protected:
    // Members are built in declaration order: m_data before m_prompts and m_sink, which use its
    // logs. The lambda given to m_handlerErrors reads m_busy only when a handler error is
    // reported, so m_busy being declared later does no harm.
    NetworkCommand(const CliCommand &c, CliEnvironment &env)
        : m_c(c), m_env(env), m_console(*env.console), m_data(env), m_prompts(m_console, c.answers),
          m_sink(m_console, m_data.logs, *env.host), m_handlerErrors(&m_sink, &m_prompts, [this] { return m_busy; })
    {
        m_sink.setLevel(c.level);
        // The Quiet level silences the prompts as well as the sink.
        m_prompts.setQuiet(c.level == OutputLevel::Quiet);
        m_sink.setJson(c.json);
        const QString designs = designFolderOf(env);
        const auto reword = [designs](const QString &text) { return CliWording(text, designs); };
        m_sink.setRewording(reword);
        m_prompts.setRewording(reword);
    }

    // Why the port did not open, as the system says it (nothing when it opened), with the device
    // the user named beside the COM number it was given.
    void reportPortError(const QString &reason)
    {
        // The COM number is the one prepare assigned, so a named device appears as, for example,
        // "COM3 (/dev/ttyUSB0)".
        if (reason.isEmpty())
            return;
        QString port = QStringLiteral("COM%1").arg(m_port.comPort());
        if (!m_c.devicePath.isEmpty())
            port += QStringLiteral(" (") + m_c.devicePath + QLatin1Char(')');
        m_console.err(QStringLiteral("orbix-cli: %1 could not be opened: %2").arg(port, PortErrorText(reason)));
    }

    // The end of every run: where its log is, and for a script its JSON object, the only thing
    // on stdout then.
    void printJson(QJsonObject o)
    {
        // Set last, so it replaces any "log" key the caller put in.
        o[QStringLiteral("log")] = logPath();
        printJsonObject(m_console, o);
    }
    QString logPath() const { return QDir::toNativeSeparators(m_data.files.logFile); }
    void tellLog() { m_console.err(QStringLiteral("Log: ") + logPath()); }

    const CliCommand &m_c;
    CliEnvironment &m_env;
    IConsole &m_console;
    DataFolder m_data;
    CliPrompts m_prompts;
    CliSink m_sink;
    // What a port or timer handler raises is reported here; the box only while nothing runs.
    HandlerErrorReport m_handlerErrors;
    bool m_busy = false; // a download or an invalidation runs
    ChosenPort m_port;
};

// m_refused records that one Ctrl-C was already refused during programming. m_stopped records a
// hard stop or an unanswered question. m_interruptedEarly records a Ctrl-C before the run started.
class DownloadCommand : NetworkCommand {
public:
    DownloadCommand(const CliCommand &c, CliEnvironment &env) : NetworkCommand(c, env) {}

    int exec();

private:
    int finish(int status, const DownloadResult *result);
    bool useOSFile();
    void interrupt(bool terminate);
    void stopHard();
    void cancelRun();

    std::unique_ptr<NodeOSStore> m_store;
    std::unique_ptr<FileSelection> m_selection;
    std::unique_ptr<DownloadRun> m_run;
    std::unique_ptr<CliRemoteFront> m_remote; // --transceiver remote
    bool m_refused = false;
    bool m_stopped = false;
    bool m_interruptedEarly = false;
};

void DownloadCommand::cancelRun()
{
    if (m_run)
        m_run->Cancel();
}

void DownloadCommand::stopHard()
{
    // Set before Abort, so interrupt will not call stopHard a second time and exec reports the run
    // as stopped.
    m_stopped = true;
    m_prompts.setWindingDown(true);
    m_sink.addLog(QStringLiteral("User pressed Ctrl-C again: closing the port connection."));
    m_console.err(QStringLiteral("orbix-cli: Ctrl-C again: closing the port and ending."));
    if (m_run)
        m_run->Abort();
}

void DownloadCommand::interrupt(bool terminate)
{
    // No run yet, or a run that has not started or has ended: the Ctrl-C is only recorded, and
    // exec checks it before the download is built.
    if (!m_run || !m_run->running()) {
        // Before the download begins a question is being asked: it is answered with the choice
        // that stops, and nothing more begins.
        m_interruptedEarly = true;
        return;
    }
    // An end request never escalates to Abort. While the node is committed it is only logged and
    // reported; otherwise it asks for a normal cancel.
    if (terminate) {
        m_sink.addLog(QStringLiteral("Note: The program was asked to end (SIGTERM or SIGHUP)."));
        if (m_run->cancelState() == CancelState::Committed) {
            // Ending now would leave the node without a program: the transfer runs to its end.
            m_console.err(QStringLiteral("orbix-cli: asked to end while the node is being programmed: the transfer "
                                         "finishes first."));
            return;
        }
        m_console.err(QStringLiteral("orbix-cli: asked to end: cancelling the download."));
        cancelRun();
        return;
    }
    // Ctrl-C steps up by state. While committed, the first one is refused and the second calls
    // stopHard, which aborts. Once a cancel is under way, the next Ctrl-C aborts and later ones do
    // nothing. In any other state it asks for a normal cancel.
    switch (m_run->cancelState()) {
    case CancelState::Committed:
        if (m_refused) {
            stopHard();
        } else {
            m_refused = true;
            m_console.err(QStringLiteral("orbix-cli: Ctrl-C refused: the node is being programmed, and stopping now "
                                         "would leave it without a program. Press Ctrl-C again to close the port "
                                         "and end anyway."));
            m_sink.addLog(QStringLiteral("Note: Ctrl-C refused while the node is being programmed."));
        }
        break;
    case CancelState::Cancelled:
        if (!m_stopped)
            stopHard();
        break;
    default: cancelRun(); break;
    }
}

// --os-file: the Node OS file for the Design's node type, for this run only (the store is not
// saved during a download). False, with the reason on stderr, when it cannot serve the Design.
bool DownloadCommand::useOSFile()
{
    const QString path = m_c.osFile;
    // The --os-file must exist and be a Node OS file, the selected file must be a Design, and the
    // OS family must match the Design's node type. Each failure prints its own message.
    const FileKindFound kind = DescribeFileKind(path, m_store->types());
    if (kind.kind == FileKindFound::Missing) {
        m_console.err(QStringLiteral("orbix-cli: --os-file %1: no such file").arg(path));
        return false;
    }
    if (kind.kind != FileKindFound::NodeOS) {
        m_console.err(
            QStringLiteral("orbix-cli: --os-file %1 is %2, not a Node OS file")
                .arg(path, kind.words.isEmpty() ? QStringLiteral("not a file this program knows") : kind.words));
        return false;
    }
    const FileInfo &design = m_selection->selected();
    if (design.kind != KindDesign) {
        m_console.err(QStringLiteral("orbix-cli: --os-file goes with a Design: %1 is %2")
                          .arg(m_c.file, DescribeFileKind(m_c.file, m_store->types()).words));
        return false;
    }
    NodeOSEntry trial;
    const QFileInfo info(path);
    // The folder is stored with forward slashes and a trailing slash.
    trial.folder = QDir::fromNativeSeparators(info.absolutePath()) + QLatin1Char('/');
    trial.fileName = info.fileName();
    trial.nodeType = OSFamily(design.nodeType);
    QString why;
    // A family mismatch and a failed validation give the same message, naming the node type the
    // Design needs.
    if (OSFamily(kind.nodeType) != OSFamily(design.nodeType) ||
        !ValidateEntry(trial, OSSearch{m_store->types(), {}, false}, &why)) {
        m_console.err(QStringLiteral("orbix-cli: --os-file %1 is %2; the Design is for %3 nodes")
                          .arg(path, kind.words, m_store->types().name(design.nodeType)));
        return false;
    }
    // Replaces the store's entry for that family in memory only; the Design is selected again
    // below to pick it up.
    m_store->entry(OSFamily(design.nodeType)) = trial;
    // Selected again, so that its phases take this Node OS file.
    if (!m_selection->selectFile(design.path, KindNone))
        return false;
    m_selection->describeSelectedFile(QDate::currentDate());
    return true;
}

int DownloadCommand::exec()
{
    // Before m_run exists only the sink is muted. Once the run exists, it is cancelled with the
    // note as its reason.
    m_prompts.setOnUnanswered([this] {
        // Neither a cancel by the user nor a fault: the run stops with the hint as its last word.
        m_sink.mute();
        if (m_run)
            m_run->Cancel(QStringLiteral("Note: A question could not be asked (no terminal, no --yes or --no): the "
                                         "download stops."));
    });
    m_prompts.setOnInterrupt([this] { interrupt(false); });
    m_sink.setOnProgress([this] { m_prompts.progressMade(); });
    // Reports zero until the run object exists.
    m_sink.setBytesSent([this] { return m_run ? m_run->bytesSent() : 0; });

    // The saved settings as the window would use them, with this run's options over them;
    // nothing is saved back.
    DownloadSettings settings = loadSettings(m_env, m_data.files);
    QString error;
    // The port is prepared before anything is read or asked. A scenario that cannot be used ends
    // the command as a usage error.
    if (!m_port.prepare(PortChoice{m_c.comNumber, m_c.devicePath, m_c.simScenario}, m_c.transceiver, m_env,
                        m_data.files, settings, error)) {
        m_console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    if (!PrepareModemRun(m_c, m_port.portType(), m_prompts, m_console, settings))
        return ExitUsage;
    // Command-line options overwrite the loaded settings in memory, after the modem preparation
    // has seen them.
    if (m_c.baudOption)
        settings.baudRateOption = *m_c.baudOption;
    if (m_c.bufferSize)
        settings.bufferSize = std::int16_t(*m_c.bufferSize);
    std::optional<CPipeProfile> profile;
    if (m_c.transceiver == TransceiverChoice::Remote) {
        profile = RemoteProfileOf(m_c.remote, error, m_env.profileStoreFile);
        if (!profile) {
            m_console.err(QStringLiteral("orbix-cli: ") + error);
            return ExitUsage;
        }
        // A plain connection that is allowed only brings a warning on stderr; the run goes on.
        if (PlainConnectionOf(*profile) == PlainConnection::Allowed)
            m_console.err(QStringLiteral("orbix-cli: ") + PlainConnectionWarning(*profile));
        m_remote = std::make_unique<CliRemoteFront>(m_console, *m_env.host, m_c.remote);
    }

    m_store = openStore(m_env, m_data.files, m_prompts);
    m_selection = std::make_unique<FileSelection>(*m_store, m_prompts, m_sink);
    if (!selectFile(m_console, *m_selection, *m_store, m_c.file))
        return finish(m_prompts.declined() ? ExitCancelled : ExitFileProblem, nullptr);
    if (!m_c.osFile.isEmpty() && !useOSFile())
        return finish(m_prompts.declined() ? ExitCancelled : ExitFileProblem, nullptr);
    // A Ctrl-C during the selection questions stops the command here, before a run is built.
    if (m_interruptedEarly)
        return finish(ExitCancelled, nullptr);
    const QString path = m_selection->selected().path;

    DownloadRunEnvironment runEnv;
    runEnv.host = m_env.host;
    runEnv.prompts = &m_prompts;
    runEnv.sink = &m_sink;
    runEnv.logPath = m_data.files.logFile;
    runEnv.installNodeSettings = NodeSettingsInstaller(m_data.files.nodeDefaultsFile);
    // Every call asks ChosenPort for a new serial control. On sim: each one is another virtual
    // device attached to the same simulator.
    runEnv.makeSerialDevice = [this] { return m_port.makeDevice(); };
    runEnv.rereadPorts = [this] { m_port.rereadPorts(); };
    runEnv.makeTransports = ModemAwareTransports(m_env.makeTransports, m_c.logModem);
    runEnv.versionComments = m_env.versionComments;
    runEnv.captions = ExplanationCaptions::MainWindow();
    runEnv.makeStreamSocket = m_env.makeStreamSocket;
    runEnv.remoteFront = m_remote.get();
    runEnv.setRemoteMessageForwarder = [this](std::function<void(const QString &)> forward) {
        m_sink.setRemoteMessageForwarder(std::move(forward));
    };
    runEnv.remoteCaption = QStringLiteral("--transceiver remote");
    m_run = std::make_unique<DownloadRun>(runEnv);

    DownloadRequest request;
    request.selection = m_selection.get();
    request.selectedModified = QFileInfo(path).lastModified();
    request.store = m_store.get();
    request.settings = &settings;
    request.portType = m_port.portType();
    request.remote = m_port.portType() == PortRemote;
    request.comPort = m_port.comPort();
    request.targetNode = m_c.target;
    // Choosing the Node OS inside the Design ticks Full Download in the window too.
    request.forceFullDownload = m_c.full || m_selection->embeddedOSChosen();
    request.checkOnly = m_c.checkOnly;
    // Null under --transceiver remote, where prepare makes no local port.
    request.serialControl = m_port.device();
    request.remoteProfile = profile;
    // The sink learns whether a comms object exists, which tells it whether a download is under
    // way.
    request.commsChanged = [this](ORBXComms *comms) { m_sink.setDownloadRunning(comms != nullptr); };

    // Watched only for the run itself. Before the run, Ctrl-C reaches interrupt() through the
    // prompts' onInterrupt. Once the notifier is reset, bytes left on the pipe are not acted on.
    std::unique_ptr<QSocketNotifier> notifier =
        watchInterrupts(m_env.interruptFd, [this](bool terminate) { interrupt(terminate); });

    // While m_busy is true, handler errors are not shown in a box.
    m_busy = true;
    const DownloadResult result = m_run->run(request);
    m_busy = false;
    notifier.reset();
    reportPortError(result.portError);
    // A question nobody could answer counts as a stop, like a second Ctrl-C.
    if (m_prompts.unanswered())
        m_stopped = true;
    // No such partner, or one that did not grant access: the network said no.
    if (m_remote && (m_remote->partnerMissing() || m_remote->grantTimedOut()) && !m_stopped &&
        result.cancelState != CancelState::Cancelled)
        return finish(ExitFailed, &result);
    return finish(ExitStatusOf(result, m_prompts.declined(), m_prompts.lastDeclined(), m_stopped), &result);
}

int DownloadCommand::finish(int status, const DownloadResult *result)
{
    // A null result stands for a run that never began, reported with the FileMissing outcome.
    const DownloadOutcome outcome = result ? result->outcome : DownloadOutcome::FileMissing;
    const QString word = resultWord(outcome, status);
    // Where this run's entry is, once the run has written one.
    if (result && result->began())
        tellLog();
    // Without JSON, only the Quiet level prints a summary line here; the other levels have already
    // printed their progress.
    if (!m_c.json) {
        if (m_c.level == OutputLevel::Quiet)
            m_console.out(QStringLiteral("Result: %1 (exit status %2)").arg(word).arg(status));
        return status;
    }
    QJsonObject o;
    o[QStringLiteral("result")] = word;
    o[QStringLiteral("exitStatus")] = status;
    o[QStringLiteral("errorCode")] = result ? int(result->status.ErrorCode) : 0;
    o[QStringLiteral("errorNumber")] =
        result && result->errorNumber ? QJsonValue(HexNumber(result->errorNumber)) : QJsonValue();
    o[QStringLiteral("explanation")] = result ? orNull(result->explanation) : QJsonValue();
    o[QStringLiteral("node")] = m_c.target;
    if (result && !result->unconfirmedFrames.isEmpty())
        o[QStringLiteral("unconfirmedFrames")] = QJsonArray::fromStringList(result->unconfirmedFrames);

    // The file is used only when a selection exists and it holds a valid file.
    const FileInfo *file = m_selection && m_selection->selected().valid ? &m_selection->selected() : nullptr;
    int type = NoNodeType;
    // The node type the network reported wins. Without one, the selected file's type is used; with
    // neither, nodeType and nodeTypeCode are null.
    if (result && result->status.NodeType != NoNodeType)
        type = result->status.NodeType;
    else if (file)
        type = file->nodeType;
    o[QStringLiteral("nodeType")] =
        type != NoNodeType && m_store ? QJsonValue(m_store->types().name(type)) : QJsonValue();
    o[QStringLiteral("nodeTypeCode")] = type != NoNodeType ? QJsonValue(type) : QJsonValue();

    QJsonObject versions;
    QString fileVersion;
    // A bootloader file shows its file version as major.minor; a Design shows the compiler version
    // text.
    if (file)
        fileVersion = file->kind == KindBootloader
                          ? QStringLiteral("%1.%2").arg(file->fileVersionMajor).arg(file->fileVersionMinor)
                          : file->compilerVersionText;
    versions[QStringLiteral("file")] = orNull(fileVersion);
    const NetworkStatus *s = result ? &result->status : nullptr;
    versions[QStringLiteral("nodeOS")] =
        s && s->OSVersionRead ? QJsonValue(VersionText(s->OSVersionMajor, s->OSVersionMinor, s->OSVersionBeta))
                              : QJsonValue();
    versions[QStringLiteral("bootloader")] =
        s && s->QuillonVersion > 0 ? QJsonValue(ShortVersionText(std::uint16_t(s->QuillonVersion))) : QJsonValue();
    versions[QStringLiteral("transceiver")] =
        s && s->TransceiverFound
            ? QJsonValue(QStringLiteral("%1.%2").arg(s->TransceiverVersionMajor).arg(s->TransceiverVersionMinor))
            : QJsonValue();
    o[QStringLiteral("versions")] = versions;
    // Byte counts go out as doubles, the number type JSON carries.
    o[QStringLiteral("bytesSent")] = result ? double(result->bytesSent) : 0.0;
    QJsonArray phases;
    if (result)
        for (const PhaseSummary &p : result->phases)
            phases.append(QJsonObject{{QStringLiteral("phase"), p.phase},
                                      {QStringLiteral("file"), QDir::toNativeSeparators(p.file)},
                                      {QStringLiteral("regions"), p.regions},
                                      {QStringLiteral("dataBytes"), double(p.dataBytes)},
                                      {QStringLiteral("bytesSent"), double(p.bytesSent)}});
    o[QStringLiteral("phases")] = phases;
    o[QStringLiteral("osSkipped")] = result && result->osSkipped;
    // Rounded to two decimals; 3.14159 seconds becomes 314.159, rounds to 314, and prints as 3.14.
    o[QStringLiteral("seconds")] = result ? std::round(result->seconds * 100.0) / 100.0 : 0.0;
    printJson(o);
    return status;
}

// orbix-cli invalidate: the Invalidate Node dialog without its window. The question the dialog
// asks with its Yes button is asked first; then the procedure runs and each of its messages is
// printed as it is shown.
class InvalidateCommand : NetworkCommand {
public:
    InvalidateCommand(const CliCommand &c, CliEnvironment &env) : NetworkCommand(c, env)
    {
        // The phrase the prompts use for going on, for answers that take the way on.
        m_prompts.setGoesOnWith(QStringLiteral("the invalidation"));
    }

    int exec();

private:
    void interrupt(bool terminate);
    int finish(int status, const InvalidateResult *result);

    std::unique_ptr<NodeOSStore> m_store;
    std::unique_ptr<InvalidateProcedure> m_procedure;
    InvalidateStage m_stage = InvalidateStage::Started;
    bool m_running = false;
    bool m_refused = false;
    bool m_interruptedEarly = false;
};

// There is no procedure before the question is answered. A Ctrl-C then is only recorded, and exec
// checks it after the answer.
void InvalidateCommand::interrupt(bool terminate)
{
    if (!m_running) {
        // The question is being asked: it is answered with the choice that stops.
        m_interruptedEarly = true;
        return;
    }
    // While the node's bootloader is being asked to confirm, an end request is refused every time.
    if (terminate && m_stage == InvalidateStage::Confirming) {
        // The confirmation is short and bounded: its answer is worth more than ending at once.
        m_console.err(QStringLiteral("orbix-cli: asked to end while the invalidation is confirmed: it finishes "
                                     "first."));
        return;
    }
    // The first Ctrl-C during confirmation is refused. The second gets past this check, and so
    // does any Ctrl-C or end request at another stage.
    if (!terminate && m_stage == InvalidateStage::Confirming && !m_refused) {
        // The node has the command: stopping now only leaves the outcome unknown.
        m_refused = true;
        m_console.err(QStringLiteral("orbix-cli: Ctrl-C refused: the node has taken the invalidate command and its "
                                     "bootloader is being asked to confirm it. Press Ctrl-C again to stop waiting "
                                     "and end anyway."));
        return;
    }
    m_console.err(terminate ? QStringLiteral("orbix-cli: asked to end: cancelling.")
                            : QStringLiteral("orbix-cli: Ctrl-C: cancelling."));
    // Refused while the invalidation is confirmed: the second Ctrl-C stops waiting all the same.
    if (!m_procedure->Cancel())
        m_procedure->Abort();
}

int InvalidateCommand::exec()
{
    m_prompts.setOnInterrupt([this] { interrupt(false); });

    DownloadSettings settings = loadSettings(m_env, m_data.files);
    QString error;
    if (!m_port.prepare(PortChoice{m_c.comNumber, m_c.devicePath, m_c.simScenario}, m_c.transceiver, m_env,
                        m_data.files, settings, error)) {
        m_console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    // Modem preparation sees the settings before the question is asked; a refusal ends the command
    // as a usage error.
    if (!PrepareModemRun(m_c, m_port.portType(), m_prompts, m_console, settings))
        return ExitUsage;
    // The node type names, with those the user added to the Node OS store.
    m_store = openStore(m_env, m_data.files, m_prompts);

    MessageBoxRequest question;
    question.title = QStringLiteral("Invalidate Node");
    question.text = QStringLiteral("Are you sure you want to invalidate Node %1?").arg(m_c.target);
    question.buttons = PromptButtons::YesNo;
    question.icon = PromptIcon::Question;
    question.defaultButton = 2; // as in the dialog, where Cancel is the default
    // Any answer other than Yes, or a Ctrl-C while the question was asked, ends the command before
    // a port is opened.
    if (m_prompts.messageBox(question) != PromptAnswer::Yes || m_interruptedEarly)
        return finish(ExitCancelled, nullptr);

    // The procedure gets a factory, not a device, so it can open a new serial control whenever it
    // needs one.
    m_procedure = std::make_unique<InvalidateProcedure>(
        *m_env.host, [this] { return m_port.makeDevice(); }, m_prompts,
        ModemAwareTransports(m_env.makeTransports, m_c.logModem));
    m_procedure->SetLog(&m_sink);
    m_procedure->SetNodeTypes(&m_store->types());
    m_procedure->SetMessageHandler([this](const QString &text) { m_sink.show(text); });
    m_procedure->SetStageHandler([this](InvalidateStage stage) { m_stage = stage; });
    m_procedure->SetPortRereader([this] { m_port.rereadPorts(); });

    InvalidateRequest request;
    request.portNumber = m_port.comPort();
    request.portType = m_port.portType();
    request.targetNode = m_c.target;
    request.modemInitString = settings.modemInitString;

    std::unique_ptr<QSocketNotifier> notifier =
        watchInterrupts(m_env.interruptFd, [this](bool terminate) { interrupt(terminate); });
    // m_running lets interrupt reach the procedure; m_busy keeps handler errors out of a box
    // during the run.
    m_running = m_busy = true;
    const InvalidateResult result = m_procedure->Run(request);
    m_running = m_busy = false;
    notifier.reset();
    reportPortError(result.portError);

    // Any outcome outside the four listed keeps ExitFailed.
    int status = ExitFailed;
    switch (result.outcome()) {
    case InvalidateOutcome::Done: status = ExitDone; break;
    case InvalidateOutcome::Failed: status = ExitFailed; break;
    case InvalidateOutcome::PortNotOpened: status = ExitPortNotOpened; break;
    case InvalidateOutcome::Cancelled: status = ExitCancelled; break;
    }
    return finish(status, &result);
}

int InvalidateCommand::finish(int status, const InvalidateResult *result)
{
    // Without a result, the question was not answered Yes or was interrupted, so the result word
    // is "declined".
    const QString word = result ? StatusName(result->status) : QStringLiteral("declined");
    if (result)
        tellLog();
    if (!m_c.json) {
        if (m_c.level == OutputLevel::Quiet)
            m_console.out(QStringLiteral("Result: %1 (exit status %2)").arg(word).arg(status));
        return status;
    }
    QJsonObject o;
    o[QStringLiteral("result")] = word;
    o[QStringLiteral("exitStatus")] = status;
    o[QStringLiteral("node")] = m_c.target;
    const int type = result ? result->targetType : NoNodeType;
    // The store exists here: finish runs only after openStore in exec.
    o[QStringLiteral("nodeType")] = type != NoNodeType ? QJsonValue(m_store->types().name(type)) : QJsonValue();
    o[QStringLiteral("nodeTypeCode")] = type != NoNodeType ? QJsonValue(type) : QJsonValue();
    o[QStringLiteral("message")] = result ? orNull(result->message) : QJsonValue();
    o[QStringLiteral("invalidateSent")] = result && result->invalidateSent;
    o[QStringLiteral("errorNumber")] =
        result && result->error ? QJsonValue(HexNumber(result->error->number())) : QJsonValue();
    printJson(o);
    return status;
}

// The node type an os command names: its code, or its name as the store has it (case ignored).
// Only types with a Node OS of their own, as the dialog lists them, can be named.
std::optional<int> osTypeNamed(const OSFilesDialogModel &model, const QString &text)
{
    bool number = false;
    // A text that reads as a number is matched only by code, so a type whose name is all digits
    // cannot be named by that name.
    const int code = text.trimmed().toInt(&number);
    // Only the codes the dialog lists are searched, and the first match wins.
    for (int row : model.rowCodes()) {
        if (number ? row == code : model.store().types().name(row).compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return row;
    }
    return std::nullopt;
}

// One node type's Node OS file as os list and os set tell it.
QString osLine(const OSFilesDialogModel &model, int code)
{
    const NodeOSEntry &e = model.store().entry(code);
    const bool found = !model.versionMissing(code);
    // A file that was found shows the model's tooltip text. Otherwise the path is shown, or "(none
    // chosen)" when no file name is set.
    QString file = found
                       ? model.fileToolTip(code)
                       : (e.fileName.isEmpty() ? QStringLiteral("(none chosen)") : QDir::toNativeSeparators(e.path()));
    // Columns: the code right-aligned in four characters, the name padded to 22, the version to 9,
    // the found flag to 7, then the file.
    return QStringLiteral("%1  %2%3%4%5")
        .arg(code, 4)
        .arg(model.store().types().name(code).leftJustified(22))
        .arg((found ? VersionText(e.osMajor, e.osMinor) : QStringLiteral("-")).leftJustified(9))
        .arg((found ? QStringLiteral("yes") : QStringLiteral("no")).leftJustified(7))
        .arg(file);
}

// orbix-cli os: the Node OS Versions dialog without its window, on the same store and with the
// same checks, words and saves.
int runOs(const CliCommand &c, CliEnvironment &env)
{
    // list prints the store and changes nothing. clear and set find the type first, change it
    // through the model, and print its new line. A failed save exits as failed even though the
    // line was printed.
    DataFolder data(env);
    CliPrompts prompts(*env.console, c.answers);
    const QString designs = designFolderOf(env);
    prompts.setRewording([designs](const QString &text) { return CliWording(text, designs); });
    std::unique_ptr<NodeOSStore> store = openStore(env, data.files, prompts);
    OSFilesDialogModel model(*store, prompts, designs, QCoreApplication::applicationDirPath());
    IConsole &console = *env.console;

    if (c.osAction == QLatin1String("list")) {
        if (c.json) {
            QJsonArray list;
            for (int code : model.rowCodes()) {
                const NodeOSEntry &e = store->entry(code);
                const bool found = !model.versionMissing(code);
                list.append(QJsonObject{
                    {QStringLiteral("type"), code},
                    {QStringLiteral("name"), store->types().name(code)},
                    {QStringLiteral("file"),
                     e.fileName.isEmpty() ? QJsonValue() : QJsonValue(QDir::toNativeSeparators(e.path()))},
                    {QStringLiteral("version"), found ? QJsonValue(VersionText(e.osMajor, e.osMinor)) : QJsonValue()},
                    {QStringLiteral("found"), found}});
            }
            printJsonObject(console,
                            QJsonObject{{QStringLiteral("nodeOS"), list},
                                        {QStringLiteral("designFolder"), QDir::toNativeSeparators(designs)},
                                        {QStringLiteral("store"), QDir::toNativeSeparators(store->storePath())}});
            return ExitDone;
        }
        console.out(QStringLiteral("Type  Node type             Version  Found  File"));
        for (int code : model.rowCodes())
            console.out(osLine(model, code));
        console.out(QStringLiteral("A missing file is looked for again by its name and by its type's OS prefix, in its "
                                   "own folder, then in ") +
                    QDir::toNativeSeparators(designs) + QLatin1Char('.'));
        return ExitDone;
    }

    // An unknown type is a usage error, whatever the action.
    const std::optional<int> code = osTypeNamed(model, c.osType);
    if (!code) {
        console.err(QStringLiteral("orbix-cli: os %1 %2: not a node type with a Node OS of its own (orbix-cli os list "
                                   "shows them)")
                        .arg(c.osAction, c.osType));
        return ExitUsage;
    }
    if (c.osAction == QLatin1String("clear")) {
        model.clearChosen(*code);
    } else {
        const FileKindFound kind = DescribeFileKind(c.file, store->types());
        if (kind.kind == FileKindFound::Missing) {
            console.err(QStringLiteral("orbix-cli: %1: no such file").arg(c.file));
            return ExitFileProblem;
        }
        // Folders and empty files are refused before the model sees them. Anything else is handed
        // to browseChosen, whose refusal is also a file problem.
        if (kind.kind == FileKindFound::Folder || kind.kind == FileKindFound::Empty ||
            !model.browseChosen(*code, QFileInfo(c.file).absoluteFilePath())) {
            // A Node OS file that browseChosen refuses gets no message here.
            if (!kind.words.isEmpty() && kind.kind != FileKindFound::NodeOS)
                console.err(QStringLiteral("orbix-cli: %1 is %2, not a Node OS file").arg(c.file, kind.words));
            return ExitFileProblem;
        }
    }
    console.out(osLine(model, *code));
    // The line is printed first, so the user sees the choice even when saving it failed.
    if (!model.changesSaved())
        return ExitFailed;
    console.out(QStringLiteral("Saved in ") + QDir::toNativeSeparators(store->storePath()));
    return ExitDone;
}

} // namespace

int RunCli(const QStringList &arguments, CliEnvironment &env)
{
    IConsole &console = *env.console;
    // These four subcommands bypass ParseArguments and get the remaining arguments as they are.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("download-system"))
        return RunDownloadSystem(arguments.mid(1), env);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("station"))
        return RunStation(arguments.mid(1), env);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("profiles"))
        return RunProfiles(arguments.mid(1), env);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("serve"))
        return RunServe(arguments.mid(1), env);
    const ParseResult parsed = ParseArguments(arguments);
    // A parse failure carries its own message and exits as a usage error.
    if (!parsed.command) {
        console.err(QStringLiteral("orbix-cli: ") + parsed.error);
        return ExitUsage;
    }
    const CliCommand &c = *parsed.command;
    switch (c.kind) {
    case CliCommand::Help:
        for (const QString &line : HelpText(c.helpFor).trimmed().split(QLatin1Char('\n')))
            console.out(line);
        return ExitDone;
    case CliCommand::Version: {
        BuildVersion version = ThisBuildVersion();
        version.comments = env.versionComments;
        for (const QString &line : ProgramVersionText(QStringLiteral("orbix-cli"), version).trimmed().split('\n'))
            console.out(line);
        return ExitDone;
    }
    case CliCommand::Ports: return runPorts(c, env);
    case CliCommand::Os: return runOs(c, env);
    case CliCommand::Info: return runInfo(c, env);
    case CliCommand::Modems: return RunModems(c, env);
    // Download and invalidate build their command object on the stack for this call alone.
    case CliCommand::Download: {
        DownloadCommand command(c, env);
        return command.exec();
    }
    case CliCommand::Invalidate: {
        InvalidateCommand command(c, env);
        return command.exec();
    }
    }
    // Reached only for a command kind the switch does not list.
    return ExitUsage;
}

} // namespace orbix::cli
