// orbix-relay: the Remote Server of the Remote Downloader network on real sockets.
#include "orbixrelay/LogonTable.h"
#include "orbixrelay/RelayCommandLine.h"
#include "orbixrelay/RelayServer.h"
#include "platform/HandlerGuard.h"
#include "platform/ProgramVersion.h"
#include "platform/QtHost.h"
#include "platform/QtStreamSocket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace orbix;
using namespace orbix::relay;

namespace {

// Both ends of the socket pair made in main; onSignal writes to index 1, the notifier reads index
// 0. They stay -1 until socketpair fills them, which happens before any handler is installed.
int g_signalPipe[2] = {-1, -1};

// Runs inside the signal handler, so it does one write() of a single byte and nothing else. The
// result is ignored because a failed write cannot be reported from a handler.
void onSignal(int number)
{
    const char c = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Setup errors exit with 2; callers pass 1 where the failure is not in the arguments, such as a
// port that cannot be listened on.
int fail(const QString &text, int code = 2)
{
    QTextStream(stderr) << "orbix-relay: " << text << Qt::endl;
    return code;
}

// A file lines are appended to, each behind its UTC time.
std::function<void(const QString &)> LineFile(const QString &path, QString *error)
{
    // Held by a shared_ptr so that the returned function owns the file and keeps it open for as
    // long as the relay keeps a copy of it.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
        // An empty function tells the caller that the file could not be opened; main tests it with
        // !log.
        return {};
    }
    return [file](const QString &line) {
        // Each line becomes "<UTC time with milliseconds> <text>". It is flushed at once so the
        // file stays current even if the process is killed.
        file->write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + line.toUtf8() + '\n');
        file->flush();
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbix-relay"));
    const ParsedRelayArguments parsed = ParseRelayArguments(app.arguments().mid(1));
    if (!parsed.setup)
        return fail(parsed.error + QStringLiteral(" (--help lists the options)"));
    const RelaySetup &setup = *parsed.setup;
    if (setup.help) {
        QTextStream(stdout) << RelayUsage();
        return 0;
    }
    if (setup.version) {
        QTextStream(stdout) << ProgramVersionText(QStringLiteral("orbix-relay"));
        return 0;
    }
    for (const QString &w : parsed.warnings)
        QTextStream(stderr) << w << Qt::endl;

    // Without --logons the open table stays in place; the start-up message then says every logon
    // is accepted.
    LogonTable logons = LogonTable::Open();
    if (!setup.logonsFile.isEmpty()) {
        QFile file(setup.logonsFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("cannot read %1: %2").arg(setup.logonsFile, file.errorString()));
        QString error;
        const std::optional<LogonTable> table = LogonTable::Parse(QString::fromUtf8(file.readAll()), &error);
        if (!table)
            return fail(QStringLiteral("%1: %2").arg(setup.logonsFile, error));
        logons = *table;
    }

    QtStreamListener listener;
    if (!setup.tlsCertificate.isEmpty()) {
        QString error;
        // TLS has to be configured before listen() so that connections accepted later use it.
        if (!listener.useTls(setup.tlsCertificate, setup.tlsKey, &error))
            return fail(error);
    }
    if (!listener.listen(setup.address, setup.port))
        return fail(QStringLiteral("cannot listen on %1:%2").arg(setup.address).arg(setup.port), 1);

    QtHost host;
    RelayOptions options;
    options.publishAddresses = setup.publishAddresses;
    options.maxClients = setup.maxClients;
    RelayServer relay(host, logons, options);
    HandlerErrorReport report(nullptr, nullptr);
    QString error;
    if (!setup.logFile.isEmpty()) {
        auto log = LineFile(setup.logFile, &error);
        if (!log)
            return fail(error);
        relay.setLog(log);
    }
    if (!setup.transcriptFile.isEmpty()) {
        auto transcript = LineFile(setup.transcriptFile, &error);
        if (!transcript)
            return fail(error);
        relay.setTranscript(transcript);
    }

    // Signals arrive through a socket pair so that they are handled in the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    // The lambda reads the byte and quits the event loop. app.exec() then returns normally, so the
    // listener, the relay and the log files are destroyed in order.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(g_signalPipe[0], &c, 1) == 1)
            app.quit();
    });
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR. SIGPIPE is ignored so that writing to a closed peer socket returns an error instead
    // of ending the process.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM})
        ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    relay.serve(&listener);
    // Port 0 lets the system pick a free port, and listener.port() reports the one chosen.
    if (setup.port == 0) {
        // The first line of output is the port chosen; scripts read it.
        std::printf("%u\n", unsigned(listener.port()));
        std::fflush(stdout);
    }
    // Goes to stderr so that, with port 0, the port number stays the first line on stdout.
    QTextStream(stderr) << "orbix-relay: listening on " << setup.address << ':' << listener.port()
                        << (setup.tlsCertificate.isEmpty() ? " (plain TCP)" : " (TLS)")
                        << (setup.logonsFile.isEmpty() ? "; every logon is accepted" : "")
                        << "; SIGINT or SIGTERM ends it" << Qt::endl;
    return app.exec();
}
