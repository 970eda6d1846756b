#pragma once

// The built orbix-cli run as a user or a production script runs it: no terminal, no input, a
// data folder and a home of the test's own. Only test areas that link orbixmkfile include it.

#include "MkFile.h"
#include "support/CliLog.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// What orbix-cli finds on a user's computer: a home whose default design folder holds the sample
// files, and a data folder of its own.
struct CliHome {
    CliHome()
    {
        ensureQtApp();
        home = dir.filePath(QStringLiteral("home"));
        designs = QDir(home).filePath(QStringLiteral("My Documents/ORBIX"));
        data = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(designs);
        QString error;
        EXPECT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
    }

    QString design(const char *name) const { return QDir(designs).filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QString home, designs, data;
};

} // namespace orbix::test
