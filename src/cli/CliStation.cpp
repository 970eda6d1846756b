// orbix-cli station: one vehicle per port, all at once. Each port runs `orbix-cli
// download-system` in a process of its own (its own message layer and event loop; nothing is
// shared but the files it only reads), logging into "DLog COMn.wri". This process only starts
// them, shows one status line per port and gathers their results.
#include "cli/CliCommands.h"
#include "cli/CliReports.h"
#include "cli/CliSystem.h"
#include "cli/Console.h"
#include "log/LogFiles.h"
#include "platform/Host.h"
#include "settings/AppDataFolder.h"
#include "transports/ComPortNumbering.h"
#include "transports/SerialPortSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orbix::cli {

namespace {

// One port of the station and the download-system run on it.
struct StationPort {
    // The number this port runs as; preparePorts gives each port a different one, and it names
    // both the port ("COM3") and its log file. A port whose number is still 0 at the end of
    // preparePorts is refused.
    int comNumber = 0;
    QString device;  // what the port is, as shown
    // Always carries the number chosen here ("COM3", "COM3=DEVICE" or "COM3=sim:NAME"), so the
    // child uses the same number the station shows and logs under.
    QString portArg; // download-system's --port
    // Only reported in the JSON object; the child writes this file itself because it is started
    // with --port-log.
    QString log;
    std::unique_ptr<QProcess> process;
    // Everything the child wrote on stdout, gathered until it ends; exec then reads its last line
    // as the run's JSON object.
    QByteArray stdoutBytes;
    // Bytes after the last newline, held back by readStderr until the rest of the line arrives or
    // the process ends.
    QByteArray stderrPending;
    QStringList messages; // what the run said on stderr besides its status lines
    // The latest status.
    QString node, step, result;
    // percent stays -1 until a progress status line arrives; line() then shows 0 %.
    int phase = 0, percent = -1;
    // Set by a "look" status line; line() only shows it while no node has begun.
    bool looking = false;
    bool finished = false;
    // Starts as ExitFailed, so a port whose process never started keeps a failing status.
    int exitStatus = ExitFailed;
    QJsonObject run; // the run's JSON object; empty when it printed none

    QString name() const { return QStringLiteral("COM%1").arg(comNumber); }
    // The first state that holds wins: finished, looking, starting (no node yet), the node's
    // result, or its phase and percent. Example: node "5", step "1/4", result "already-up-to-date"
    // gives "COM3 /dev/ttyUSB0 ... node 5 (1/4)  already up to date".
    QString line() const
    {
        QString text = name() + QStringLiteral(" ") + device;
        // Pads the name and device to 28 characters but does not cut a longer one, which pushes
        // the state to the right.
        text = text.leftJustified(28);
        if (finished)
            return text + QStringLiteral("finished, exit status %1").arg(exitStatus);
        if (looking && node.isEmpty())
            return text + QStringLiteral("looking at the network");
        if (node.isEmpty())
            return text + QStringLiteral("starting");
        text += QStringLiteral("node %1 (%2)").arg(node, step);
        if (!result.isEmpty())
            return text + QStringLiteral("  ") + QString(result).replace(QLatin1Char('-'), QLatin1Char(' '));
        return text + QStringLiteral("  phase %1  %2 %").arg(phase).arg(std::max(percent, 0));
    }
};

// "node=5 step=1/4 phase=3 percent=40" as key and value.
std::map<QString, QString> fieldsOf(const QString &text)
{
    std::map<QString, QString> fields;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        fields[eq < 0 ? part : part.left(eq)] = eq < 0 ? QString() : part.mid(eq + 1);
    }
    return fields;
}

// Starts one child process per port, follows each child's stderr for status lines, redraws one
// status line per port, and after every child has ended prints a table and optionally one JSON
// object.
class Station {
public:
    // Keeps references only: the options and environment must outlive the Station.
    Station(const SystemOptions &o, CliEnvironment &env) : m_o(o), m_env(env), m_console(*env.console) {}
    int exec();

private:
    bool preparePorts(QString &error);
    QStringList childArguments(const StationPort &p) const;
    void readStderr(StationPort &p, bool all);
    void statusLine(StationPort &p, const QString &text);
    void draw(bool force);
    void interrupt(bool terminate);
    void printTable() const;
    QJsonObject json(int status) const;

    const SystemOptions &m_o;
    CliEnvironment &m_env;
    IConsole &m_console;
    // Each port is held by pointer so the StationPort references captured by the signal handlers
    // in exec stay valid.
    std::vector<std::unique_ptr<StationPort>> m_ports;
    // -1 means nothing drawn yet, so the first draw is never held back.
    double m_lastDraw = -1;
};

// Builds one StationPort per --port, in order, and stops at the first bad one with error set. The
// numbering is first updated with the ports present now, so a device maps to the number it is
// known by.
bool Station::preparePorts(QString &error)
{
    const AppDataFiles files = AppDataFiles::in(m_env.dataFolder.isEmpty() ? appDataFolder() : m_env.dataFolder);
    ensureFolderExists(files.folder);
    // The numbers are given here, once, so that two ports never share a number (or a log).
    ComPortNumbering numbering(files.comNumbersFile);
    QtSerialPortSource platform;
    // A port source in the environment takes the place of the platform's port list.
    numbering.update(m_env.portSource ? m_env.portSource->ports() : platform.ports());
    std::set<int> used;
    for (const QString &value : m_o.ports) {
        std::optional<PortChoice> c = ParsePortChoice(value, error);
        if (!c)
            return false;
        auto p = std::make_unique<StationPort>();
        // A simulated port without a number takes the lowest one no earlier port uses: "sim:a
        // sim:b" gives COM1 and COM2. With all numbers used, n stays 0 and is refused below.
        if (!c->simScenario.isEmpty()) {
            int n = c->comNumber;
            for (int k = 1; n == 0 && k <= ComPortNumbering::kMaxPort; ++k)
                if (!used.count(k))
                    n = k;
            p->comNumber = n;
            p->device = QStringLiteral("sim:") + c->simScenario;
            p->portArg = QStringLiteral("COM%1=sim:%2").arg(n).arg(c->simScenario);
        } else if (!c->devicePath.isEmpty()) {
            // A device given a number keeps it; otherwise the numbering supplies the device's
            // number.
            int n = c->comNumber > 0 ? c->comNumber : ComNumberForDevice(c->devicePath, numbering);
            // With every number taken, the device's own may be one another port of the station has.
            for (int k = 1; c->comNumber == 0 && used.count(n) && k <= ComPortNumbering::kMaxPort; ++k)
                if (!used.count(k))
                    n = k;
            ComBinding binding;
            binding.number = n;
            binding.path = c->devicePath;
            // Records n as this device's number in the numbering before the next port is handled.
            numbering.bind(binding);
            p->comNumber = n;
            p->device = QDir::toNativeSeparators(c->devicePath);
            p->portArg = QStringLiteral("COM%1=%2").arg(n).arg(c->devicePath);
        } else {
            // A plain COMn: the device shown is whatever the numbering holds for that number.
            p->comNumber = c->comNumber;
            p->device = QDir::toNativeSeparators(numbering.devicePath(c->comNumber));
            p->portArg = QStringLiteral("COM%1").arg(c->comNumber);
        }
        // Zero means no free number was found; a number already used means two --port values named
        // the same COMn, or a device resolved to one.
        if (p->comNumber == 0 || used.count(p->comNumber)) {
            error = p->comNumber == 0 ? QStringLiteral("more than 16 ports")
                                      : QStringLiteral("--port %1: COM%2 is given twice").arg(value).arg(p->comNumber);
            return false;
        }
        used.insert(p->comNumber);
        // Derived from the main log path and the number, so distinct numbers give distinct logs.
        p->log = PortLogPath(files.logFile, p->comNumber);
        m_ports.push_back(std::move(p));
    }
    return true;
}

// The child gets the same Designs and options as the station; --port-log, --status-lines and
// --json are always added because the station reads back the per-port log, the stderr status lines
// and the final JSON object.
QStringList Station::childArguments(const StationPort &p) const
{
    QStringList a{QStringLiteral("download-system")};
    a << m_o.paths;
    a << QStringLiteral("--port") << p.portArg << QStringLiteral("--port-log") << QStringLiteral("--status-lines")
      << QStringLiteral("--json");
    // With no --transceiver given nothing is passed, and the child's own default applies.
    if (m_o.transceiver == TransceiverChoice::Serial)
        a << QStringLiteral("--transceiver") << QStringLiteral("serial");
    else if (m_o.transceiver == TransceiverChoice::Usb)
        a << QStringLiteral("--transceiver") << QStringLiteral("usb");
    if (m_o.baudOption) {
        // baudOption is passed on as text: below 1 becomes "fastest", otherwise it indexes this
        // table from 1, e.g. 3 gives "115200".
        static const char *const rates[] = {"9600", "57600", "115200", "460800", "921600"};
        a << QStringLiteral("--baud")
          << (*m_o.baudOption < 1 ? QStringLiteral("fastest") : QString::fromLatin1(rates[*m_o.baudOption - 1]));
    }
    if (m_o.bufferSize)
        a << QStringLiteral("--buffer") << QString::number(*m_o.bufferSize);
    if (m_o.full)
        a << QStringLiteral("--full");
    if (m_o.keepGoing)
        a << QStringLiteral("--keep-going");
    if (m_o.dryRun)
        a << QStringLiteral("--dry-run");
    if (m_o.answers == AnswerMode::Yes)
        a << QStringLiteral("--yes");
    else if (m_o.answers == AnswerMode::No)
        a << QStringLiteral("--no");
    return a;
}

// "look" marks the port as looking and nothing else. A new node clears the previous node's result,
// phase and percent, so node 7 never shows node 5's "done". A result line stores the result; any
// other line sets phase and percent, with a missing field read as 0.
void Station::statusLine(StationPort &p, const QString &text)
{
    const std::map<QString, QString> f = fieldsOf(text);
    if (f.count(QStringLiteral("look"))) {
        p.looking = true;
        return;
    }
    const auto value = [&f](const char *key) {
        const auto it = f.find(QString::fromLatin1(key));
        return it == f.end() ? QString() : it->second;
    };
    const QString node = value("node");
    if (node != p.node) {
        p.node = node;
        p.result.clear();
        p.phase = 0;
        p.percent = -1;
    }
    p.step = value("step");
    if (f.count(QStringLiteral("result"))) {
        p.result = value("result");
        // Without status lines on screen a node's end is printed as one stderr line instead.
        if (!m_console.showsProgress())
            m_console.err(p.name() +
                          QStringLiteral(": node %1 (%2): %3")
                              .arg(p.node, p.step, QString(p.result).replace(QLatin1Char('-'), QLatin1Char(' '))));
    } else {
        p.phase = value("phase").toInt();
        p.percent = value("percent").toInt();
    }
}

// Takes whatever stderr holds, then handles each complete line; with all set (once the process has
// ended) the last piece without a newline is handled too. Status lines update the port; other
// non-empty lines are kept in messages and echoed with the port's name.
void Station::readStderr(StationPort &p, bool all)
{
    p.stderrPending += p.process->readAllStandardError();
    for (;;) {
        qsizetype end = p.stderrPending.indexOf('\n');
        // A partial line waits in stderrPending for its newline, unless the process has ended.
        if (end < 0) {
            if (!all || p.stderrPending.isEmpty())
                break;
            // Removing end + 1 bytes below then empties the buffer.
            end = p.stderrPending.size();
        }
        const QString line = QString::fromLocal8Bit(p.stderrPending.left(end)).trimmed();
        p.stderrPending.remove(0, end + 1);
        if (line.startsWith(QLatin1String(StatusPrefix))) {
            statusLine(p, line.mid(int(qstrlen(StatusPrefix))));
        } else if (!line.isEmpty()) {
            p.messages << line;
            m_console.err(p.name() + QStringLiteral(": ") + line);
        }
    }
    draw(false);
}

// Draws only when the console shows progress, and at most once every 0.2 s unless forced: calls at
// 1.00 s and 1.15 s draw once; a skipped state shows at the next call.
void Station::draw(bool force)
{
    if (!m_console.showsProgress())
        return;
    const double now = m_env.host->steadySeconds();
    if (!force && m_lastDraw >= 0 && now - m_lastDraw < 0.2)
        return;
    m_lastDraw = now;
    QStringList lines;
    for (const auto &p : m_ports)
        lines << p->line();
    m_console.progressLines(lines);
}

void Station::interrupt(bool terminate)
{
    // Ctrl-C on the terminal reaches every run of the station's process group by itself; a
    // request to end this process (SIGTERM, SIGHUP) is passed on to each.
    if (!terminate)
        return;
    m_console.err(QStringLiteral("orbix-cli: asked to end: each port ends its run."));
    for (const auto &p : m_ports)
        if (!p->finished)
            p->process->terminate();
}

// Returns ExitUsage when the ports cannot be prepared; otherwise the highest exit status of any
// port, so one failing port makes the station fail.
int Station::exec()
{
    QString error;
    if (!preparePorts(error)) {
        m_console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    // The children run this same executable.
    const QString program = QCoreApplication::applicationFilePath();
    for (const auto &port : m_ports) {
        StationPort &p = *port;
        p.process = std::make_unique<QProcess>();
        // stdout and stderr are kept apart: stdout holds the JSON object, stderr the status lines
        // and messages.
        p.process->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(p.process.get(), &QProcess::readyReadStandardOutput, p.process.get(),
                         [&p] { p.stdoutBytes += p.process->readAllStandardOutput(); });
        QObject::connect(p.process.get(), &QProcess::readyReadStandardError, p.process.get(),
                         [this, &p] { readStderr(p, false); });
        // Drains both channels before marking the port finished, so the trailing status lines and
        // the JSON object are not lost; a crash counts as ExitFailed.
        QObject::connect(p.process.get(), &QProcess::finished, p.process.get(),
                         [this, &p](int code, QProcess::ExitStatus how) {
                             p.stdoutBytes += p.process->readAllStandardOutput();
                             readStderr(p, true);
                             p.finished = true;
                             p.exitStatus = how == QProcess::NormalExit ? code : ExitFailed;
                             draw(true);
                         });
        p.process->start(program, childArguments(p));
        // The children are given no input.
        p.process->closeWriteChannel();
    }
    for (const auto &p : m_ports) {
        // Waits up to 10 s per child; one that never starts is marked finished so the wait below
        // does not hang on it, and its reason becomes its message.
        if (!p->process->waitForStarted(10000)) {
            p->finished = true;
            p->messages << QStringLiteral("could not start: ") + p->process->errorString();
            m_console.err(p->name() + QStringLiteral(": ") + p->messages.last());
        }
    }

    std::unique_ptr<QSocketNotifier> notifier;
    if (m_env.interruptFd >= 0) {
        const int fd = m_env.interruptFd;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] {
            // Without a read (non-Unix builds) any wake-up is taken as an interrupt, not a request
            // to end.
            char c = InterruptByte;
#ifdef Q_OS_UNIX
            if (::read(fd, &c, 1) != 1)
                return;
#endif
            interrupt(c == TerminateByte);
        });
    }
    draw(true);
    const auto allFinished = [this] {
        return std::all_of(m_ports.begin(), m_ports.end(), [](const auto &p) { return p->finished; });
    };
    Host &host = *m_env.host;
    // The runs end on their own; each bounds its own waits.
    while (!allFinished())
        host.waitUntil(Deadline::steadyIn(host, 3600.0), allFinished);
    // Dropped before the results, so no signal is handled once every port has finished.
    notifier.reset();
    // An empty list clears the status lines.
    m_console.progressLines({});

    int status = ExitDone;
    for (const auto &p : m_ports) {
        // The last stdout line is the run's JSON object; empty or unparsable output yields an
        // empty object, which later counts as "no result".
        const QList<QByteArray> lines = p->stdoutBytes.trimmed().split('\n');
        if (!lines.isEmpty())
            p->run = QJsonDocument::fromJson(lines.last().trimmed()).object();
        status = std::max(status, p->exitStatus);
    }
    printTable();
    if (m_o.json)
        m_console.out(QString::fromUtf8(QJsonDocument(json(status)).toJson(QJsonDocument::Compact)));
    return status;
}

// One row per node result of each port. A port with no results or an error gets one "failed:" row
// whose reason is the run's error, else its last stderr message, else "no result".
void Station::printTable() const
{
    QList<QStringList> rows;
    for (const auto &p : m_ports) {
        const QJsonArray results = p->run.value(QStringLiteral("results")).toArray();
        const QString error = p->run.value(QStringLiteral("error")).toString();
        if (results.isEmpty() || !error.isEmpty()) {
            QString why = error;
            if (why.isEmpty())
                why = p->messages.isEmpty() ? QStringLiteral("no result") : p->messages.last();
            // Seven empty cells stand for the seven result columns, keeping the reason under
            // Result.
            rows << QStringList{p->name(), QString(), QString(), QString(),
                                QString(), QString(), QString(), QStringLiteral("failed: ") + why};
            continue;
        }
        for (const auto &v : results)
            rows << QStringList{p->name()} + ResultCells(v.toObject());
    }
    m_console.out(QStringLiteral("Station results:"));
    for (const QString &line : TextTable(QStringList{QStringLiteral("Port")} + ResultColumns(), rows))
        m_console.out(QStringLiteral("  ") + line);
}

QJsonObject Station::json(int status) const
{
    QJsonArray ports;
    for (const auto &p : m_ports) {
        QJsonObject o;
        o[QStringLiteral("port")] = p->name();
        o[QStringLiteral("device")] = p->device;
        o[QStringLiteral("exitStatus")] = p->exitStatus;
        o[QStringLiteral("log")] = QDir::toNativeSeparators(p->log);
        // null when the port printed no JSON object.
        o[QStringLiteral("run")] = p->run.isEmpty() ? QJsonValue() : QJsonValue(p->run);
        o[QStringLiteral("messages")] = QJsonArray::fromStringList(p->messages);
        ports.append(o);
    }
    QJsonObject o;
    o[QStringLiteral("ports")] = ports;
    o[QStringLiteral("exitStatus")] = status;
    return o;
}

} // namespace

int RunStation(const QStringList &arguments, CliEnvironment &env)
{
    // true: the station's parse refuses --port-log and --status-lines and allows several --port.
    const SystemParse parsed = ParseSystemArguments(arguments, true);
    if (!parsed.options) {
        env.console->err(QStringLiteral("orbix-cli: ") + parsed.error);
        return ExitUsage;
    }
    if (parsed.options->help) {
        for (const QString &line : StationHelpText().trimmed().split(QLatin1Char('\n')))
            env.console->out(line);
        return ExitDone;
    }
    Station station(*parsed.options, env);
    return station.exec();
}

} // namespace orbix::cli
