#pragma once

#include "log/LogFiles.h"
#include "log/MessageList.h"
#include "platform/ReportSink.h"

#include <QObject>

#include <functional>

namespace orbix {

// What the two progress bars and their labels show.
struct ProgressDisplay {
    QString frameLabel;    // lblFrame: "Phase N, Frame M"
    QString downloadLabel; // lblDownload: "Total Download Progress" or empty
    int frameValue = 0;
    int frameMaximum = 100;
    int totalValue = 0;
    int totalMaximum = 100;

    bool operator==(const ProgressDisplay &) const = default;
};

// The main window's side of reporting, without widgets: messages go to the message list (and,
// during a download, to the log as "User Message: "), log lines to the download log, error
// lines to the error log, and progress into a state the window shows.
class MessageLogSink : public QObject, public IReportSink {
    Q_OBJECT
public:
    MessageLogSink(MessageList &list, LogFiles &logFiles, QObject *parent = nullptr);

    // The five download events.
    void addMessage(const QString &text) override;
    void removeMessage() override;
    void addLog(const QString &text) override;
    void updatePhase(int phase, int frame) override;
    void updateProgress(int frameValue, int frameMax, int totalValue, int totalMax) override;

    void addRawLog(const QString &text) override;
    void addErrorLog(const QString &text) override;
    // Empties the message list and resets the progress display.
    void clearMessages() override;

    // Empties both labels and puts both bars to their minimum.
    void resetProgress();
    const ProgressDisplay &progress() const { return m_progress; }

    // While a download runs, messages are also written to the log and Page Up/Down move the
    // list's selection.
    void setDownloadRunning(bool running) { m_downloadRunning = running; }
    bool downloadRunning() const { return m_downloadRunning; }
    void pageUp();
    void pageDown();

    // Set while the Remote Downloader is the transport: every message shown during a download
    // is passed on so the remote user sees it too. Empty otherwise.
    void setRemoteMessageForwarder(std::function<void(const QString &)> forward) { m_forward = std::move(forward); }

    MessageList &messageList() { return m_list; }
    LogFiles &logFiles() { return m_log; }

signals:
    void progressChanged();

private:
    MessageList &m_list;
    LogFiles &m_log;
    ProgressDisplay m_progress;
    bool m_downloadRunning = false;
    std::function<void(const QString &)> m_forward;
};

} // namespace orbix
