#pragma once

// The built orbix-cli run as a user or a production script runs it: no terminal, no input, a
// data folder and a home of the test's own.

#include "support/CliLog.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace orbix::test {

struct CliRun {
    int exitCode = -1; // -1: it did not end normally
    QStringList out;
    QStringList err;
};

// Starts program (orbix-cli) with the data folder APPDATALOCAL names and the home USERPROFILE
// names, and closes its input.
inline void StartCli(QProcess &p, const QString &program, const QStringList &arguments, const QString &dataFolder,
                     const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATALOCAL"), dataFolder);
    env.insert(QStringLiteral("USERPROFILE"), home);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
}

// Waits for the run to end and takes what it printed; out holds the lines read before.
inline CliRun FinishCli(QProcess &p, QStringList out = {}, int milliseconds = 120000)
{
    EXPECT_TRUE(p.waitForFinished(milliseconds));
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = out + SplitLines(QString::fromLocal8Bit(p.readAllStandardOutput()), QStringLiteral("\n"));
    r.err = SplitLines(QString::fromLocal8Bit(p.readAllStandardError()), QStringLiteral("\n"));
    return r;
}

} // namespace orbix::test
