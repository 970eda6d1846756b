#include "settings/OwnFiles.h"

#include "log/LogFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace orbix {

namespace {

// Makes the written bytes reach the disk, so that a failure the system reports only then (a
// full disk, a network file system) is seen before the file is put in place.
bool syncWritten(QSaveFile &file, QString *reason)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(reason);
#endif
    return true;
}

} // namespace

bool replaceFileWhole(const QString &path, const QByteArray &bytes, QString *error, int *errorNumber)
{
    QSaveFile file(path);
    // The bytes are buffered: write() takes them all even on a full disk, and only flush() finds
    // that they cannot be stored. QSaveFile would put the short file in place of the old one
    // (commit() does not see a failed flush), so every step is checked before the commit.
    QString reason;
    bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    if (ok && !syncWritten(file, &reason))
        ok = false;
    if (ok && file.commit())
        return true;
    if (error)
        *error = reason.isEmpty() ? file.errorString() : reason;
    if (errorNumber)
        *errorNumber = int(file.error() == QFileDevice::NoError ? QFileDevice::WriteError : file.error());
    file.cancelWriting();
    return false;
}

QString unreadableFileCopyPath(const QString &path)
{
    return path + QStringLiteral(".bad");
}

namespace {

// Both files can be read and hold the same bytes.
bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray pa = fa.read(chunk);
        if (pa.isEmpty() || pa != fb.read(chunk))
            return false;
    }
    return fb.atEnd();
}

} // namespace

bool keepUnreadableFile(const QString &path, const QString &errorLogPath, const QString &why, QStringList *notices)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString bad = unreadableFileCopyPath(path);
    // The same damage found again (the file has not been written since): it is kept already and
    // the user has been told.
    if (sameContents(path, bad))
        return true;
    // The newest damaged file is the one the user may want back; an older copy gives way.
    QFile::remove(bad);
    bool kept = QFile::copy(path, bad);
    QString reason;
    if (!kept) {
        QFile file(path);
        kept = file.rename(bad);
        if (!kept)
            reason = file.errorString();
    }
    const QString line =
        why + (kept ? QStringLiteral(" The file is kept as \"") + bad + QStringLiteral("\".")
                    : QStringLiteral(" The file could not be kept as \"") + bad + QStringLiteral("\" (") + reason +
                          QStringLiteral("), so it is not written again."));
    LogFiles(QString(), errorLogPath).addErrorLogLine(line);
    if (notices)
        notices->append(line);
    return kept;
}

bool isReadOnlyFile(const QString &path)
{
    // The owner's write permission is the mark that "read-only" sets and clears everywhere; on
    // Windows it follows the read-only attribute. Whether this user may write the file is
    // another question (the superuser may write any file, another user's file may be writable
    // by its owner only), answered by the save itself.
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool makeFileWritable(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (isReadOnlyFile(path)) {
        if (error)
            *error = QStringLiteral("the file is still marked read-only");
        return false;
    }
    return true;
}

} // namespace orbix
