#pragma once
// What orbix-cli and the download run leave to read: lines on its output and in "DLog.wri".

#include "support/FileBytes.h"

#include <QString>
#include <QStringList>

namespace orbix::test {

// Text cut into lines at sep, without the empty piece that a final line break leaves.
inline QStringList SplitLines(const QString &text, const QString &sep)
{
    QStringList lines = text.split(sep);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines of a log file as the program writes it (Latin-1, each line ending in CR LF); none
// when it cannot be read.
inline QStringList LogFileLines(const QString &path)
{
    return SplitLines(QString::fromLatin1(readAll(path)), QStringLiteral("\r\n"));
}

} // namespace orbix::test
