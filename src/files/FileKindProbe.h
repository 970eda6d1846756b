#pragma once

#include <QString>

namespace orbix {

class NodeTypeTable;

// What a file the user named is, for a message that says why it cannot be used where it was
// given.
struct FileKindFound {
    enum Kind { Missing, Folder, Empty, Design, Bootloader, NodeOS, Unrecognised };
    Kind kind = Missing;
    // In a few words: "a folder", "an empty file", "a Node OS file for Lumen III nodes (version
    // 4.03)", "a bootloader file for Titan nodes (version 3.7)", "a Design file for Node 5 (Lumen
    // III)"; empty when missing or not recognised (the usual refusal says enough then).
    QString words;
    int nodeType = 254; // the node type the file is for, where it says
};

FileKindFound DescribeFileKind(const QString &path, const NodeTypeTable &types);

} // namespace orbix
