#pragma once
// The real orbix-sim on a pseudo-terminal of its own, started as scripts start it, and what its
// summary says of a node's memory. Qt Core only, so that the benchmarks can use it as well.

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace orbix::test {

// One run of orbix-sim. Its first line of output names the device it serves; a run still going
// when this ends is killed, so a failed test leaves no simulator behind.
class PtySim {
public:
    PtySim() { m_process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~PtySim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    PtySim(const PtySim &) = delete;
    PtySim &operator=(const PtySim &) = delete;

    // Starts it and reads its first line. False when it does not start or prints nothing within
    // timeoutMs; error() then says which, with what the simulator wrote on stderr.
    bool start(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
    {
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(timeoutMs)) {
            m_error = QStringLiteral("orbix-sim did not start: ") + m_process.errorString();
            return false;
        }
        if (!m_process.waitForReadyRead(timeoutMs)) {
            m_error = QStringLiteral("orbix-sim named no device: ") +
                      QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return true;
    }

    // SIGTERM: the simulator writes its summary (when given --summary) and ends cleanly. True
    // once it has ended.
    bool stop(int timeoutMs = 10000)
    {
        m_process.terminate();
        return m_process.waitForFinished(timeoutMs);
    }

    const QString &device() const { return m_device; }
    const QString &error() const { return m_error; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_device;
    QString m_error;
};

// A JSON file's object (the simulator's summary); nothing when the file cannot be read.
inline std::optional<QJsonObject> ReadJsonObject(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QJsonDocument::fromJson(f.readAll()).object();
}

// How a summary names the bytes of a memory image: their SHA-256 in lower-case hex.
inline QString Sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace orbix::test
