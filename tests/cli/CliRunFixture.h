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

    QTemporaryDir data, designs;
    RecordingConsole console;
    QtHost host;
    FixedPorts ports;
    cli::CliEnvironment env;
};

} // namespace orbix::test
