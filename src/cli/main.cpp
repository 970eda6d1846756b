// orbix-cli: the ORBIX Downloader without its window, for production lines, scripts and CI.
#include "cli/CliCommands.h"
#include "cli/Console.h"
#include "platform/QtHost.h"

#include "buildconfig.h"

#include <QCoreApplication>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

int g_interruptPipe[2] = {-1, -1};

#ifdef Q_OS_UNIX
// A signal only writes a byte: the download reads it in its event loop, where cancelling is
// safe. Ctrl-C writes its own byte; a request to end (SIGTERM from a service manager or kill,
// SIGHUP from a closed terminal) writes another, so that it is never taken for a second Ctrl-C.
void onInterrupt(int signal)
{
    const char c = signal == SIGINT ? orbix::cli::InterruptByte : orbix::cli::TerminateByte;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &c, 1);
}

bool catchInterrupts()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_interruptPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbix-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORBIX_VERSION_TEXT));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    orbix::cli::CliEnvironment env;
#ifdef Q_OS_UNIX
    // Downloads and an invalidation are cancelled with Ctrl-C, serving withdraws access with it;
    // anything else simply ends.
    static const QStringList cancellable = {QStringLiteral("download"), QStringLiteral("invalidate"),
                                            QStringLiteral("download-system"), QStringLiteral("station"),
                                            QStringLiteral("serve")};
    if (!arguments.isEmpty() && cancellable.contains(arguments.first()) && catchInterrupts())
        env.interruptFd = g_interruptPipe[0];
#endif
    orbix::cli::StdConsole console(env.interruptFd);
    orbix::QtHost host;
    env.console = &console;
    env.host = &host;
    env.versionComments = QStringLiteral(ORBIX_VERSION_COMMENTS);
    return orbix::cli::RunCli(arguments, env);
}
