#pragma once

#include <QString>

class QLocale;
class QTime;

namespace orbix {

// A locale's long time format without its time zone part (the zone goes with the blank before
// it), quoted text left alone: "h:mm:ss AP t" becomes "h:mm:ss AP".
QString TimeFormatWithoutZone(const QString &format);

// A time in the locale's long time format, without the zone.
QString LongTimeText(const QLocale &locale, const QTime &time);

} // namespace orbix
