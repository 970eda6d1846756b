#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace orbix {

// The download log ("DLog.wri") and the error log ("Downloader Error Log.wri").
//
// Every line opens the file for appending and closes it again, so the log is complete up to
// the last line even when the program dies. A line that cannot be written is dropped: logging
// never stops the operation that asked for it.
class LogFiles {
public:
    using Clock = std::function<QDateTime()>;

    // clock gives the current local time; empty means the system clock.
    LogFiles(QString logPath, QString errorLogPath, Clock clock = {});

    const QString &logPath() const { return m_logPath; }
    const QString &errorLogPath() const { return m_errorLogPath; }
    QDateTime now() const;

    // One line of the download log: "[HH:mm:ss] " + text, or the text unchanged when raw or
    // when it holds a line break. An empty text is not written to a log that is still empty.
    void addLogLine(const QString &text, bool raw);
    // One line of the error log: the date and time, ": " and the text.
    void addErrorLogLine(const QString &text);

private:
    QString m_logPath;
    QString m_errorLogPath;
    Clock m_clock;
};

// The bytes one log line adds to the file: line breaks as CR LF, the line ending with one.
QByteArray formatLogLine(const QString &text, bool raw, const QTime &time);
QByteArray formatErrorLogLine(const QString &text, const QDateTime &when);

// The log of one port beside the download log, for runs on several ports at once, so that two
// downloads never write into one log: "DLog.wri" gives "DLog COM3.wri" for COM3. It rolls over
// as the download log does (see deleteLogIfTooLarge).
QString PortLogPath(const QString &logPath, int comPort);

// A log larger than this is deleted when a download begins, so that a new log starts.
inline constexpr qint64 kLogSizeLimit = 262144;
// Deletes the file when it is larger than limit; true when it was deleted.
bool deleteLogIfTooLarge(const QString &path, qint64 limit = kLogSizeLimit);

} // namespace orbix
