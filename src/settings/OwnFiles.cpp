#include "settings/OwnFiles.h"

#include "log/LogFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orbix {

bool replaceFileWhole(const QString &path, const QByteArray &bytes, QString *error, int *errorNumber)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    if (errorNumber)
        *errorNumber = int(file.error());
    file.cancelWriting();
    return false;
}

QString unreadableFileCopyPath(const QString &path)
{
    return path + QStringLiteral(".bad");
}

bool keepUnreadableFile(const QString &path, const QString &errorLogPath, const QString &why)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString bad = unreadableFileCopyPath(path);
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
    LogFiles(QString(), errorLogPath)
        .addErrorLogLine(why +
                         (kept ? QStringLiteral(" The file is kept as \"") + bad + QStringLiteral("\".")
                               : QStringLiteral(" The file could not be kept as \"") + bad + QStringLiteral("\" (") +
                                     reason + QStringLiteral("), so it is not written again.")));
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
