#include "cli/CliSink.h"

#include "cli/Console.h"
#include "platform/Host.h"

#include <algorithm>
#include <cmath>

namespace orbix::cli {

namespace {

QString rateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1000.0)
        return QString::number(bytesPerSecond / 1000.0, 'f', 1) + QStringLiteral(" kB/s");
    return QString::number(std::lround(bytesPerSecond)) + QStringLiteral(" B/s");
}

QString durationText(double seconds)
{
    const long s = std::max(0L, std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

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

CliSink::CliSink(IConsole &console, LogFiles &logs, Host &host) : m_console(console), m_host(host), m_sink(m_list, logs)
{
}

void CliSink::addMessage(const QString &text)
{
    m_sink.addMessage(text);
    m_console.out(text);
    drawProgress(true);
}

void CliSink::removeMessage()
{
    // The window replaces the line; here the new one is printed when it comes.
    m_sink.removeMessage();
}

void CliSink::addLog(const QString &text)
{
    m_sink.addLog(text);
}

void CliSink::addRawLog(const QString &text)
{
    m_sink.addRawLog(text);
}

void CliSink::addErrorLog(const QString &text)
{
    m_sink.addErrorLog(text);
}

void CliSink::clearMessages()
{
    m_sink.clearMessages();
}

void CliSink::setDownloadRunning(bool running)
{
    m_sink.setDownloadRunning(running);
    if (!running) {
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
    if (m_startSeconds < 0 || totalValue < m_totalDone) {
        m_startSeconds = m_host.steadySeconds();
        m_startBytes = m_bytesSent ? m_bytesSent() : 0;
    }
    const bool moved = totalValue != m_totalDone;
    m_totalDone = totalValue;
    m_totalMax = totalMax;
    if (moved && m_onProgress)
        m_onProgress();
    drawProgress(false);
}

void CliSink::drawProgress(bool force)
{
    if (!m_console.showsProgress() || m_totalMax <= 0)
        return;
    const double now = m_host.steadySeconds();
    if (!force && m_lastDraw >= 0 && now - m_lastDraw < 0.1 && m_totalDone < m_totalMax)
        return;
    m_lastDraw = now;
    const double elapsed = now - m_startSeconds;
    double rate = 0, left = -1;
    if (elapsed > 0.2) {
        if (m_bytesSent)
            rate = double(m_bytesSent() - m_startBytes) / elapsed;
        if (m_totalDone > 0)
            left = elapsed * double(m_totalMax - m_totalDone) / m_totalDone;
    }
    m_console.progress(ProgressLine(m_phase, m_totalDone, m_totalMax, rate, left));
}

} // namespace orbix::cli
