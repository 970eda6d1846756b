/*
 * Checks where the program's data folder is placed and which files it holds. The folder comes from
 * APPDATALOCAL, then APPDATA, then the platform's data location, and an empty variable counts as
 * unset. appDataFolder only names the folder, while prepareAppDataFolder creates it. The Design
 * folder defaults to USERPROFILE, or else the documents folder. Each case sets the environment
 * through EnvGuard.
 */
#include "settings/AppDataFolder.h"

#include "EnvGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using orbix::test::EnvGuard;

namespace {

// Turns a case's text into EnvGuard's value: "<unset>" gives nullopt, which removes the variable.
// Otherwise "$T" is replaced by the temporary folder, so "$T/local" with base "/tmp/a" gives
// "/tmp/a/local".
std::optional<QByteArray> env(const QString &value, const QString &base)
{
    if (value == QLatin1String("<unset>"))
        return std::nullopt;
    QString v = value;
    v.replace(QLatin1String("$T"), base);
    return v.toLocal8Bit();
}

} // namespace

TEST(AppDataFolder, FollowsTheEnvironmentAndIsCreated)
{
    struct Case {
        const char *appDataLocal;
        const char *appData;
        const char *expected; // relative to the temporary folder
    };
    const Case cases[] = {
        {"$T/local", "$T/roaming", "local/ORBIX"},
        {"$T/local/", "$T/roaming", "local/ORBIX"}, // a trailing separator is not doubled
        {"", "$T/roaming", "roaming/ORBIX"},
        {"<unset>", "$T/roaming", "roaming/ORBIX"},
        {"<unset>", "<unset>", "xdg/ORBIX"}, // the platform's data location
        {"", "", "xdg/ORBIX"},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString base = tmp.path();
        // Points the last fallback into the temporary folder, so no case touches the user's real
        // data location.
        EnvGuard xdg("XDG_DATA_HOME", (base + QStringLiteral("/xdg")).toLocal8Bit());
        EnvGuard local("APPDATALOCAL", env(QString::fromLatin1(c.appDataLocal), base));
        EnvGuard roaming("APPDATA", env(QString::fromLatin1(c.appData), base));

        const QString folder = appDataFolder();
        EXPECT_EQ(QDir::cleanPath(folder), base + QLatin1Char('/') + QLatin1String(c.expected))
            << c.appDataLocal << " | " << c.appData;
        // Asking for the folder must not create it; only prepareAppDataFolder does, returning the
        // same path.
        EXPECT_FALSE(QFileInfo::exists(folder));
        const AppDataFiles files = prepareAppDataFolder();
        EXPECT_EQ(files.folder, folder);
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
}

TEST(AppDataFolder, FileNamesLieInTheFolder)
{
    const AppDataFiles files = AppDataFiles::in(QStringLiteral("/data/ORBIX"));
    EXPECT_EQ(files.logFile, QStringLiteral("/data/ORBIX/DLog.wri"));
    EXPECT_EQ(files.settingsFile, QStringLiteral("/data/ORBIX/Download Settings.res"));
    EXPECT_EQ(files.compatibilityFile, QStringLiteral("/data/ORBIX/Node Compatibility.res"));
    EXPECT_EQ(files.osResourcesFile, QStringLiteral("/data/ORBIX/DL File Resources.res"));
    EXPECT_EQ(files.errorLogFile, QStringLiteral("/data/ORBIX/Downloader Error Log.wri"));
    EXPECT_EQ(files.nodeDefaultsFile, QStringLiteral("/data/ORBIX/Node Default Settings.res"));
}

TEST(AppDataFolder, DefaultDesignFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    {
        EnvGuard profile("USERPROFILE", QByteArray("/home/tech"));
        EXPECT_EQ(defaultDesignFolder(), QStringLiteral("/home/tech/My Documents/ORBIX"));
    }
    {
        // Without USERPROFILE: the platform's documents folder (HOME/Documents when the user
        // has configured none).
        EnvGuard profile("USERPROFILE", std::nullopt);
        EnvGuard home("HOME", tmp.path().toLocal8Bit());
        // An empty configuration folder means no documents folder is configured, so HOME/Documents
        // is taken.
        EnvGuard config("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toLocal8Bit());
        EXPECT_EQ(defaultDesignFolder(), tmp.path() + QStringLiteral("/Documents/ORBIX"));
    }
}
