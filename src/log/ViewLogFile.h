#pragma once

#include <QString>

#include <functional>

namespace orbix {

class IUserPrompts;

// Result codes of asking the platform to open a file, as the shell's "open" action gives
// them: 33 or more is success.
namespace shellopen {
constexpr int FileNotFound = 2;
constexpr int NoAssociation = 31;
constexpr int NoAssociationOld = 27;
constexpr int Opened = 42;
} // namespace shellopen

// The result code for a platform that only says whether it opened the file (a desktop "open
// URL" call): missing file 2, opened 42, otherwise no program for the file 31.
int shellOpenResultOf(bool fileExists, bool opened);

// Opens the log with the platform's viewer through open (which returns a result code) and
// tells the user when that did not work. An exception thrown by open is reported too. Where no
// program views the file, the box names the log's full path and offers to open the folder that
// holds it (through open as well); the hint that WordPad views it is given on Windows only.
void viewLogFile(const QString &logPath, const std::function<int(const QString &)> &open, IUserPrompts &prompts);

// The box's text where no program views the log. onWindows: with the WordPad hint.
QString NoViewerText(const QString &logPath, bool onWindows);

} // namespace orbix
