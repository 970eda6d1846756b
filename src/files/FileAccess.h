#pragma once

#include <QByteArray>
#include <QString>

namespace orbix {

// One file read whole, within one operation.
struct FileBytes {
    enum Status {
        Ok,
        NotFound,
        PermissionDenied, // the user may not read the file
        AccessDenied,     // another program holds it locked
        TooLarge,
        ReadFailed // any other failure to open or read it
    };
    Status status = Ok;
    QByteArray data;

    // The number the user is shown for a run-time error (0 when there is none to show).
    int errorNumber() const;
};

FileBytes ReadWholeFile(const QString &path, qint64 maxBytes);

} // namespace orbix
