#pragma once

#include <QString>
#include <QStringList>

namespace orbix {

// The files the program keeps in the application data folder are its own: it reads them at
// start and replaces them whole. These rules keep what the user put into them.

// Before a file of ours that could not be read whole (or at all) is written again, it is kept
// beside itself as name + ".bad", and the error log says why and where it went. why is the
// first sentence of the error log line. A copy is kept when the file can be read; otherwise it
// is renamed. The error log line is also added to notices, for the front end to show once.
// A file whose copy already holds the same bytes (the damage found again at the next start) is
// kept already: nothing is logged or told again. Returns whether the file is kept (or there is
// no file to keep); when it is not, the caller must not write over it.
bool keepUnreadableFile(const QString &path, const QString &errorLogPath, const QString &why,
                        QStringList *notices = nullptr);

// Replaces the file with these bytes in one step: a failed or interrupted write (a full disk
// included) leaves the old file whole, and a shorter file leaves nothing of a longer one behind.
// False when it could not, with the system's reason and Qt's error number when asked for.
bool replaceFileWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      int *errorNumber = nullptr);

// The name a file is kept under by keepUnreadableFile.
QString unreadableFileCopyPath(const QString &path);

// True when the file exists and is marked read-only: its owner may not write it. The mark holds
// for every user, the superuser included, so a save never replaces a file so marked without
// asking first.
bool isReadOnlyFile(const QString &path);

// Clears the mark: gives the owner write permission. False, with the system's reason in error,
// when that fails (another user's file, a read-only file system).
bool makeFileWritable(const QString &path, QString *error);

} // namespace orbix
