#pragma once

#include <QString>
#include <QStringList>

// What the Design and bootloader file dialogs need: their words, which folder they open in,
// and which files they list.
namespace orbix::filedialog {

inline const QString Title = QStringLiteral("Open ORBIX Binary File");
// Filters as "description|pattern".
inline const QString DesignFilter = QStringLiteral("ORBIX Binaries (*Node X.bin)|*_Node ?*.bin");
inline const QString BootloaderFilter = QStringLiteral("ORBIX Bootloader files (*Bootloader*.bin)|*Bootloader*.bin");

// The last Design folder when it still exists, else the default design folder.
QString StartFolder(const QString &lastDesignFolder, const QString &defaultDesignFolder);
// The folder part of a chosen file, which becomes the last Design folder.
QString FolderOfChosenFile(const QString &path);

// The part of a filter the user reads: the text before "|" (the whole filter without one).
QString FilterDescription(const QString &filter);
// The patterns of a filter: the text after "|", split at ";" only. A blank belongs to its
// pattern: "*_Node ?*.bin" is one pattern, as the Design files' names hold a blank. Empty
// when the filter has no "|".
QStringList FilterPatterns(const QString &filter);
// True when the file name (no folder) matches a pattern as a whole: "*" stands for any run of
// characters, "?" for any one, every other character for itself, blanks included. Letter
// case is ignored, as on the file systems the Design files come from.
bool MatchesPattern(const QString &pattern, const QString &fileName);
// True when the file name matches one of the filter's patterns; a filter without patterns
// lets every file through.
bool MatchesFilter(const QString &filter, const QString &fileName);

} // namespace orbix::filedialog
