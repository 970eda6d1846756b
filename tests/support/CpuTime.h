#pragma once
// CPU time for the benchmarks and for the tests that watch for busy waiting: this process's own,
// and another process's read from /proc (the window, orbix-cli and the simulator run as programs
// of their own).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <ctime>
#include <unistd.h>

namespace orbix::test {

// This process's CPU seconds so far, all its threads.
inline double OwnCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of a process, all its threads: the nanoseconds each thread ran, from
// /proc/PID/task/*/schedstat; where the kernel keeps no schedstat, user plus system time
// from /proc/PID/stat (in clock ticks, 10 ms each). -1 when neither can be read.
inline double CpuSecondsOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    const QStringList tasks = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    double ns = 0;
    bool all = !tasks.isEmpty();
    for (const QString &task : tasks) {
        QFile f(proc + QStringLiteral("/task/") + task + QStringLiteral("/schedstat"));
        bool ok = f.open(QIODevice::ReadOnly);
        if (ok)
            ns += f.readAll().split(' ').value(0).toDouble(&ok);
        all = all && ok;
    }
    if (all)
        return ns / 1e9;

    QFile stat(proc + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks; the fields counted here follow it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace orbix::test
