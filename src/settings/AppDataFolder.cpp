/*
 * Works out where the program keeps its per-user files and builds their paths. appDataFolder picks
 * a base from environment variables, falling back to the platform's data location, and appends
 * "ORBIX". prepareAppDataFolder creates that folder, then hands it to AppDataFiles::in, which
 * joins each fixed file name onto it. joinPath and endsWithSeparator are shared by every path
 * built here, so a separator is never doubled.
 */
#include "settings/AppDataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace orbix {

namespace {

QString environmentValue(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

bool endsWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator());
}

QString joinPath(const QString &folder, const QString &name)
{
    // An empty folder gives the bare name, a relative path, rather than one that starts with a
    // separator.
    if (folder.isEmpty())
        return name;
    return endsWithSeparator(folder) ? folder + name : folder + QDir::separator() + name;
}

QString appDataFolder()
{
    QString base = environmentValue("APPDATALOCAL");
    if (base.isEmpty())
        base = environmentValue("APPDATA");
    // Without either variable the folder would land in the root of the drive; the platform
    // knows the proper per-user place.
    if (base.isEmpty())
        base = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return joinPath(base, QStringLiteral("ORBIX"));
}

QString defaultDesignFolder()
{
    const QString profile = environmentValue("USERPROFILE");
    if (!profile.isEmpty())
        return joinPath(joinPath(profile, QStringLiteral("My Documents")), QStringLiteral("ORBIX"));
    const QString documents =
        QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return joinPath(documents, QStringLiteral("ORBIX"));
}

bool ensureFolderExists(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    // mkpath(".") creates the folder itself and any missing parents; an existing folder is not
    // created again.
    return dir.exists() || dir.mkpath(QStringLiteral("."));
}

AppDataFiles prepareAppDataFolder()
{
    const QString folder = appDataFolder();
    // The paths are built whether or not the folder now exists.
    ensureFolderExists(folder);
    return AppDataFiles::in(folder);
}

AppDataFiles AppDataFiles::in(const QString &folder)
{
    AppDataFiles files;
    files.folder = folder;
    files.logFile = joinPath(folder, QLatin1String(kLogFileName));
    files.settingsFile = joinPath(folder, QLatin1String(kSettingsFileName));
    files.compatibilityFile = joinPath(folder, QLatin1String(kCompatibilityFileName));
    files.osResourcesFile = joinPath(folder, QLatin1String(kOsResourcesFileName));
    files.errorLogFile = joinPath(folder, QLatin1String(kErrorLogFileName));
    files.nodeDefaultsFile = joinPath(folder, QLatin1String(kNodeDefaultsFileName));
    files.comNumbersFile = joinPath(folder, QLatin1String(kComNumbersFileName));
    return files;
}

} // namespace orbix
