#pragma once

// A system run in this process, as the window's Download System runs one: the sample files, a
// folder of one system's Designs, the simulated network on a virtual clock, and the run's
// look, plan and outcomes.

#include "production/SystemDesigns.h"
#include "production/SystemPlan.h"
#include "production/SystemRun.h"
#include "support/RunBench.h"

#include <QDir>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace orbix::test {

// What a front end hears, kept for the test; `onBegin` acts when a node's download begins.
struct RecordingListener : ISystemRunListener {
    void nodeBegins(int index, const PlanStep &step) override
    {
        begun.push_back(step.node());
        if (onBegin)
            onBegin(index, step);
    }
    void nodeProgress(int, int phase, int percent) override { progress.push_back({phase, percent}); }
    void nodeEnds(int, const NodeRunOutcome &o) override { ended.push_back(o.step.node()); }

    std::vector<int> begun, ended;
    std::vector<std::pair<int, int>> progress;
    std::function<void(int, const PlanStep &)> onBegin;
};

struct SystemRunRecord {
    SystemDesignSet designs;
    SystemSurvey survey;
    std::vector<PlanStep> plan;
    std::vector<NodeRunOutcome> outcomes;

    std::vector<int> order() const
    {
        std::vector<int> nodes;
        for (const PlanStep &s : plan)
            nodes.push_back(s.node());
        return nodes;
    }
    std::map<int, NodeResult> results() const
    {
        std::map<int, NodeResult> r;
        for (const NodeRunOutcome &o : outcomes)
            r[o.step.node()] = o.result;
        return r;
    }
    const NodeRunOutcome &of(int node) const
    {
        for (const NodeRunOutcome &o : outcomes)
            if (o.step.node() == node)
                return o;
        static const NodeRunOutcome none;
        ADD_FAILURE() << "no outcome for node " << node;
        return none;
    }
};

class SystemBench : public RunBench {
public:
    // A sample file's spec, by its name in the sample set.
    static mkfile::Spec sample(const char *name)
    {
        for (const mkfile::SampleFile &f : mkfile::Samples())
            if (f.name == QLatin1String(name))
                return f.spec;
        ADD_FAILURE() << "no sample " << name;
        return {};
    }
    // A Design of the sample set written under another name (and, with node > 0, compiled
    // for that node).
    static mkfile::Spec renumbered(const char *name, int node)
    {
        mkfile::Spec s = sample(name);
        s.nodeNumber = node;
        return s;
    }

    // Writes the files into a folder of the design folder and returns the folder.
    QString writeFolder(const QString &folder, const std::vector<std::pair<QString, mkfile::Spec>> &files)
    {
        const QString path = QDir(designs.path()).filePath(folder);
        QDir().mkpath(path);
        for (const auto &[name, spec] : files) {
            QString error;
            EXPECT_TRUE(mkfile::Write(QDir(path).filePath(name), spec, &error)) << error.toStdString();
        }
        return path;
    }

    // The demo's system: Designs for nodes 1, 2, 3 and 5 (the Lumen III of Cab_Node 5.bin).
    QString demoFolder()
    {
        return writeFolder(QStringLiteral("Demo"), {{QStringLiteral("Demo_Node 1.bin"), sample("Demo_Node 1.bin")},
                                                    {QStringLiteral("Demo_Node 2.bin"), sample("Demo_Node 2.bin")},
                                                    {QStringLiteral("Demo_Node 3.bin"), sample("Demo_Node 3.bin")},
                                                    {QStringLiteral("Demo_Node 5.bin"), sample("Cab_Node 5.bin")}});
    }

    SystemRunSetup setup(bool keepGoing = false)
    {
        SystemRunSetup s;
        s.environment.host = &host;
        s.environment.prompts = &prompts;
        s.environment.sink = runSink;
        s.environment.logPath = logPath;
        s.environment.installNodeSettings =
            NodeSettingsInstaller(QDir(data.path()).filePath(QStringLiteral("Node Default Settings.res")));
        s.environment.clock = [] { return now(); };
        s.store = store.get();
        s.settings = &settings;
        s.portType = 0;
        s.comPort = 1;
        // Each download opens a serial control of its own on the one simulated line.
        s.makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
            auto d = std::make_unique<VirtualSerialDevice>(host);
            simulator->attach(*d);
            return d;
        };
        s.keepGoing = keepGoing;
        s.commsChanged = [this](ORBXComms *comms) { windowSink.setDownloadRunning(comms != nullptr); };
        return s;
    }

    // Looks, plans and (unless lookOnly) runs, as the window's Download System does.
    SystemRunRecord runSystem(const QStringList &paths, bool keepGoing = false, bool lookOnly = false,
                              ISystemRunListener *listener = nullptr)
    {
        SystemRunRecord r;
        r.designs = CollectSystemDesigns(paths, QString(), &store->types(), *runSink);
        EXPECT_TRUE(r.designs.ok()) << r.designs.refusal.toStdString();
        system = std::make_unique<SystemRun>(setup(keepGoing));
        r.survey = system->look(r.designs);
        r.plan = OrderSystemPlan(r.designs, r.survey);
        if (!lookOnly && r.survey.outcome == SystemSurvey::Looked)
            r.outcomes = system->run(r.plan, listener);
        host.advance(2.0); // the last node finishes programming and restarts
        return r;
    }

    // The memory image a node of the simulated network holds for phase 3, region 0.
    QByteArray imageOf(int node) const
    {
        const sim::NodeState *n = simulator->nodeByNumber(node);
        if (!n)
            return {};
        const auto it = n->images.find(QStringLiteral("3.0"));
        return it == n->images.end() ? QByteArray() : it->second;
    }

    std::unique_ptr<SystemRun> system;
};

} // namespace orbix::test
