/*
 * Formats log lines and appends each to its file. LogFiles holds both paths and an optional clock,
 * and stamps download-log lines with the time and error-log lines with the date and time.
 * PortLogPath derives a per-port log name, and deleteLogIfTooLarge removes an oversized log.
 */
#include "log/LogFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orbix {

namespace {

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Every line break of a text becomes CR LF, whichever form it had.
QString withCrLf(QString text)
{
    // CR LF is folded first so it is not doubled, then lone CRs, and only then does every LF
    // become CR LF: "a\r\nb\rc" gives "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

void appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A file that cannot be opened drops the line without any report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.close();
}

} // namespace

LogFiles::LogFiles(QString logPath, QString errorLogPath, Clock clock)
    : m_logPath(std::move(logPath)), m_errorLogPath(std::move(errorLogPath)), m_clock(std::move(clock))
{
}

QDateTime LogFiles::now() const
{
    // An empty std::function tests false, so the system clock is used.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QByteArray formatLogLine(const QString &text, bool raw, const QTime &time)
{
    QString line = text;
    // A text with a line break gets no time stamp, so lines it spans are not stamped unevenly.
    if (!raw && !hasLineBreak(text))
        line = QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + text;
    return withCrLf(line + QLatin1Char('\n')).toLatin1();
}

QByteArray formatErrorLogLine(const QString &text, const QDateTime &when)
{
    return withCrLf(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(": ") + text +
                    QLatin1Char('\n'))
        .toLatin1();
}

void LogFiles::addLogLine(const QString &text, bool raw)
{
    // A new log does not begin with a blank line.
    if (text.isEmpty() && QFileInfo(m_logPath).size() == 0)
        return;
    appendToFile(m_logPath, formatLogLine(text, raw, now().time()));
}

void LogFiles::addErrorLogLine(const QString &text)
{
    appendToFile(m_errorLogPath, formatErrorLogLine(text, now()));
}

QString PortLogPath(const QString &logPath, int comPort)
{
    const QFileInfo log(logPath);
    // completeBaseName keeps everything up to the last dot: "run.v1.wri" for COM3 gives "run.v1
    // COM3.wri", and "DLog" gives "DLog COM3".
    const QString name = log.completeBaseName() + QStringLiteral(" COM") + QString::number(comPort) +
                         (log.suffix().isEmpty() ? QString() : QLatin1Char('.') + log.suffix());
    return log.dir().filePath(name);
}

bool deleteLogIfTooLarge(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    // A file of exactly limit bytes is kept; removal is tried only when it exists and is larger.
    return info.exists() && info.size() > limit && QFile::remove(path);
}

} // namespace orbix
