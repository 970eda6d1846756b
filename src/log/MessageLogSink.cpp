#include "log/MessageLogSink.h"

#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"

#include <algorithm>

namespace orbix {

MessageLogSink::MessageLogSink(MessageList &list, LogFiles &logFiles, QObject *parent)
    : QObject(parent), m_list(list), m_log(logFiles)
{
}

void MessageLogSink::addMessage(const QString &text)
{
    m_list.addMessage(text);
    if (!m_downloadRunning)
        return;
    m_log.addLogLine(QStringLiteral("User Message: ") + text, false);
    // The remote link belongs to the download's message layer: outside a download there is no
    // partner to tell.
    if (!m_forward)
        return;
    // Telling the partner never fails the caller: a link that raised is reported once and
    // not used again for the rest of this download.
    try {
        m_forward(text);
    } catch (const CommsError &e) {
        m_forward = {};
        ReportRaisedError(this, nullptr, e, QStringLiteral("ForwardMessage"));
    } catch (const std::exception &e) {
        m_forward = {};
        ReportRaisedError(this, nullptr, CommsError(0, QString::fromLocal8Bit(e.what()), QString()),
                          QStringLiteral("ForwardMessage"));
    }
}

void MessageLogSink::removeMessage()
{
    m_list.removeMessage(-1);
}

void MessageLogSink::addLog(const QString &text)
{
    m_log.addLogLine(text, false);
}

void MessageLogSink::addRawLog(const QString &text)
{
    m_log.addLogLine(text, true);
}

void MessageLogSink::addErrorLog(const QString &text)
{
    m_log.addErrorLogLine(text);
}

void MessageLogSink::updatePhase(int phase, int frame)
{
    m_progress.frameLabel =
        QStringLiteral("Phase ") + QString::number(phase) + QStringLiteral(", Frame ") + QString::number(frame + 1);
    emit progressChanged();
}

void MessageLogSink::updateProgress(int frameValue, int frameMax, int totalValue, int totalMax)
{
    m_progress.downloadLabel = totalMax >= 1 ? QStringLiteral("Total Download Progress") : QString();
    // A bar cannot show a value outside its range, nor have a range of nothing.
    m_progress.frameMaximum = std::max(frameMax, 1);
    m_progress.frameValue = std::clamp(frameValue, 0, m_progress.frameMaximum);
    m_progress.totalMaximum = std::max(totalMax, 1);
    m_progress.totalValue = std::clamp(totalValue, 0, m_progress.totalMaximum);
    emit progressChanged();
}

void MessageLogSink::clearMessages()
{
    m_list.clear();
    resetProgress();
}

void MessageLogSink::resetProgress()
{
    m_progress.frameLabel.clear();
    m_progress.downloadLabel.clear();
    m_progress.frameValue = 0;
    m_progress.totalValue = 0;
    emit progressChanged();
}

void MessageLogSink::pageUp()
{
    if (m_downloadRunning)
        m_list.pageUp();
}

void MessageLogSink::pageDown()
{
    if (m_downloadRunning)
        m_list.pageDown();
}

} // namespace orbix
