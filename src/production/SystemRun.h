#pragma once

#include "engine/CancelState.h"
#include "engine/DownloadRun.h"
#include "production/SystemPlan.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbix {

class DownloadSession;
class FileSelection;
class ISerialDevice;
class NodeOSStore;
class ORBXComms;
struct DownloadSettings;

// How one node of a system run ended.
enum class NodeResult { Done, AlreadyUpToDate, Failed, Cancelled, NotFound, Skipped };
// "done", "already-up-to-date", "failed", "cancelled", "not-found", "skipped".
QString NodeResultWord(NodeResult result);
// "done", "already up to date", "failed", "cancelled", "not found", "skipped".
QString NodeResultText(NodeResult result);

struct NodeRunOutcome {
    PlanStep step;
    NodeResult result = NodeResult::Skipped;
    QString after;        // what the node runs afterwards, in the words of PlanStep::before()
    double seconds = 0.0; // of its download
    QString reason;       // one line: why it failed, was cancelled or skipped
    // The node's download, when one ran (or its file could not be selected: outcome FileRefused).
    std::optional<DownloadResult> download;
};

// What the front end gives a system run: everything its Download button gives one download.
struct SystemRunSetup {
    DownloadRunEnvironment environment; // host, prompts, sink, log, node settings, captions
    NodeOSStore *store = nullptr;
    DownloadSettings *settings = nullptr;
    std::function<void()> saveSettings; // when each download begins; empty: nothing is saved
    int portType = 0;
    int comPort = 1;
    // A serial-port control for the look and for each download (each opens and closes the port).
    std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice;
    bool forceFullDownload = false;
    // Without it the run stops at the first node that does not end done or up to date.
    bool keepGoing = false;
    // The message layer of the look or of a download came (or went: null).
    std::function<void(ORBXComms *)> commsChanged;
    // The front end's word on a download that ended at a person's "no" (orbix-cli: --no or an
    // answer typed); such a node counts as cancelled. Empty: only Esc cancels.
    std::function<bool(const DownloadResult &)> declinedByUser;
};

// What a front end hears while a system runs.
class ISystemRunListener {
public:
    virtual ~ISystemRunListener() = default;
    // index counts the plan's steps from 0.
    virtual void nodeBegins(int index, const PlanStep &step) {}
    // The running download's phase and share of its frames sent (0..100).
    virtual void nodeProgress(int index, int phase, int percent) {}
    virtual void nodeEnds(int index, const NodeRunOutcome &outcome) {}
};

// Programs the nodes of one system: looks at the network once, then downloads each Design of the
// plan as the Download button downloads one file (the same DownloadRun, with every check,
// question and log line), in the plan's order, and says per node what happened.
class SystemRun {
public:
    explicit SystemRun(SystemRunSetup setup);
    ~SystemRun();
    SystemRun(const SystemRun &) = delete;
    SystemRun &operator=(const SystemRun &) = delete;

    // The look at the network for these Designs; the port is opened for it and closed again.
    SystemSurvey look(const SystemDesignSet &designs);
    // Runs the plan's steps in order; one outcome per step, in the plan's order.
    std::vector<NodeRunOutcome> run(const std::vector<PlanStep> &plan, ISystemRunListener *listener = nullptr);

    // Esc: during the look or a node's download as in the window (twice cancels until the node
    // has taken its download); a cancel skips every node after it.
    void Escape();
    // The command "cancel": the look or the running node's download as Esc twice would; true
    // when it cancelled (not once the node has taken its download).
    bool Cancel();
    // Ends every wait of the look or the running download even while the node is programmed;
    // no further node begins. `note` goes to the log.
    void Abort(const QString &note = {});
    // No further node begins; the running download goes on to its end.
    void stop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }
    // The download of the running node (null between nodes) and its cancel state.
    DownloadRun *download() const { return m_download && m_download->running() ? m_download.get() : nullptr; }
    int cancelState() const;
    bool looking() const { return m_looking; }

private:
    class Tap;
    NodeRunOutcome runStep(int index, const PlanStep &step, ISystemRunListener *listener);
    void lookAt(ORBXComms &comms, const SystemDesignSet &designs, SystemSurvey &survey);
    // The cancel of the look or of the running node's download; null between them.
    CancelState *currentCancel() const;

    SystemRunSetup m_setup;
    std::unique_ptr<Tap> m_tap;
    std::unique_ptr<DownloadRun> m_download;
    bool m_stopRequested = false;
    bool m_looking = false;
    DownloadSession *m_lookSession = nullptr;
};

// The first sentence (or line) of a failure's explanation, else the message that ended it.
QString OneLineReason(const QString &explanation, const QString &lastMessage);

} // namespace orbix
