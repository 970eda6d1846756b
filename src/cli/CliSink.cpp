/*
 * A message sink for the command line. It forwards each call to an inner sink built over m_list
 * and the log files, and also prints. Messages go to stdout, or stderr in JSON mode; log lines go
 * to stderr only at the verbose level. Progress is a redrawn bar on a terminal, otherwise one line
 * per tenth. updateProgress marks where timing starts, so drawProgress measures rate and time left
 * from the start of the current transfer; setDownloadRunning(false) clears the bar and resets that
 * timing. After the cancel line, messages and progress are muted.
 */
#include "cli/CliSink.h"

#include "cli/Console.h"
#include "engine/CancelState.h"
#include "log/MessageKinds.h"
#include "platform/Host.h"

#include <algorithm>
#include <cmath>

namespace orbix::cli {

namespace {

// Example: 1534 gives "1.5 kB/s", while 999.6 stays below the threshold and rounds to "1000 B/s".
QString rateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1000.0)
        return QString::number(bytesPerSecond / 1000.0, 'f', 1) + QStringLiteral(" kB/s");
    return QString::number(std::lround(bytesPerSecond)) + QStringLiteral(" B/s");
}

// Negative values show as 0:00; 125.4 seconds gives "2:05".
QString durationText(double seconds)
{
    const long s = std::max(0L, std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Example: 30 of 120 frames at width 40 fills lround(30*40/120) = 10 marks and 30 dots. A totalMax
// of 0 is divided as 1 but shown as 0. Time left is added only together with a positive rate.
QString ProgressLine(int phase, int totalDone, int totalMax, double bytesPerSecond, double secondsLeft, int width)
{
    const int max = std::max(totalMax, 1);
    const int done = std::clamp(totalDone, 0, max);
    const int filled = int(std::lround(double(done) * width / max));
    QString line = QStringLiteral("Phase %1  frames %2/%3  [").arg(phase).arg(done).arg(totalMax) +
                   QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) + QLatin1Char(']');
    if (bytesPerSecond > 0) {
        line += QStringLiteral("  ") + rateText(bytesPerSecond);
        if (secondsLeft >= 0)
            line += QStringLiteral("  ") + durationText(secondsLeft) + QStringLiteral(" left");
    }
    return line;
}

QString ProgressStepLine(int phase, int percent, double bytesPerSecond, double secondsLeft)
{
    QString line = QStringLiteral("Phase %1: %2 %").arg(phase).arg(percent);
    if (bytesPerSecond > 0)
        line += QStringLiteral(", ") + rateText(bytesPerSecond);
    // Time left is dropped at 100 %. Example: "Phase 2: 40 %, 1.5 kB/s, 12 s left".
    if (secondsLeft >= 0 && percent < 100)
        line += QStringLiteral(", %1 s left").arg(std::lround(secondsLeft));
    return line;
}

CliSink::CliSink(IConsole &console, LogFiles &logs, Host &host)
    : m_console(console), m_logs(logs), m_host(host), m_sink(m_list, logs)
{
}

void CliSink::show(const QString &line)
{
    // At the quiet level only error messages pass. Rewording is applied after this filter.
    if (m_muted || (m_level == OutputLevel::Quiet && !IsErrorMessage(line)))
        return;
    const QString text = m_reword ? m_reword(line) : line;
    if (m_json)
        m_console.err(text);
    else
        m_console.out(text);
}

void CliSink::addMessage(const QString &text)
{
    // The inner sink always records the message, even when muted; the cancel line itself is still
    // shown before muting. The forced redraw that follows skips the 0.1 s limit.
    m_sink.addMessage(text);
    show(text);
    // The user's cancel is the last word: what the download does to wind down is in the log.
    if (text == QLatin1String(CancelState::CancelledLine))
        mute();
    drawProgress(true);
}

void CliSink::removeMessage()
{
    // The window replaces the line; here the new one is printed when it comes.
    m_sink.removeMessage();
}

void CliSink::logLine(const QString &text, bool raw)
{
    if (m_level != OutputLevel::Verbose)
        return;
    // As the log has it: timestamped unless written as it stands.
    if (raw || text.contains(QLatin1Char('\n')))
        m_console.err(text);
    else
        m_console.err(QLatin1Char('[') + m_logs.now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
                      text);
}

void CliSink::addLog(const QString &text)
{
    m_sink.addLog(text);
    logLine(text, false);
}

void CliSink::addRawLog(const QString &text)
{
    m_sink.addRawLog(text);
    logLine(text, true);
}

void CliSink::addErrorLog(const QString &text)
{
    // Error log lines are passed on but never printed here.
    m_sink.addErrorLog(text);
}

void CliSink::clearMessages()
{
    m_sink.clearMessages();
}

void CliSink::setDownloadRunning(bool running)
{
    m_sink.setDownloadRunning(running);
    // When a run ends, the bar is cleared. A zero total stops drawProgress, and the negative start
    // makes the next updateProgress begin new timing.
    if (!running) {
        if (m_console.showsProgress())
            m_console.progress(QString());
        m_totalMax = 0;
        m_startSeconds = -1;
    }
}

void CliSink::updatePhase(int phase, int frame)
{
    m_sink.updatePhase(phase, frame);
    m_phase = phase;
    drawProgress(false);
}

void CliSink::updateProgress(int frameValue, int frameMax, int totalValue, int totalMax)
{
    m_sink.updateProgress(frameValue, frameMax, totalValue, totalMax);
    // Timing restarts on the first progress of a run, or when the total falls back, as at the
    // start of another transfer. The count of tenths shown restarts with it.
    if (m_startSeconds < 0 || totalValue < m_totalDone) {
        m_startSeconds = m_host.steadySeconds();
        m_startBytes = m_bytesSent ? m_bytesSent() : 0;
        m_tenthsShown = 0;
    }
    const bool moved = totalValue != m_totalDone;
    m_totalDone = totalValue;
    m_totalMax = totalMax;
    // The callback runs only when the total actually changed.
    if (moved && m_onProgress)
        m_onProgress();
    drawProgress(false);
}

void CliSink::drawProgress(bool force)
{
    if (m_muted || m_level == OutputLevel::Quiet || m_totalMax <= 0)
        return;
    const double now = m_host.steadySeconds();
    const bool bar = m_console.showsProgress();
    // Without a terminal a line is written each time the transfer passes another tenth.
    const int tenths = int(qint64(std::clamp(m_totalDone, 0, m_totalMax)) * 10 / m_totalMax);
    // On a terminal, the bar is redrawn at most every 0.1 s, unless forced or the transfer has
    // finished. Without a terminal, a line is written only when a new tenth is reached.
    if (bar ? (!force && m_lastDraw >= 0 && now - m_lastDraw < 0.1 && m_totalDone < m_totalMax)
            : tenths <= m_tenthsShown)
        return;
    m_lastDraw = now;
    const double elapsed = now - m_startSeconds;
    double rate = 0, left = -1;
    // Rate and time left wait until 0.2 s has passed, so a tiny elapsed time cannot inflate them.
    // Time left scales the elapsed time: 10 s for 30 of 120 frames leaves 30 s.
    if (elapsed > 0.2) {
        if (m_bytesSent)
            rate = double(m_bytesSent() - m_startBytes) / elapsed;
        if (m_totalDone > 0)
            left = elapsed * double(m_totalMax - m_totalDone) / m_totalDone;
    }
    if (bar) {
        m_console.progress(ProgressLine(m_phase, m_totalDone, m_totalMax, rate, left));
        return;
    }
    m_tenthsShown = tenths;
    m_console.err(ProgressStepLine(m_phase, tenths * 10, rate, left));
}

} // namespace orbix::cli
