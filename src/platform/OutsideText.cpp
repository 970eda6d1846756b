/*
 * Replaces each C0 control, DEL and C1 control code unit of a string with '?' and leaves every
 * other character unchanged.
 */
#include "platform/OutsideText.h"

namespace orbix {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString PlainOutsideText(const QString &text)
{
    QString plain = text;
    for (QChar &c : plain)
        if (isControl(c.unicode()))
            c = QLatin1Char('?');
    return plain;
}

} // namespace orbix
