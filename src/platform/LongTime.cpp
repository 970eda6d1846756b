/*
 * Drops the zone field from a locale's long time format and formats times with what is left.
 */
#include "platform/LongTime.h"

#include <QLocale>
#include <QTime>

namespace orbix {

QString TimeFormatWithoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    bool afterZone = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // An unquoted 't' goes with the blanks before it; when the zone leads, as in "t HH:mm",
        // the blank after it goes too, leaving "HH:mm".
        if (!quoted && c == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            afterZone = true;
            continue;
        }
        if (afterZone && out.isEmpty() && c.isSpace())
            continue; // a zone that led the format leaves no blank behind
        afterZone = false;
        out += c;
    }
    return out;
}

QString LongTimeText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

} // namespace orbix
