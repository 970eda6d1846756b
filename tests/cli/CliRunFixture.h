#pragma once

// orbix-cli run in this process: the sample files, a data folder, a console that keeps what is
// printed, and the host its waits run on (the real event loop; a test may hand env a virtual
// host instead).

#include "MkFile.h"
#include "RecordingConsole.h"
#include "cli/CliCommands.h"
#include "platform/QtHost.h"
#include "support/CliLog.h"
#include "support/QtTestMain.h"
#include "transports/SerialPortSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbix::test {

class FixedPorts : public ISerialPortSource {
public:
    QList<SerialPortEntry> ports() const override { return entries; }
    QList<SerialPortEntry> entries;
};

class CliRunTest : public ::testing::Test {
protected:
    CliRunTest()
    {
        ensureQtApp();
        QString error;
        EXPECT_TRUE(mkfile::WriteSamples(designs.path(), nullptr, &error)) << error.toStdString();
        env.console = &console;
        env.host = &host;
        env.dataFolder = data.path();
        env.designFolder = designs.path();
        env.portSource = &ports;
    }

    int run(const QStringList &arguments) { return cli::RunCli(arguments, env); }
    QString design(const char *name) const { return QDir(designs.path()).filePath(QString::fromLatin1(name)); }
    // The log's lines that hold something.
    QStringList logLines() const
    {
        QStringList lines = LogFileLines(QDir(data.path()).filePath(QStringLiteral("DLog.wri")));
        lines.removeAll(QString());
        return lines;
    }

    // The log's path as orbix-cli names it.
    QString logPath() const { return QDir::toNativeSeparators(QDir(data.path()).filePath(QStringLiteral("DLog.wri"))); }
    // The line was printed, on stdout or stderr.
    bool printed(const QString &line) const
    {
        return console.stdoutLines.contains(line) || console.stderrLines.contains(line);
    }
    // The lines without those expected, which must be there in that order (each a failure when
    // not).
    static QStringList takeInOrder(QStringList lines, const QStringList &expected)
    {
        qsizetype from = 0;
        for (const QString &line : expected) {
            const qsizetype at = lines.indexOf(line, from);
            EXPECT_GE(at, 0) << "not printed, or out of order: " << line.toStdString() << "\n"
                             << lines.join('\n').toStdString();
            if (at < 0)
                continue;
            lines.removeAt(at);
            from = at;
        }
        return lines;
    }

    QTemporaryDir data, designs;
    RecordingConsole console;
    QtHost host;
    FixedPorts ports;
    cli::CliEnvironment env;
};

} // namespace orbix::test
