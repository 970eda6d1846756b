#pragma once

#include "files/FileInfo.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orbix {

class IReportSink;
class NodeTypeTable;

// One Design of a system: the file as parsed, and the system its name gives it.
struct SystemDesign {
    FileInfo file;  // path absolute, node type name and Design version filled in
    QString system; // "Demo" of "Demo_Node 1.bin"
    int node() const { return file.nodeNumber; }
};

// The Designs of one system, one per node number, in node order; or why none can be planned.
struct SystemDesignSet {
    std::vector<SystemDesign> designs;
    // Files looked at and left out (Node OS and bootloader files, files that are not ours), each
    // with the reason: "oxti.bin: a Node OS file".
    QStringList leftOut;
    // Why no plan can be made from these files (empty when one can), and the files it names.
    QString refusal;
    QStringList refusedFiles;
    // The systems found when they were more than one, or when none was the one asked for.
    QStringList systems;

    bool ok() const { return refusal.isEmpty(); }
    const SystemDesign *forNode(int node) const;
};

// The system a Design's file name gives it: the name before "_Node" ("Plant_Node 5.bin" is of
// "Plant"); empty when the name does not have that form.
QString SystemNameOf(const QString &path);

// The Designs of one system from the paths: one folder (its ".bin" files), or files. The early
// and the current format are both taken; Node OS and bootloader files are left out. Refused,
// naming the files: a file that cannot be read or is not ours (when named, or when named like a
// Design), two Designs for one node number, Designs of more than one system when `system` is
// empty, no Design of `system`, no Design at all. types names the node types (null: the built-in
// names); errors reports what parsing a Design writes to the error log.
SystemDesignSet CollectSystemDesigns(const QStringList &paths, const QString &system, const NodeTypeTable *types,
                                     IReportSink &errors);

} // namespace orbix
