// orbix-sim: the simulated Serial Transceiver and ORBIX network behind a pseudo-terminal.
#include "PtyLink.h"

#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/ProgramVersion.h"
#include "platform/QtHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

using namespace orbix;
using namespace orbix::sim;

namespace {

// The two ends of a socket pair. The handler writes to index 1 and the event loop reads index 0.
// Both stay -1 until socketpair succeeds.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write the signal's number as one byte, which write allows inside a handler. All
// real work waits for the event loop. The result is ignored because a handler has nowhere to
// report a failure.
void onSignal(int number)
{
    // Signal numbers fit in a byte, so the loop below can compare int(c) with SIGUSR1 and SIGUSR2.
    const char c = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a reader never sees
// a half-written summary. The function returns false if either open or commit fails.
bool writeSummary(const Simulator &sim, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(sim.summary()).toJson(QJsonDocument::Indented));
    return file.commit();
}

// Returns exit status 2, so any step in main can end the program with a single return fail(...).
int fail(const QString &text)
{
    QTextStream(stderr) << "orbix-sim: " << text << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbix-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates a Serial Transceiver and an ORBIX network behind a pseudo-terminal.\n"
                       "Prints the device path to open as the serial port, then runs until SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"),
                                         QStringLiteral("A built-in scenario, or a scenario file (.json)."),
                                         QStringLiteral("NAME|FILE"), QStringLiteral("demo"));
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Also make a symbolic link to the device."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption transcriptOpt(QStringLiteral("transcript"),
                                           QStringLiteral("Write every byte and event with its time."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption summaryOpt(QStringLiteral("summary"),
                                        QStringLiteral("Write a JSON summary at exit and on SIGUSR1."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption listOpt(QStringLiteral("list"), QStringLiteral("List the built-in scenarios."));
    const QCommandLineOption printOpt(QStringLiteral("print-scenario"),
                                      QStringLiteral("Print the scenario as JSON and exit."));
    const QCommandLineOption keysOpt(QStringLiteral("keys"),
                                     QStringLiteral("Print the keys of a scenario file (Markdown tables) and exit."));
    const QCommandLineOption noLineRateOpt(QStringLiteral("no-line-rate"),
                                           QStringLiteral("Let bytes cross faster than the baud rate allows."));
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    const QCommandLineOption latencyOpt(QStringLiteral("latency"),
                                        QStringLiteral("Extra delay on every transfer, as a USB adapter adds."),
                                        QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOptions({scenarioOpt, linkOpt, transcriptOpt, summaryOpt, listOpt, printOpt, keysOpt, noLineRateOpt,
                       latencyOpt, versionOpt});
    parser.process(app);

    // The version, list and keys requests are answered before any scenario is loaded, so they work
    // even when the --scenario value is bad.
    if (parser.isSet(versionOpt)) {
        QTextStream(stdout) << ProgramVersionText(QStringLiteral("orbix-sim"));
        return 0;
    }

    if (parser.isSet(listOpt)) {
        QTextStream out(stdout);
        for (const QString &name : builtinScenarioNames())
            out << name << "\t" << builtinScenario(name)->description << "\n";
        return 0;
    }

    if (parser.isSet(keysOpt)) {
        QTextStream(stdout) << scenarioKeyTables();
        return 0;
    }

    const QString which = parser.value(scenarioOpt);
    bool unreadable = false;
    QString error;
    // Two failures are told apart here. unreadable means the name is neither a built-in scenario
    // nor a readable file. An empty result without it means the file was read but rejected, with
    // the reason in error.
    const std::optional<Scenario> scenario = scenarioByNameOrFile(which, &unreadable, &error);
    if (unreadable)
        return fail(QStringLiteral("\"%1\" is neither a built-in scenario (%2) nor a readable file")
                        .arg(which, builtinScenarioNames().join(QStringLiteral(", "))));
    if (!scenario)
        return fail(QStringLiteral("%1: %2").arg(which, error));
    // The print request comes after loading, so it prints the scenario actually chosen, whether
    // built-in or from a file.
    if (parser.isSet(printOpt)) {
        QTextStream(stdout) << QJsonDocument(scenarioToJson(*scenario)).toJson(QJsonDocument::Indented);
        return 0;
    }
    bool latencyOk = false;
    // The value is in milliseconds and is turned into seconds below; for example "2.5" becomes
    // 0.0025. Text that is not a number, and anything outside 0 to 1000, is refused.
    const double latencyMs = parser.value(latencyOpt).toDouble(&latencyOk);
    if (!latencyOk || latencyMs < 0 || latencyMs > 1000)
        return fail(QStringLiteral("--latency takes milliseconds between 0 and 1000"));

    QtHost host;
#ifdef __linux__
    // The line's timers are a byte time apart (87 us at 115,200 baud); the kernel's default
    // slack of 50 us on every timer would be a good part of that.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif

    // The pseudo-terminal has to exist before the link and the printed path can name its slave
    // device.
    PtyLink link;
    if (!link.open())
        return fail(link.error());
    // USB has no line speed of its own: bytes cross as fast as the pseudo-terminal takes them.
    link.setLineRate(!parser.isSet(noLineRateOpt) && scenario->farSide != FarSide::UsbLumen3);
    link.setLatency(latencyMs / 1000.0);

    // An empty value means no symbolic link is made and none is removed at exit.
    const QString linkPath = parser.value(linkOpt);
    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        // isSymLink is tested as well as exists because exists is false for a dangling link. A
        // leftover link from an earlier run is replaced, but a real file is never overwritten.
        if (existing.exists() || existing.isSymLink()) {
            if (!existing.isSymLink())
                return fail(QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath));
            QFile::remove(linkPath);
        }
        if (!QFile::link(link.slavePath(), linkPath))
            return fail(QStringLiteral("cannot make the link %1").arg(linkPath));
    }

    // The receiver lambda holds sim by reference. sim is declared after link and so is destroyed
    // before it; the receiver must not be called after that point.
    Simulator sim(host, *scenario);
    sim.setLink(&link);
    link.setReceiver([&sim](const QByteArray &bytes) { sim.bytesFromHost(bytes); });

    // Declared outside the if so the file stays open through app.exec(). The transcript lambda
    // captures this unique_ptr by reference.
    std::unique_ptr<QFile> transcript;
    if (parser.isSet(transcriptOpt)) {
        transcript = std::make_unique<QFile>(parser.value(transcriptOpt));
        if (!transcript->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(QStringLiteral("cannot write %1").arg(transcript->fileName()));
        // Held by a shared pointer so every copy of the clock lambda shares one start time. Times
        // are in seconds since the transcript opened; for example, 1,500,000,000 ns becomes 1.5.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        sim.setTranscriptClock([started] { return double(started->nsecsElapsed()) / 1e9; });
        sim.setTranscript([&transcript](const QString &line) {
            // Flushed after each line, so the transcript is complete up to the last event even if
            // the process is killed.
            transcript->write(line.toUtf8() + '\n');
            transcript->flush();
        });
    }
    const QString summaryPath = parser.value(summaryOpt);

    // Signals arrive through a socket pair so that they are handled in the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // The byte read names the signal. SIGUSR2 only recycles the transceiver's power and writes no
    // summary. Every other signal writes the summary when a path was given. SIGUSR1 then keeps
    // running, while SIGINT and SIGTERM end the loop.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(g_signalPipe[0], &c, 1) != 1)
            return;
        if (int(c) == SIGUSR2) {
            sim.recycleTransceiverPower();
            QTextStream(stderr) << "orbix-sim: the Serial Transceiver's power was recycled" << Qt::endl;
            return;
        }
        if (!summaryPath.isEmpty() && !writeSummary(sim, summaryPath))
            QTextStream(stderr) << "orbix-sim: cannot write " << summaryPath << Qt::endl;
        if (int(c) != SIGUSR1)
            app.quit();
    });
    // The handlers are installed only after the notifier exists, so no byte is written before
    // something is ready to read it. Until then these signals keep their default action, which
    // ends the process. SA_RESTART resumes system calls the signal interrupted.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
        ::sigaction(s, &action, nullptr);

    // The first line of output is the device to open; scripts read it.
    std::printf("%s\n", qPrintable(link.slavePath()));
    // When stdout is a pipe it is block-buffered, so the path is flushed at once for a script
    // waiting on that first line.
    std::fflush(stdout);
    // Status goes to stderr, which keeps stdout down to the one device-path line scripts depend
    // on.
    QTextStream(stderr) << "orbix-sim: scenario \"" << scenario->name << "\" on " << link.slavePath()
                        << (linkPath.isEmpty() ? QString() : QStringLiteral(" (link %1)").arg(linkPath))
                        << "; SIGUSR2 recycles the Serial Transceiver's power; SIGINT or SIGTERM ends it" << Qt::endl;
    // The hint names the symbolic link when there is one, since that path outlives a restart
    // better than the slave's.
    if (scenario->farSide == FarSide::UsbLumen3)
        // A pseudo-terminal has no USB identity: the window is told which one it stands for.
        QTextStream(stderr) << "orbix-sim: a Lumen III USB port; the window finds it with --com 4="
                            << (linkPath.isEmpty() ? link.slavePath() : linkPath) << "@1209:4F58" << Qt::endl;

    // Runs until a quit from the signal handler, which comes only for SIGINT or SIGTERM.
    const int rc = app.exec();
    // Removes the link made at start-up and then returns the event loop's exit code.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return rc;
}
