/*
 * Reads and replaces the baud rate, the field before the first comma of a settings text.
 */
#include "platform/SerialDevice.h"

namespace orbix {

int baudOfSettings(const QString &settings)
{
    return settings.section(',', 0, 0).trimmed().toInt();
}

QString settingsWithBaud(const QString &settings, int baud)
{
    const qsizetype comma = settings.indexOf(',');
    return QString::number(baud) + (comma < 0 ? QString() : settings.mid(comma));
}

} // namespace orbix
