#pragma once

#include "files/NodeOSEntry.h"

#include <QString>
#include <QStringList>

namespace orbix {

class NodeTypeTable;

// Where a Node OS file may be found besides its entry's own folder: the current default
// design folder, then the one known at start.
struct OSSearch {
    const NodeTypeTable &types;
    QStringList fallbackFolders;
    // Try other files of the type when the named one is unusable (validation at start and
    // after a browse); adding a file the user picked checks exactly that file.
    bool allowSubstitute = true;
};

// The files that could serve an entry, best first: in its folder, then the fallback folders
// (those that exist), each searched for the entry's file name, the part of it before the
// first "." followed by "*.bin", and the type's OS prefix followed by "*.bin".
QStringList LocateOSFileCandidates(const NodeOSEntry &entry, const OSSearch &search);

// "*" and "?" are wildcards; every other character, "[" included, stands for itself.
// Case is ignored, as the file systems the program grew up on do.
bool MatchesFilePattern(const QString &name, const QString &pattern);

// Checks the entry's Node OS file, locating it (or a substitute) first. The entry takes the
// file found and what the file says. Returns whether the entry is valid; message gets what the
// user should be told (empty when valid, and for types without their own Node OS).
// fileNodeType receives the node type the file states or its name gives (254 when neither).
bool ValidateEntry(NodeOSEntry &entry, const OSSearch &search, QString *message, int *fileNodeType = nullptr);

// Types 4 and 9 need Node OS 2.0 or later.
bool MeetsMinimumOSVersion(int nodeType, int major, int minor);

} // namespace orbix
