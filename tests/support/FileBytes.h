#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace orbix::test {

// A file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file's bytes; a file that cannot be written fails the test.
inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The bytes of region entry k of a file in the current layout, as its region table gives them.
// Read here by hand rather than with the program's own reader, so that a fault there cannot
// hide itself in the expected value.
inline QByteArray FileRegion(const QByteArray &file, int k)
{
    const qint64 entry = 8 + 16 * k;
    auto u32 = [&](qint64 at) {
        return quint32(quint8(file[at])) | quint32(quint8(file[at + 1])) << 8 | quint32(quint8(file[at + 2])) << 16 |
               quint32(quint8(file[at + 3])) << 24;
    };
    return file.mid(u32(entry + 10), u32(entry + 6));
}

// The same for the file at path; a file that cannot be read fails the test.
inline QByteArray regionBytes(const QString &path, int k)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return FileRegion(f.readAll(), k);
}

} // namespace orbix::test
