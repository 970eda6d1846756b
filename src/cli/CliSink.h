#pragma once

#include "cli/CliOptions.h"
#include "log/LogFiles.h"
#include "log/MessageList.h"
#include "log/MessageLogSink.h"
#include "platform/ReportSink.h"

#include <functional>

namespace orbix {
class Host;
}

namespace orbix::cli {

class IConsole;

// The progress bar's line: phase, frames, bytes per second and the time left, e.g.
// "Phase 3  frames 12/40  [#####.....]  5.6 kB/s  0:07 left". Before a rate is known the last
// two are left out.
QString ProgressLine(int phase, int totalDone, int totalMax, double bytesPerSecond, double secondsLeft, int width = 20);

// The progress line for a log without a terminal, one per tenth of the transfer, e.g.
// "Phase 3: 40 %, 26.2 kB/s, 3 s left". Before a rate is known, and at the end, the rate or the
// time left are left out.
QString ProgressStepLine(int phase, int percent, double bytesPerSecond, double secondsLeft);

// orbix-cli's reporting: the window's message list and logs (the same "DLog.wri" and error log,
// with "User Message: " lines while a download runs), every message line printed as it is added
// (stdout; stderr when stdout is kept for the JSON object; -q: only the error lines; nothing
// after a cancel), the log lines on stderr with -v, and progress on stderr: a bar on a terminal,
// else a line for every 10 % of the transfer.
class CliSink : public IReportSink {
public:
    // While the Remote Downloader's pipe stands, every message shown also goes to the partner
    // (the window's hook, on this run's message list); an empty function stops it.
    void setRemoteMessageForwarder(std::function<void(const QString &)> forward)
    {
        m_sink.setRemoteMessageForwarder(std::move(forward));
    }
    CliSink(IConsole &console, LogFiles &logs, Host &host);

    void setLevel(OutputLevel level) { m_level = level; }
    OutputLevel level() const { return m_level; }
    // stdout holds only the JSON object: message lines go to stderr.
    void setJson(bool json) { m_json = json; }
    // Words of the program's own that orbix-cli says otherwise (the advice to open a dialog of
    // the window names the command that does the same).
    void setRewording(std::function<QString(const QString &)> reword) { m_reword = std::move(reword); }
    // Prints one message line as addMessage does, without the message list and the log.
    void show(const QString &line);
    // From now on no message line is printed (the download was stopped or cancelled; its lines
    // still go to the log).
    void mute() { m_muted = true; }

    void addMessage(const QString &text) override;
    void removeMessage() override;
    void addLog(const QString &text) override;
    void updatePhase(int phase, int frame) override;
    void updateProgress(int frameValue, int frameMax, int totalValue, int totalMax) override;
    void addRawLog(const QString &text) override;
    void addErrorLog(const QString &text) override;
    void clearMessages() override;

    void setDownloadRunning(bool running);
    // Bytes written to the port so far, for the rate.
    void setBytesSent(std::function<qint64()> bytes) { m_bytesSent = std::move(bytes); }
    // Called whenever the transfer moves on.
    void setOnProgress(std::function<void()> fn) { m_onProgress = std::move(fn); }

    const MessageList &messages() const { return m_list; }

private:
    void drawProgress(bool force);
    void logLine(const QString &text, bool raw);

    IConsole &m_console;
    LogFiles &m_logs;
    Host &m_host;
    OutputLevel m_level = OutputLevel::Normal;
    bool m_json = false;
    bool m_muted = false;
    std::function<QString(const QString &)> m_reword;
    int m_tenthsShown = 0;
    MessageList m_list;
    MessageLogSink m_sink;
    std::function<qint64()> m_bytesSent;
    std::function<void()> m_onProgress;
    int m_phase = 0;
    int m_totalDone = 0;
    int m_totalMax = 0;
    double m_startSeconds = -1;
    qint64 m_startBytes = 0;
    double m_lastDraw = -1;
};

} // namespace orbix::cli
