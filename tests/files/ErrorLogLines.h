#pragma once

#include "support/FileBytes.h"

#include <QRegularExpression>
#include <QStringList>

namespace orbix::test {

// The texts of the error log's lines, each without its leading time; a line that does not
// start with a time in the log's form is returned whole, so that a comparison shows it.
inline QStringList ErrorLogTexts(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: "));
    QStringList texts;
    for (QString line : QString::fromLatin1(readAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = stamp.match(line);
        texts << (m.hasMatch() ? line.mid(m.capturedLength()) : line);
    }
    return texts;
}

} // namespace orbix::test
