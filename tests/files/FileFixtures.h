/*
 * A temporary folder for file tests, with the exact refusal texts, builders for design, Node OS
 * and bootloader specs, and a little-endian patch helper. write() builds a spec's bytes with
 * mkfile and stores them, while writeBytes() stores any bytes, for example a built file altered
 * with Put32. The folder and its files go away with the FileFolder, so returned paths must not be
 * used after it is destroyed.
 */
#pragma once

#include "MkFile.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbix::test {

// A temporary folder that tests fill with files written by orbixmkfile.
class FileFolder {
public:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    // Ends in a slash, so that a name can be appended directly.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Returns the full path of the written file, ready to pass to code under test.
    QString write(const QString &name, const mkfile::Spec &spec) const
    {
        return writeBytes(name, mkfile::Build(spec).bytes);
    }
    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        const QString file = path(name);
        writeAll(file, bytes);
        return file;
    }

private:
    // QTemporaryDir deletes the folder when destroyed, so each FileFolder starts empty.
    QTemporaryDir m_dir;
};

// The refusals of a chosen file, word for word.
inline const QString UnrecognisedFileText =
    "The file you have selected is not recognized as a valid ORBIX Design file.  Please re-compile the Design file "
    "using Circuit Composer, or select a different file to download.\n\nValid ORBIX binaries usually have the form: "
    "{system name}_Node {x}.bin";
inline const QString NodeNumberMismatchText =
    "There is an error with the Design file you have selected: compiled Node # does not match Node # in the file "
    "name.  Please re-compile the Design file using Circuit Composer, or select a different file to download.";

inline mkfile::Spec DesignSpec(int node, int type)
{
    mkfile::Spec s;
    s.kind = mkfile::Kind::Design;
    s.nodeNumber = node;
    s.nodeType = type;
    return s;
}

// Node OS specs always carry node number 0; beta defaults to 0.
inline mkfile::Spec OSSpec(int type, int major, int minor, int beta = 0)
{
    mkfile::Spec s;
    s.kind = mkfile::Kind::NodeOS;
    s.nodeNumber = 0;
    s.nodeType = type;
    s.versionMajor = major;
    s.versionMinor = minor;
    s.versionBeta = beta;
    return s;
}

inline mkfile::Spec BootloaderSpec(int type, int major, int minor)
{
    mkfile::Spec s;
    s.kind = mkfile::Kind::Bootloader;
    s.nodeNumber = 0;
    s.nodeType = type;
    s.versionMajor = major;
    s.versionMinor = minor;
    return s;
}

// Overwrites four existing bytes at offset at, lowest byte first: v = 0x01020304 gives 04 03 02
// 01. The array must already reach at + 4 bytes, because the bytes are overwritten, not appended.
inline void Put32(QByteArray &b, qint64 at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace orbix::test
