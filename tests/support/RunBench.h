#pragma once

// Only test areas that link orbixsim and orbixmkfile include this header.

#include "MkFile.h"
#include "engine/DownloadRun.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "log/LogFiles.h"
#include "log/MessageList.h"
#include "log/MessageLogSink.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/CliLog.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"
#include "support/TapSink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbix::test {

// The window's side of whole downloads in this process, as Download pressed in the window runs
// them: the sample files in a design folder, a data folder with "DLog.wri", the message list,
// the Node OS store and the file selection, the settings, and the simulated network on a
// virtual serial line on a virtual clock. Each download gets a DownloadRun of its own.
class RunBench {
public:
    // The computer's date and time in every log line and on every clock a download sets.
    static QDateTime now() { return QDateTime(QDate(2024, 3, 15), QTime(14, 3, 7)); }

    RunBench()
        : logPath(QDir(data.path()).filePath(QStringLiteral("DLog.wri"))),
          logs(logPath, QDir(data.path()).filePath(QStringLiteral("Downloader Error Log.wri")), [] { return now(); }),
          windowSink(list, logs), sink(windowSink), device(host)
    {
        ensureQtApp();
        QString error;
        EXPECT_TRUE(mkfile::WriteSamples(designs.path(), nullptr, &error)) << error.toStdString();
        NodeOSStoreConfig config;
        config.dataFolder = data.path();
        config.defaultDesignFolder = designs.path();
        config.startDesignFolder = designs.path();
        store = std::make_unique<NodeOSStore>(prompts, config);
        store->load();
        settings.baudRateOption = 2;
        settings.bufferSize = 7;
        // The Lumen III's clock is set without a question, except where a test asks for one.
        settings.nodeDefaultOptions = {DownloadSettings::OptionYes, 0, 0, 0};
    }
    virtual ~RunBench() = default;

    QString design(const char *name) const { return QDir(designs.path()).filePath(QString::fromLatin1(name)); }

    // The File button: the file is selected, and its time taken as the selection's.
    void select(const char *name)
    {
        if (!selection)
            selection = std::make_unique<FileSelection>(*store, prompts, *runSink);
        ASSERT_TRUE(selection->selectFile(design(name), KindNone));
        selectedAt = QFileInfo(design(name)).lastModified();
    }

    // A Design for node 5 (Lumen III) whose one region holds nothing: a node that has it already
    // answers that there is nothing to send.
    void selectEmptyDesign()
    {
        mkfile::Spec spec;
        spec.kind = mkfile::Kind::Design;
        spec.nodeNumber = 5;
        spec.nodeType = 7;
        spec.minOSMajor = 4;
        spec.fullOSMajor = 4;
        spec.fullOSMinor = 3;
        spec.regions = {mkfile::Region::inPhase(3, 0, 0)};
        QString error;
        ASSERT_TRUE(mkfile::Write(design("Empty_Node 5.bin"), spec, &error)) << error.toStdString();
        select("Empty_Node 5.bin");
    }

    void simulate(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        simulator->attach(device);
    }
    void simulate(const char *builtin) { simulate(*sim::builtinScenario(QString::fromLatin1(builtin))); }

    // Download pressed, with the selected file, to that node through COM1.
    DownloadResult download(int target = 5, int portType = 0)
    {
        DownloadRunEnvironment env;
        env.host = &host;
        env.prompts = &prompts;
        env.sink = runSink;
        env.logPath = logPath;
        env.installNodeSettings =
            NodeSettingsInstaller(QDir(data.path()).filePath(QStringLiteral("Node Default Settings.res")));
        env.clock = [] { return now(); };
        env.supportAddress = QStringLiteral("www.support.example");
        env.makeTransports = makeTransports;
        env.makeSerialDevice = makeSerialDevice;
        run = std::make_unique<DownloadRun>(env);
        DownloadRequest r;
        r.selection = selection.get();
        r.selectedModified = selectedAt;
        r.store = store.get();
        r.settings = &settings;
        r.saveSettings = [this] { ++saves; };
        r.portType = portType;
        r.comPort = 1;
        r.targetNode = target;
        r.serialControl = &device;
        r.commsChanged = [this](ORBXComms *comms) {
            commsNotices.push_back(comms != nullptr);
            windowSink.setDownloadRunning(comms != nullptr);
        };
        if (adjust) {
            adjust(env, r);
            run = std::make_unique<DownloadRun>(env);
        }
        return run->run(r);
    }

    QStringList logLines() const { return LogFileLines(logPath); }

    QTemporaryDir data, designs;
    QString logPath;
    LogFiles logs;
    MessageList list;
    MessageLogSink windowSink; // the message list and "DLog.wri", as the window has them
    TapSink sink;              // over windowSink
    // Where the downloads and the selection report: sink, unless a test sets its own before the
    // first select().
    IReportSink *runSink = &sink;
    ScriptedPrompts prompts;
    std::unique_ptr<NodeOSStore> store;
    std::unique_ptr<FileSelection> selection;
    DownloadSettings settings;
    QDateTime selectedAt;
    VirtualHost host;
    VirtualSerialDevice device;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<DownloadRun> run;
    // The transports beyond the COM port, and the serial controls they make; empty: the build's.
    TransportSetFactory makeTransports;
    std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice;
    // Changes a download's environment and request before it runs (empty: none).
    std::function<void(DownloadRunEnvironment &, DownloadRequest &)> adjust;
    int saves = 0;                  // settings saved when a download began
    std::vector<bool> commsNotices; // the message layer came (true) and went (false)
};

} // namespace orbix::test
