#pragma once

// Runs part of a test as an ordinary user. File permissions do not bind the superuser, and the
// test suite often runs as root (in CI, in containers): a check that needs a file or folder the
// user may not read or write runs in a child process that gives up root first.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace orbix::test {

// The user and group "nobody" of Linux systems.
inline constexpr uid_t OrdinaryUserId = 65534;
inline constexpr gid_t OrdinaryGroupId = 65534;

inline bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

// Hands a folder and everything in it to the ordinary user, so that a check run through
// RunAsOrdinaryUser owns it as a user owns the application data folder. Nothing to do when the
// tests do not run as root: the folder already belongs to the user who runs them.
inline bool GiveToOrdinaryUser(const QString &folder)
{
    if (!RunningAsRoot())
        return true;
    bool ok = ::chown(QFile::encodeName(folder).constData(), OrdinaryUserId, OrdinaryGroupId) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), OrdinaryUserId, OrdinaryGroupId) == 0 && ok;
    return ok;
}

// Runs check in a child process, as the ordinary user when the tests run as root, and returns
// the text it produced; nothing when the child could not give up root or did not end normally.
// The child must not use gtest's assertions: it reports only through the text it returns.
inline std::optional<QByteArray> RunAsOrdinaryUser(const std::function<QByteArray()> &check)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (RunningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGroupId) != 0 || ::setuid(OrdinaryUserId) != 0))
            ::_exit(2);
        const QByteArray out = check();
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipeFds[1], out.constData() + done, std::size_t(out.size() - done));
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0); // no test framework or static destructors run in the child
    }
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

} // namespace orbix::test
