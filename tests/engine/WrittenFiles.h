#pragma once

#include "MkFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace orbix::test {

// Writes the file the spec describes; a failure fails the test with the writer's words.
inline void writeSpec(const QString &path, const mkfile::Spec &spec)
{
    QString error;
    EXPECT_TRUE(mkfile::Write(path, spec, &error)) << error.toStdString();
}

// The bytes of region entry k of a current-format file, as the file's region table gives them.
inline QByteArray regionBytes(const QString &path, int k)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qint64 entry = 8 + 16 * k;
    auto u32 = [&](qint64 at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
               quint32(quint8(bytes[at + 3])) << 24;
    };
    return bytes.mid(u32(entry + 10), u32(entry + 6));
}

} // namespace orbix::test
