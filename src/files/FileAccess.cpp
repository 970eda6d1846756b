#include "files/FileAccess.h"

#include <QFile>
#include <QFileInfo>

namespace orbix {

int FileBytes::errorNumber() const
{
    // The numbers a user would quote to support: file not found, access error, I/O error.
    switch (status) {
    case NotFound: return 53;
    case AccessDenied: return 75;
    case PermissionDenied: return 70;
    case ReadFailed: return 57;
    default: return 0;
    }
}

FileBytes ReadWholeFile(const QString &path, qint64 maxBytes)
{
    FileBytes out;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        out.status = FileBytes::NotFound;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.status =
            file.error() == QFileDevice::PermissionsError ? FileBytes::PermissionDenied : FileBytes::AccessDenied;
        return out;
    }
    if (file.size() > maxBytes) {
        out.status = FileBytes::TooLarge;
        return out;
    }
    out.data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || out.data.size() > maxBytes)
        out.status = FileBytes::ReadFailed;
    return out;
}

} // namespace orbix
