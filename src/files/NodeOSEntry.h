#pragma once

#include <QString>

#include <cstdint>

namespace orbix {

// Which Node OS file serves one node type, and what checking it found.
struct NodeOSEntry {
    bool valid = false;           // found, opened and accepted
    bool required = false;        // the type needs a Node OS file
    bool opened = false;          // the file could be opened
    bool versionAccepted = false; // not older than its type's minimum
    QString folder;               // with a trailing separator
    QString fileName;
    int nodeType = 254; // 254: unassigned
    std::uint8_t osMajor = 0;
    std::uint8_t osMinor = 0;
    std::uint8_t osBeta = 0;
    bool currentFormat = false;
    // The oldest Circuit Composer version (major, minor, build) whose Designs this OS runs; the
    // compatibility checks compare a Design's compiler version with it. 0.0.0 when the file
    // does not say (early-format files).
    std::uint8_t minCompiler[3] = {0, 0, 0};

    QString path() const { return folder + fileName; }
    bool inUse() const { return nodeType != 254; }
};

} // namespace orbix
