/*
 * Builds the version texts from numbers fixed at configure time: the About box line, with its
 * fixed third number, and the several-line --version text, which adds the Qt version in use.
 */
#include "platform/ProgramVersion.h"

#include "buildconfig.h"

#include <QtGlobal>

namespace orbix {

BuildVersion ThisBuildVersion()
{
    return {ORBIX_VERSION_MAJOR, ORBIX_VERSION_MINOR, ORBIX_VERSION_PATCH, QStringLiteral(ORBIX_VERSION_COMMENTS)};
}

QString AboutVersionLine(const BuildVersion &version)
{
    // A revision of 123 gives 123 % 100 = 23, shown as "023"; 7 gives "007".
    return QStringLiteral(ORBIX_PRODUCT_NAME " Version %1.%2.8 [%3] %4")
        .arg(version.major)
        .arg(version.minor)
        .arg(version.revision % 100, 3, 10, QLatin1Char('0'))
        .arg(version.comments);
}

QString ProgramVersionText(const QString &program, const BuildVersion &version)
{
    QString text =
        QStringLiteral("%1 %2.%3.%4").arg(program).arg(version.major).arg(version.minor).arg(version.revision);
    if (!version.comments.isEmpty())
        text += QLatin1Char(' ') + version.comments;
    // trimmed() drops the About line's trailing blank when the comments are empty.
    text += QLatin1Char('\n') + AboutVersionLine(version).trimmed() + QLatin1Char('\n');
    const QString running = QString::fromLatin1(qVersion());
    text += QStringLiteral("Qt ") + running;
    // qVersion() is the Qt library loaded at run time; QT_VERSION_STR is the one compiled against.
    if (running != QLatin1String(QT_VERSION_STR))
        text += QStringLiteral(" (built with Qt " QT_VERSION_STR ")");
    return text + QLatin1Char('\n');
}

} // namespace orbix
