#pragma once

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

// orbix-cli's reporting: the window's message list and logs (the same "DLog.wri" and error log,
// with "User Message: " lines while a download runs), every message line printed on stdout as it
// is added, and on a terminal a progress bar on stderr.
class CliSink : public IReportSink {
public:
    CliSink(IConsole &console, LogFiles &logs, Host &host);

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

    IConsole &m_console;
    Host &m_host;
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
