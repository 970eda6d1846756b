#pragma once

#include <QString>

// The words the file handling shows the user. Line breaks are "\n"; the log writer turns them
// into CR LF.
namespace orbix::filetext {

QString UnrecognisedFile(int errorNumber = 0);
QString NewerDesignFormat();
QString NodeNumberMismatch();
// permission: the operating system refused on permissions; otherwise the file was locked.
QString OpenDenied(const QString &path, bool permission);
QString NodeNumberMismatchLog(const QString &path, int compiledNode);

} // namespace orbix::filetext
