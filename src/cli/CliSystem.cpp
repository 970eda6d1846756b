// orbix-cli download-system: every node of one system in one run, each node's download a whole
// download as `orbix-cli download` runs it.
#include "cli/CliSystem.h"

#include "cli/ChosenPort.h"

#include "cli/CliCommands.h"
#include "cli/CliPrompts.h"
#include "cli/CliReports.h"
#include "cli/CliSink.h"
#include "cli/Console.h"
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/CancelState.h"
#include "files/NodeOSStore.h"
#include "files/NodeTypes.h"
#include "log/LogFiles.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/Host.h"
#include "platform/QtSerialDevice.h"
#include "platform/VirtualSerialDevice.h"
#include "production/SystemRun.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/ComPortNumbering.h"
#include "transports/PortSelection.h"
#include "transports/SerialPortSource.h"

#include "buildconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orbix::cli {

namespace {

// Parses decimal after trimming; anything that is not a number or lies outside [low, high] gives
// nullopt, e.g. " 7 " in 1..16 gives 7, "17" gives nullopt.
std::optional<int> integerIn(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// An empty string becomes JSON null.
QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Rounds to hundredths: 12.345678 gives round(1234.5678) / 100 = 12.35.
double rounded(double seconds)
{
    return std::round(seconds * 100.0) / 100.0;
}

} // namespace

// Accepts "COMn", "COMn=DEVICE", "COMn=sim:NAME", "sim:NAME" or a bare device path.
// "com3=/dev/ttyUSB0" gives number 3 and that device; "COM0" and "COM17" are refused. The fields
// not given stay empty or 0.
std::optional<PortChoice> ParsePortChoice(const QString &value, QString &error)
{
    PortChoice p;
    QString rest = value;
    // COM is matched case-insensitively; group 2 is the optional "=..." part, group 3 its text.
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)(=(.*))?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(value);
    if (m.hasMatch()) {
        const std::optional<int> n = integerIn(m.captured(1), 1, ComPortNumbering::kMaxPort);
        if (!n) {
            error = QStringLiteral("--port %1: COM numbers run from 1 to 16").arg(value);
            return std::nullopt;
        }
        p.comNumber = *n;
        // Without "=", a plain COMn: number only.
        if (!m.hasCaptured(2))
            return p;
        rest = m.captured(3);
        if (rest.isEmpty()) {
            error = QStringLiteral("--port %1: a device or sim:SCENARIO follows the \"=\"").arg(value);
            return std::nullopt;
        }
    }
    // Unlike COM, "sim:" must be lower case.
    if (rest.startsWith(QLatin1String("sim:"))) {
        p.simScenario = rest.mid(4);
        if (p.simScenario.isEmpty()) {
            error = QStringLiteral("--port sim: needs a scenario name or file, e.g. --port sim:demo");
            return std::nullopt;
        }
        return p;
    }
    // Only reached by an empty value, since a COM prefix with an empty remainder is refused above.
    if (rest.isEmpty()) {
        error = QStringLiteral("--port needs COMn, a serial device, COMn=DEVICE or sim:SCENARIO");
        return std::nullopt;
    }
    p.devicePath = rest;
    return p;
}

// Shared by download-system and station. The loop stops at the first error; words not starting
// with "--" are paths. After the loop come the checks that need every option: --yes with --no,
// station's --system folder, and that paths and a port were given.
SystemParse ParseSystemArguments(const QStringList &arguments, bool station)
{
    SystemParse result;
    SystemOptions o;
    bool yes = false, no = false;
    QString error;
    for (int i = 0; i < arguments.size() && error.isEmpty(); ++i) {
        const QString &arg = arguments[i];
        // Help wins at once; the arguments after it are not checked.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            result.options = o;
            return result;
        }
        // Anything without a leading "--", "-x" included, is taken as a path.
        if (!arg.startsWith(QLatin1String("--"))) {
            o.paths << arg;
            continue;
        }
        const OptionWord option = SplitOptionWord(arg);
        const QString &name = option.name;
        static const QStringList flags = {QStringLiteral("full"),     QStringLiteral("keep-going"),
                                          QStringLiteral("dry-run"),  QStringLiteral("yes"),
                                          QStringLiteral("no"),       QStringLiteral("json"),
                                          QStringLiteral("port-log"), QStringLiteral("status-lines")};
        static const QStringList valued = {QStringLiteral("port"), QStringLiteral("system"),
                                           QStringLiteral("transceiver"), QStringLiteral("baud"),
                                           QStringLiteral("buffer")};
        const bool isFlag = flags.contains(name);
        if (!isFlag && !valued.contains(name)) {
            error = QStringLiteral("unknown option --%1").arg(name);
            break;
        }
        // station runs download-system on each port with the log and the status lines of its own.
        if (station && (name == QLatin1String("port-log") || name == QLatin1String("status-lines"))) {
            error = QStringLiteral("--%1 is not an option of station").arg(name);
            break;
        }
        if (isFlag) {
            // A flag written with a value attached is refused.
            if (option.inlineValue) {
                error = QStringLiteral("--%1 takes no value").arg(name);
                break;
            }
            if (name == QLatin1String("full"))
                o.full = true;
            else if (name == QLatin1String("keep-going"))
                o.keepGoing = true;
            else if (name == QLatin1String("dry-run"))
                o.dryRun = true;
            else if (name == QLatin1String("yes"))
                yes = true;
            else if (name == QLatin1String("no"))
                no = true;
            else if (name == QLatin1String("json"))
                o.json = true;
            else if (name == QLatin1String("port-log"))
                o.portLog = true;
            else
                o.statusLines = true;
            continue;
        }
        // On failure error is set and the loop ends.
        const std::optional<QString> given = OptionValue(option, arguments, i, error);
        if (!given)
            break;
        const QString &value = *given;
        // When ReadLinkOption takes the option, its value has gone into the link settings and any
        // error is in error; download-system and station then also refuse a transceiver other than
        // serial or usb.
        if (ReadLinkOption(name, value, o.transceiver, o.baudOption, o.bufferSize, error)) {
            // A system is programmed through a Serial or USB Transceiver: a node's own USB port
            // reaches one node, and a call or the Remote Downloader need options of their own.
            if (error.isEmpty() && name == QLatin1String("transceiver") && o.transceiver != TransceiverChoice::Serial &&
                o.transceiver != TransceiverChoice::Usb)
                error = QStringLiteral("--transceiver %1: %2 programs a system through a Serial or USB Transceiver "
                                       "(serial or usb)")
                            .arg(value, station ? QStringLiteral("station") : QStringLiteral("download-system"));
            continue;
        }
        if (name == QLatin1String("port")) {
            // download-system takes exactly one port; station collects them all.
            if (!station && !o.ports.isEmpty()) {
                error = QStringLiteral("download-system takes one --port (station takes several)");
                break;
            }
            // Parsed here only to check it; the text is kept and parsed again when the run starts.
            if (ParsePortChoice(value, error))
                o.ports << value;
        } else if (name == QLatin1String("system")) {
            // The empty value is still stored, but the error ends the loop.
            if (value.isEmpty())
                error = QStringLiteral("--system needs a %1")
                            .arg(station ? QStringLiteral("folder") : QStringLiteral("name"));
            o.system = value;
        }
    }
    if (error.isEmpty() && yes && no)
        error = QStringLiteral("--yes and --no cannot be given together");
    // station --system DIR becomes the one path every port gets; system is cleared, so the
    // station's children are given the folder and no --system.
    if (error.isEmpty() && station && !o.system.isEmpty()) {
        // station --system DIR: the folder of the system every port gets.
        if (!o.paths.isEmpty())
            error = QStringLiteral("station takes FILE... or --system DIR, not both");
        else
            o.paths << o.system;
        o.system.clear();
    }
    if (error.isEmpty() && o.paths.isEmpty())
        error = station ? QStringLiteral("station needs the Designs: FILE... or --system DIR")
                        : QStringLiteral("download-system needs a folder or Design files");
    if (error.isEmpty() && o.ports.isEmpty())
        error = station ? QStringLiteral("station needs a --port for each vehicle")
                        : QStringLiteral("download-system needs --port COMn, a serial device or sim:SCENARIO");
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    // Neither --yes nor --no means questions are asked.
    o.answers = yes ? AnswerMode::Yes : no ? AnswerMode::No : AnswerMode::Ask;
    result.options = o;
    return result;
}

QString DownloadSystemHelpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  orbix-cli download-system (DIR | FILE...) --port COMn|DEVICE|COMn=DEVICE|sim:SCENARIO\n"
        "            [--system NAME] [--transceiver serial|usb] [--baud RATE] [--buffer 0..8] [--full]\n"
        "            [--keep-going] [--dry-run] [--yes|--no] [--json]\n"
        "\n"
        "Programs every node of one system: the Designs in DIR (or the FILEs), one per node number,\n"
        "named SYSTEM_Node N.bin. Node OS and bootloader files are left out. Designs of more than one\n"
        "system need --system NAME; two Designs for one node are refused. The network is looked at\n"
        "once (nothing is jumped or changed); then a node waiting at 99 is downloaded first (while\n"
        "it waits no live node can be), then the live nodes by number. A node neither live nor\n"
        "waiting is \"not found\". Each node's download is the whole download of `orbix-cli download`,\n"
        "with every check, question and log line.\n"
        "\n"
        "  --port COMn=DEVICE  the device as COMn for this run (also COMn=sim:SCENARIO)\n"
        "  --system NAME       the system to program when the Designs belong to several\n"
        "  --keep-going        go on after a node that fails (default: stop there)\n"
        "  --dry-run           print the plan and send nothing past the look at the network\n"
        "  --port-log          log into \"DLog COMn.wri\" beside \"DLog.wri\" (station does this)\n"
        "  --status-lines      \"@status\" lines on stderr for each node (station reads them)\n"
        "  --transceiver, --baud, --buffer, --full, --yes, --no: as for download\n"
        "  --json              end with one JSON object: system, port, exitStatus, log, error (why no\n"
        "                      plan could be made or the network not looked at), leftOut, plan (node,\n"
        "                      nodeType, file, designVersion, before, will), results (node, nodeType,\n"
        "                      file, before, after, seconds, result = done, already-up-to-date,\n"
        "                      failed, cancelled, not-found or skipped, reason, exitStatus, and for a\n"
        "                      failure errorCode, errorNumber and explanation), seconds, cpuSeconds,\n"
        "                      peakMemoryKiB\n"
        "\n"
        "Ctrl-C cancels the running node as in download; the nodes after it are skipped. Exit\n"
        "status: 0 when every node is done or already up to date, else the highest status of any\n"
        "node (1 failed or not found, 3 file problem, 4 port, 5 cancelled); --dry-run: 0 when every\n"
        "node would be downloaded.\n");
}

QString StationHelpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  orbix-cli station --port PORT --port PORT ... (FILE... | --system DIR)\n"
        "            [--transceiver serial|usb] [--baud RATE] [--buffer 0..8] [--full] [--keep-going]\n"
        "            [--dry-run] [--yes|--no] [--json]\n"
        "\n"
        "Programs one vehicle on each port at the same time: download-system runs once per port, in a\n"
        "process of its own, with the same Designs and options. Each port logs into \"DLog COMn.wri\"\n"
        "beside \"DLog.wri\". On a terminal one status line per port shows the node, phase and share\n"
        "sent; at the end one table of every port and node, and with --json one JSON object: ports\n"
        "(port, device, exitStatus, log, run: the port's download-system object) and exitStatus.\n"
        "A port that cannot be opened fails alone. Exit status: the highest of any port.\n"
        "A PORT is COMn, a device, COMn=DEVICE or sim:SCENARIO, as for download-system.\n");
}

// Each column is as wide as its widest cell, header included; every column but the last is padded
// two past that. Cells beyond the header are dropped, missing ones are empty, and trailing spaces
// are trimmed. Header {"Node","Type"} with row {"12","X"} gives "Node  Type" and "12    X".
QStringList TextTable(const QStringList &header, const QList<QStringList> &rows)
{
    QList<QStringList> all{header};
    all << rows;
    std::vector<qsizetype> width(std::size_t(header.size()), 0);
    for (const QStringList &row : all)
        for (qsizetype i = 0; i < row.size() && i < header.size(); ++i)
            width[std::size_t(i)] = std::max(width[std::size_t(i)], row[i].size());
    QStringList lines;
    for (const QStringList &row : all) {
        QString line;
        for (qsizetype i = 0; i < header.size(); ++i) {
            const QString cell = i < row.size() ? row[i] : QString();
            line += i + 1 < header.size() ? cell.leftJustified(width[std::size_t(i)] + 2) : cell;
        }
        lines << line.trimmed();
    }
    return lines;
}

QStringList ResultColumns()
{
    return {QStringLiteral("Node"),  QStringLiteral("Type"),    QStringLiteral("File"),  QStringLiteral("Before"),
            QStringLiteral("After"), QStringLiteral("Seconds"), QStringLiteral("Result")};
}

// The row follows ResultColumns. A failure adds "error N, " when errorCode is not 0, else the
// errorNumber, then the reason: errorCode 12 gives "failed: error 12, " followed by the reason.
// The file shows its name only, seconds one decimal, empty when 0.
QStringList ResultCells(const QJsonObject &r)
{
    QString result = r.value(QStringLiteral("result")).toString().replace(QLatin1Char('-'), QLatin1Char(' '));
    // The hyphens are already spaces here; "failed" has none to change.
    if (result == QLatin1String("failed")) {
        const int code = r.value(QStringLiteral("errorCode")).toInt();
        const QString number = r.value(QStringLiteral("errorNumber")).toString();
        QString why;
        if (code != 0)
            why = QStringLiteral("error %1, ").arg(code);
        else if (!number.isEmpty())
            why = number + QStringLiteral(", ");
        result += QStringLiteral(": ") + why + r.value(QStringLiteral("reason")).toString();
    }
    const double seconds = r.value(QStringLiteral("seconds")).toDouble(); // 0: no download ran
    return {QString::number(r.value(QStringLiteral("node")).toInt()),
            r.value(QStringLiteral("nodeType")).toString(),
            QFileInfo(r.value(QStringLiteral("file")).toString()).fileName(),
            r.value(QStringLiteral("before")).toString(),
            r.value(QStringLiteral("after")).toString(),
            seconds > 0 ? QString::number(seconds, 'f', 1) : QString(),
            result};
}

namespace {

// A console whose progress bar says which node it belongs to.
class NodeConsole : public IConsole {
public:
    explicit NodeConsole(IConsole &to) : m_to(to) {}
    // Set when each node begins and cleared after the run.
    void setPrefix(const QString &prefix) { m_prefix = prefix; }

    void out(const QString &line) override { m_to.out(line); }
    void err(const QString &text) override { m_to.err(text); }
    // Only progress lines get the prefix; an empty line, which clears the bar, passes through
    // unchanged.
    void progress(const QString &line) override { m_to.progress(line.isEmpty() ? line : m_prefix + line); }
    bool interactive() const override { return m_to.interactive(); }
    bool showsProgress() const override { return m_to.showsProgress(); }
    std::optional<QString> ask(const QString &prompt) override { return m_to.ask(prompt); }
    bool interrupted() const override { return m_to.interrupted(); }

private:
    IConsole &m_to;
    QString m_prefix;
};

// The questions of each node go to a CliPrompts of that node, so that a "no" at one node is
// told apart from the next; the store and the file selection keep this one.
class NodePrompts : public IUserPrompts {
public:
    explicit NodePrompts(std::unique_ptr<CliPrompts> first) : m_current(std::move(first)) {}
    PromptAnswer messageBox(const MessageBoxRequest &request) override { return m_current->messageBox(request); }
    std::optional<QString> inputBox(const InputBoxRequest &request) override { return m_current->inputBox(request); }
    CliPrompts &current() { return *m_current; }
    const CliPrompts &current() const { return *m_current; }
    // Each node gets a new CliPrompts, so the declined state nodeStatus reads belongs to that node
    // only; whoever holds this NodePrompts reaches the new one.
    void replace(std::unique_ptr<CliPrompts> next) { m_current = std::move(next); }

private:
    std::unique_ptr<CliPrompts> m_current;
};

// What this process has used so far: CPU seconds and its largest resident size.
void ownResources(double &cpuSeconds, qint64 &peakKiB)
{
    // Both stay 0 when getrusage is unavailable or fails.
    cpuSeconds = 0;
    peakKiB = 0;
#ifdef Q_OS_UNIX
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        // User plus system time, seconds and microseconds summed.
        cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        peakKiB = usage.ru_maxrss;
    }
#endif
}

class SystemCommand : public ISystemRunListener {
public:
    // m_console is declared before m_files and m_prompts, so it exists when the first CliPrompts
    // is given it.
    SystemCommand(const SystemOptions &o, CliEnvironment &env)
        : m_o(o), m_env(env), m_console(*env.console),
          m_files(AppDataFiles::in(env.dataFolder.isEmpty() ? appDataFolder() : env.dataFolder)),
          m_prompts(std::make_unique<CliPrompts>(m_console, o.answers))
    {
        ensureFolderExists(m_files.folder);
    }

    int exec();

    void nodeBegins(int index, const PlanStep &step) override;
    void nodeProgress(int index, int phase, int percent) override;
    void nodeEnds(int index, const NodeRunOutcome &outcome) override;

private:
    std::unique_ptr<CliPrompts> makePrompts();
    // Index 0 of a four-node plan at node 5 gives "Node 5 (1/4)".
    QString stepText(int index, int node) const
    {
        return QStringLiteral("Node %1 (%2/%3)").arg(node).arg(index + 1).arg(m_planSize);
    }
    // Only with --status-lines: these are the lines the station's readStderr turns into fields.
    void status(const QString &text)
    {
        if (m_o.statusLines)
            m_console.err(QString::fromLatin1(StatusPrefix) + text);
    }
    void interrupt(bool terminate);
    void cancelNode();
    void stopHard();
    int nodeStatus(const NodeRunOutcome &o) const;
    int finish(int status);
    void printPlan() const;
    void printResults() const;
    QJsonObject resultJson(std::size_t i) const; // the i-th node's result, as --json gives it
    QJsonObject json(int status) const;

    const SystemOptions &m_o;
    CliEnvironment &m_env;
    NodeConsole m_console;
    AppDataFiles m_files;
    NodePrompts m_prompts;
    std::unique_ptr<LogFiles> m_logs;
    std::unique_ptr<CliSink> m_sink;
    ChosenPort m_port;
    std::unique_ptr<NodeOSStore> m_store;
    DownloadSettings m_settings;
    std::unique_ptr<SystemRun> m_run;
    SystemDesignSet m_designs;
    SystemSurvey m_survey;
    std::vector<PlanStep> m_plan;
    std::vector<NodeRunOutcome> m_outcomes;
    std::vector<int> m_statuses; // each outcome's exit status
    QString m_logPath;
    QString m_error; // why the run could not begin
    // Sum of every BytesCounted signal of the run, read by the sink for the rate; never reset
    // between nodes.
    qint64 m_bytes = 0;
    // The number of Designs, set before the run; the N of each "step=i/N".
    int m_planSize = 0;
    double m_started = 0;
    bool m_refused = false; // Ctrl-C refused once while a node was programmed
    bool m_stopped = false; // Ctrl-C twice, or a question that could not be asked
};

// Built fresh for each node. A question that cannot be answered ends the whole run; a Ctrl-C
// during a question goes the same way as one from the interrupt pipe.
std::unique_ptr<CliPrompts> SystemCommand::makePrompts()
{
    auto p = std::make_unique<CliPrompts>(m_console, m_o.answers);
    p->setGoesOnWith(QStringLiteral("the downloads"));
    p->setOnUnanswered([this] {
        // A question nobody can answer would be asked again at the next node: end here.
        m_stopped = true;
        cancelNode();
        if (m_run)
            m_run->stop();
    });
    p->setOnInterrupt([this] { interrupt(false); });
    return p;
}

void SystemCommand::cancelNode()
{
    if (m_run)
        m_run->Cancel();
}

// The second Ctrl-C: marks the run stopped, lets the prompts wind down, logs it and aborts,
// closing the port.
void SystemCommand::stopHard()
{
    m_stopped = true;
    m_prompts.current().setWindingDown(true);
    m_sink->addLog(QStringLiteral("User pressed Ctrl-C again: closing the port connection."));
    m_console.err(QStringLiteral("orbix-cli: Ctrl-C again: closing the port and ending."));
    m_run->Abort();
}

// A request to end stops further nodes; it cancels the node unless it is being programmed, which
// then finishes its transfer. A Ctrl-C while programming is refused once (no further node begins),
// and a second one stops hard. A Ctrl-C after a cancel has begun stops hard once; otherwise it
// stops the run and cancels the node.
void SystemCommand::interrupt(bool terminate)
{
    if (!m_run)
        return;
    // Programming means a download is under way and its cancel state is Committed.
    const bool programming = m_run->download() && m_run->cancelState() == CancelState::Committed;
    if (terminate) {
        m_sink->addLog(QStringLiteral("Note: The program was asked to end (SIGTERM or SIGHUP)."));
        m_run->stop();
        if (programming) {
            m_console.err(QStringLiteral("orbix-cli: asked to end while the node is being programmed: the transfer "
                                         "finishes first, and no further node begins."));
            return;
        }
        m_console.err(QStringLiteral("orbix-cli: asked to end: cancelling the download."));
        cancelNode();
        return;
    }
    if (programming) {
        m_run->stop();
        if (m_refused) {
            stopHard();
            return;
        }
        m_refused = true;
        m_console.err(QStringLiteral("orbix-cli: Ctrl-C refused: the node is being programmed, and stopping now would "
                                     "leave it without a program; no further node begins. Press Ctrl-C again to "
                                     "close the port and end anyway."));
        m_sink->addLog(QStringLiteral("Note: Ctrl-C refused while the node is being programmed."));
        return;
    }
    if (m_run->cancelState() == CancelState::Cancelled) {
        // m_stopped keeps stopHard from running twice.
        if (!m_stopped)
            stopHard();
        return;
    }
    m_run->stop();
    cancelNode();
}

void SystemCommand::nodeBegins(int index, const PlanStep &step)
{
    m_prompts.replace(makePrompts());
    m_console.setPrefix(stepText(index, step.node()) + QStringLiteral("  "));
    // E.g. "node=5 step=1/4 phase=0 percent=0", so the station shows the node before its first
    // progress.
    status(QStringLiteral("node=%1 step=%2/%3 phase=0 percent=0").arg(step.node()).arg(index + 1).arg(m_planSize));
}

void SystemCommand::nodeProgress(int index, int phase, int percent)
{
    status(QStringLiteral("node=%1 step=%2/%3 phase=%4 percent=%5")
               .arg(m_plan[std::size_t(index)].node())
               .arg(index + 1)
               .arg(m_planSize)
               .arg(phase)
               .arg(percent));
}

// Done, up to date and skipped count as ExitDone, not found as ExitFailed. A cancelled node with a
// download gives ExitCancelled; a failed one takes ExitStatusOf, with ExitDone turned into
// ExitFailed so a failed node never counts as done.
int SystemCommand::nodeStatus(const NodeRunOutcome &o) const
{
    switch (o.result) {
    case NodeResult::Done:
    case NodeResult::AlreadyUpToDate:
    case NodeResult::Skipped: return ExitDone;
    case NodeResult::NotFound: return ExitFailed;
    case NodeResult::Cancelled:
    case NodeResult::Failed: break;
    }
    // No download object: the node ended before its download began, and fails even when cancelled.
    if (!o.download)
        return ExitFailed;
    const CliPrompts &p = m_prompts.current();
    const int s = ExitStatusOf(*o.download, p.declined(), p.lastDeclined(), m_stopped);
    return o.result == NodeResult::Cancelled ? ExitCancelled : (s == ExitDone ? ExitFailed : s);
}

void SystemCommand::nodeEnds(int index, const NodeRunOutcome &o)
{
    // Pushed in the order nodeEnds is called; resultJson reads entry i for the i-th outcome.
    m_statuses.push_back(nodeStatus(o));
    status(QStringLiteral("node=%1 step=%2/%3 result=%4")
               .arg(o.step.node())
               .arg(index + 1)
               .arg(m_planSize)
               .arg(NodeResultWord(o.result)));
    // Printed only when a download ran and no status lines are wanted; with status lines the
    // station reports the node itself.
    if (o.download && !m_o.statusLines)
        m_console.err(stepText(index, o.step.node()) + QStringLiteral(": ") + NodeResultText(o.result) +
                      QStringLiteral(", %1 s").arg(o.seconds, 0, 'f', 1));
}

int SystemCommand::exec()
{
    m_started = m_env.host->steadySeconds();
    QString error;
    // The saved settings with this run's options over them; nothing is saved back.
    QStringList notices;
    // Notices are gathered and printed together with the store's below.
    m_settings = loadDownloadSettings(m_files.settingsFile, m_files.errorLogFile, &notices);
    if (m_o.baudOption)
        m_settings.baudRateOption = *m_o.baudOption;
    if (m_o.bufferSize)
        m_settings.bufferSize = std::int16_t(*m_o.bufferSize);
    // The parse leaves download-system exactly one port, so first() is that port.
    const std::optional<PortChoice> choice = ParsePortChoice(m_o.ports.first(), error);
    if (!choice || !m_port.prepare(*choice, m_o.transceiver, m_env, m_files, m_settings, error)) {
        m_console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    // With --port-log each port gets its own log, so the station's children never share one.
    m_logPath = m_o.portLog ? PortLogPath(m_files.logFile, m_port.comPort()) : m_files.logFile;
    m_logs = std::make_unique<LogFiles>(m_logPath, m_files.errorLogFile);
    m_sink = std::make_unique<CliSink>(m_console, *m_logs, *m_env.host);
    m_sink->setBytesSent([this] { return m_bytes; });
    // Replaced before the store is made; the store keeps m_prompts, which always reaches the
    // current node's prompts.
    m_prompts.replace(makePrompts());

    NodeOSStoreConfig config;
    config.dataFolder = m_files.folder;
    config.defaultDesignFolder = m_env.designFolder.isEmpty() ? defaultDesignFolder() : m_env.designFolder;
    config.startDesignFolder = config.defaultDesignFolder;
    config.betaBuild = IsBetaBuild(m_env.versionComments);
    config.banner = NodeOSStore::VersionBanner(m_env.versionComments);
    m_store = std::make_unique<NodeOSStore>(m_prompts, config);
    m_store->load();
    notices << m_store->notices();
    for (const QString &notice : notices)
        m_console.err(QStringLiteral("orbix-cli: ") + notice);

    // Which Designs: refused here, before anything is sent.
    m_designs = CollectSystemDesigns(m_o.paths, m_o.system, &m_store->types(), *m_sink);
    for (const QString &left : m_designs.leftOut)
        m_console.err(QStringLiteral("orbix-cli: left out: ") + left);
    if (!m_designs.ok()) {
        m_error = m_designs.refusal;
        // Designs of several systems were found: the hint names the option that picks one.
        if (!m_designs.systems.isEmpty())
            m_error += QStringLiteral(" Choose one with --system NAME.");
        m_console.err(QStringLiteral("orbix-cli: ") + m_error);
        // finish still prints the JSON object, with this error.
        return finish(ExitFileProblem);
    }
    m_planSize = int(m_designs.designs.size());

    SystemRunSetup setup;
    setup.environment.host = m_env.host;
    setup.environment.prompts = &m_prompts;
    setup.environment.sink = m_sink.get();
    setup.environment.logPath = m_logPath;
    setup.environment.installNodeSettings = NodeSettingsInstaller(m_files.nodeDefaultsFile);
    setup.environment.versionComments = m_env.versionComments;
    setup.environment.captions = ExplanationCaptions::MainWindow();
    setup.store = m_store.get();
    setup.settings = &m_settings;
    setup.portType = m_port.portType();
    setup.comPort = m_port.comPort();
    setup.makeSerialDevice = [this] { return m_port.makeDevice(); };
    setup.environment.makeSerialDevice = setup.makeSerialDevice;
    setup.environment.makeTransports = m_env.makeTransports;
    setup.forceFullDownload = m_o.full;
    setup.keepGoing = m_o.keepGoing;
    // The sink knows a download runs while comms exist; each new comms object counts its bytes
    // into m_bytes, the connection ending with that object.
    setup.commsChanged = [this](ORBXComms *comms) {
        m_sink->setDownloadRunning(comms != nullptr);
        if (comms)
            QObject::connect(comms, &ORBXComms::BytesCounted, comms, [this](qint64 n) { m_bytes += n; });
    };
    // A result counts as declined by the user when ExitStatusOf, with the current node's prompts,
    // gives ExitCancelled.
    setup.declinedByUser = [this](const DownloadResult &r) {
        const CliPrompts &p = m_prompts.current();
        return ExitStatusOf(r, p.declined(), p.lastDeclined(), m_stopped) == ExitCancelled;
    };
    m_run = std::make_unique<SystemRun>(setup);

    std::unique_ptr<QSocketNotifier> notifier;
    if (m_env.interruptFd >= 0) {
        const int fd = m_env.interruptFd;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] {
            char c = InterruptByte;
#ifdef Q_OS_UNIX
            if (::read(fd, &c, 1) != 1)
                return;
#endif
            // A TerminateByte means a request to end; any other byte is a Ctrl-C.
            interrupt(c == TerminateByte);
        });
    }

    status(QStringLiteral("look"));
    m_survey = m_run->look(m_designs);
    // Ordered from the Designs and what the look found.
    m_plan = OrderSystemPlan(m_designs, m_survey);
    int status = ExitDone;
    switch (m_survey.outcome) {
    case SystemSurvey::Looked: break;
    case SystemSurvey::PortNotOpened:
    case SystemSurvey::Unavailable: status = ExitPortNotOpened; break;
    case SystemSurvey::Failed: status = ExitFailed; break;
    case SystemSurvey::Cancelled: status = ExitCancelled; break;
    }
    // Without a look, every plan step is recorded with after equal to before and the survey's
    // reason, so the results still list each node; no exit status is recorded for them.
    if (status != ExitDone) {
        m_error = m_survey.reason;
        m_console.err(QStringLiteral("orbix-cli: ") + m_error);
        for (const PlanStep &s : m_plan) {
            NodeRunOutcome o;
            o.step = s;
            o.after = s.before();
            o.reason = m_error;
            m_outcomes.push_back(o);
        }
        return finish(status);
    }
    printPlan();
    if (!m_survey.blocked.isEmpty())
        m_console.err(QStringLiteral("orbix-cli: ") + m_survey.blocked + '.');
    // A dry run fails when any step would not be downloaded; nothing past the look is sent.
    if (m_o.dryRun) {
        for (const PlanStep &s : m_plan)
            if (s.action != PlanStep::Download)
                status = ExitFailed;
        return finish(status);
    }

    // Calls nodeBegins, nodeProgress and nodeEnds on this while it runs.
    m_outcomes = m_run->run(m_plan, this);
    notifier.reset();
    m_console.setPrefix(QString());
    // The run's status is the highest of any node's, e.g. one cancelled node among done ones gives
    // ExitCancelled.
    for (int s : m_statuses)
        status = std::max(status, s);
    if (!m_survey.blocked.isEmpty())
        status = std::max(status, int(ExitFailed));
    printResults();
    return finish(status);
}

void SystemCommand::printPlan() const
{
    QList<QStringList> rows;
    for (const PlanStep &s : m_plan)
        rows << QStringList{QString::number(s.node()),
                            s.design.file.nodeTypeName,
                            QFileInfo(s.design.file.path).fileName(),
                            s.designVersion(),
                            s.before(),
                            s.will()};
    // Goes straight to the environment's console; no prefix applies to these lines anyway.
    m_env.console->out(QStringLiteral("Plan for %1:").arg(m_port.shown()));
    for (const QString &line : TextTable({QStringLiteral("Node"), QStringLiteral("Type"), QStringLiteral("File"),
                                          QStringLiteral("Design"), QStringLiteral("Now"), QStringLiteral("Will")},
                                         rows))
        m_env.console->out(QStringLiteral("  ") + line);
}

void SystemCommand::printResults() const
{
    QList<QStringList> rows;
    for (std::size_t i = 0; i < m_outcomes.size(); ++i)
        rows << ResultCells(resultJson(i));
    m_env.console->out(QStringLiteral("Results for %1:").arg(m_port.shown()));
    for (const QString &line : TextTable(ResultColumns(), rows))
        m_env.console->out(QStringLiteral("  ") + line);
}

QJsonObject SystemCommand::resultJson(std::size_t i) const
{
    const NodeRunOutcome &n = m_outcomes[i];
    QJsonObject r;
    r[QStringLiteral("node")] = n.step.node();
    r[QStringLiteral("nodeType")] = n.step.design.file.nodeTypeName;
    r[QStringLiteral("file")] = QDir::toNativeSeparators(n.step.design.file.path);
    r[QStringLiteral("before")] = n.step.before();
    r[QStringLiteral("after")] = n.after;
    r[QStringLiteral("seconds")] = rounded(n.seconds);
    r[QStringLiteral("result")] = NodeResultWord(n.result);
    r[QStringLiteral("reason")] = orNull(n.reason);
    // Outcomes recorded after a failed look have no status, so the key is left out.
    if (i < m_statuses.size())
        r[QStringLiteral("exitStatus")] = m_statuses[i];
    if (n.result == NodeResult::Failed) {
        // 0 and null when no download ran to give them.
        r[QStringLiteral("errorCode")] = n.download ? int(n.download->status.ErrorCode) : 0;
        r[QStringLiteral("errorNumber")] =
            n.download && n.download->errorNumber ? QJsonValue(HexNumber(n.download->errorNumber)) : QJsonValue();
        r[QStringLiteral("explanation")] = n.download ? orNull(n.download->explanation) : QJsonValue();
    }
    return r;
}

QJsonObject SystemCommand::json(int status) const
{
    QJsonObject o;
    // The system of the first Design, or null when none was collected.
    o[QStringLiteral("system")] =
        m_designs.designs.empty() ? QJsonValue() : QJsonValue(m_designs.designs.front().system);
    o[QStringLiteral("port")] = m_port.shown();
    o[QStringLiteral("exitStatus")] = status;
    o[QStringLiteral("log")] = QDir::toNativeSeparators(m_logPath);
    o[QStringLiteral("error")] = orNull(m_error);
    o[QStringLiteral("leftOut")] = QJsonArray::fromStringList(m_designs.leftOut);
    QJsonArray plan;
    for (const PlanStep &s : m_plan) {
        QJsonObject p;
        p[QStringLiteral("node")] = s.node();
        p[QStringLiteral("nodeType")] = s.design.file.nodeTypeName;
        p[QStringLiteral("file")] = QDir::toNativeSeparators(s.design.file.path);
        p[QStringLiteral("designVersion")] = s.designVersion();
        p[QStringLiteral("before")] = s.before();
        p[QStringLiteral("will")] = s.will();
        plan.append(p);
    }
    o[QStringLiteral("plan")] = plan;
    QJsonArray results;
    for (std::size_t i = 0; i < m_outcomes.size(); ++i)
        results.append(resultJson(i));
    o[QStringLiteral("results")] = results;
    // Wall time since exec began, in hundredths of a second.
    o[QStringLiteral("seconds")] = rounded(m_env.host->steadySeconds() - m_started);
    double cpu = 0;
    qint64 peak = 0;
    ownResources(cpu, peak);
    o[QStringLiteral("cpuSeconds")] = rounded(cpu);
    o[QStringLiteral("peakMemoryKiB")] = double(peak);
    return o;
}

// Every path after the port is prepared ends here, so with --json the object is printed whatever
// the outcome.
int SystemCommand::finish(int status)
{
    if (m_o.json)
        m_env.console->out(QString::fromUtf8(QJsonDocument(json(status)).toJson(QJsonDocument::Compact)));
    return status;
}

} // namespace

int RunDownloadSystem(const QStringList &arguments, CliEnvironment &env)
{
    // false: one port only, and --port-log and --status-lines are accepted.
    const SystemParse parsed = ParseSystemArguments(arguments, false);
    if (!parsed.options) {
        env.console->err(QStringLiteral("orbix-cli: ") + parsed.error);
        return ExitUsage;
    }
    if (parsed.options->help) {
        for (const QString &line : DownloadSystemHelpText().trimmed().split(QLatin1Char('\n')))
            env.console->out(line);
        return ExitDone;
    }
    SystemCommand command(*parsed.options, env);
    return command.exec();
}

} // namespace orbix::cli
