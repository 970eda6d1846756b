#include "files/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orbix {

namespace {

// Why a file that exists could not be opened. Qt reports every failed open as the same
// "open error", so the system is asked again for its own reason: a file the user may not read
// is told apart from one another program holds locked, and neither from any other failure.
FileBytes::Status OpenFailure(const QString &path)
{
#ifdef Q_OS_WIN
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return FileBytes::AccessDenied; // it opens now: it was held for a moment
    }
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED: return FileBytes::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileBytes::AccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FileBytes::NotFound;
    default: return FileBytes::ReadFailed;
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return FileBytes::AccessDenied; // it opens now: it was held for a moment
    }
    switch (errno) {
    case EACCES:
    case EPERM: return FileBytes::PermissionDenied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return FileBytes::AccessDenied;
    case ENOENT:
    case ENOTDIR: return FileBytes::NotFound;
    default: return FileBytes::ReadFailed;
    }
#endif
}

} // namespace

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
        out.status = OpenFailure(path);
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
