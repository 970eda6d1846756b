#pragma once

// Only test areas that link orbixmkfile include this header.

#include "MkFile.h"

#include <QDir>
#include <QString>

namespace orbix::test {

// The files of a first-generation node: an early-format Design for node 4, a Titan, named
// "Old_Node 4.bin", and the Titan's Node OS 6.2 in the early format too, as "oxti.bin" (over the
// sample of that name), both written into folder. False, with the reason, when one cannot be.
inline bool WriteEarlySamples(const QString &folder, QString *error)
{
    mkfile::Spec os;
    os.kind = mkfile::Kind::NodeOS;
    os.format = mkfile::Format::Early;
    os.nodeNumber = 0;
    os.nodeType = 0;
    os.versionMajor = 6;
    os.versionMinor = 2;
    mkfile::Spec design;
    design.kind = mkfile::Kind::Design;
    design.format = mkfile::Format::Early;
    design.nodeNumber = 4;
    design.nodeType = 0;
    design.minOSMajor = 6;
    design.fullOSMajor = 6;
    design.fullOSMinor = 2;
    return mkfile::Write(QDir(folder).filePath(QStringLiteral("oxti.bin")), os, error) &&
           mkfile::Write(QDir(folder).filePath(QStringLiteral("Old_Node 4.bin")), design, error);
}

} // namespace orbix::test
