// orbix-cli profiles: the dialog's checks and words without its window, on the same store; the
// logon ID goes in by a file and never comes out.
#include "RecordingConsole.h"
#include "cli/CliCommands.h"
#include "remote/ProfileStore.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using orbix::test::RecordingConsole;

namespace {

// The logon ID written into the logon file; every test checks that no printed line ever contains
// it.
const QString Secret = QStringLiteral("secret-logon-7731");
// Colon-separated upper-case hex; the stored form, checked in the first test, is the same 64
// digits in lower case without colons.
const QString Pin =
    QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
                   "23:45:67:89");

// Each test gets a temporary folder with the store path, a data folder that must never be created,
// and a logon file, all wired into env so RunCli uses them.
class ProfilesCli : public ::testing::Test {
protected:
    ProfilesCli()
    {
        test::ensureQtApp();
        env.console = &console;
        env.dataFolder = dir.filePath(QStringLiteral("ORBIX"));
        env.profileStoreFile = storeFile();
        QFile f(logonFile());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line ends in CRLF and a second line follows, so add must take only the first
        // line without its break.
        f.write((Secret + QStringLiteral("\r\nsecond line\n")).toUtf8());
    }

    // The store lies in a subfolder not yet made, so the first add has to create it.
    QString storeFile() const { return dir.filePath(QStringLiteral("Arvent Systems/RemoteServer.conf")); }
    QString logonFile() const { return dir.filePath(QStringLiteral("logon.txt")); }
    // Clears the captured lines so each run's assertions see only its own output, prefixes the
    // profiles command, and keeps everything printed for the leak checks.
    int run(const QStringList &arguments)
    {
        console.stdoutLines.clear();
        console.stderrLines.clear();
        const int status = cli::RunCli(QStringList{QStringLiteral("profiles")} + arguments, env);
        everything << console.stdoutLines << console.stderrLines;
        return status;
    }
    // Reads the store file afresh, so a test sees what reached the disk.
    ProfileCollection stored() const
    {
        ProfileCollection profiles;
        EXPECT_TRUE(ProfileStore(nullptr, storeFile()).Load(profiles));
        return profiles;
    }

    QTemporaryDir dir;
    RecordingConsole console;
    cli::CliEnvironment env;
    QStringList everything; // every line printed by every run
};

// Both option forms are used: a separate value and --option=value.
TEST_F(ProfilesCli, AddedProfilesAreListedWithoutTheirLogonID)
{
    ASSERT_EQ(run({"add", "--user", "Workshop", "--server", "relay.example.net", "--logon-file", logonFile()}), 0)
        << console.stderrLines.join('\n').toStdString();
    ASSERT_EQ(run({"add", "--user=Depot", "--server=127.0.0.1", "--port=4000", "--logon-file", logonFile(), "--tls",
                   "--pin", Pin, "--insecure"}),
              0);
    const ProfileCollection profiles = stored();
    ASSERT_EQ(profiles.size(), 2);
    const CPipeProfile *workshop = FindProfileByName(profiles, QStringLiteral("Workshop"));
    const CPipeProfile *depot = FindProfileByName(profiles, QStringLiteral("Depot"));
    ASSERT_TRUE(workshop && depot);
    EXPECT_EQ(workshop->LogonID, Secret) << "the first line of the file, without its line break";
    // With no --port, the profile gets this default port.
    EXPECT_EQ(workshop->ServerPort, 48051);
    EXPECT_FALSE(workshop->Tls);
    EXPECT_FALSE(workshop->Insecure);
    EXPECT_EQ(depot->ServerPort, 4000);
    EXPECT_TRUE(depot->Tls);
    EXPECT_EQ(depot->TlsPin, QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"));
    EXPECT_TRUE(depot->Insecure);
    EXPECT_EQ(workshop->UniqueID.size(), 38);

    ASSERT_EQ(run({"list"}), 0);
    // A header line plus one row per profile.
    ASSERT_EQ(console.stdoutLines.size(), 3);
    EXPECT_TRUE(console.stdoutLines[0].startsWith(QStringLiteral("Name")));
    for (const CPipeProfile *p : {workshop, depot}) {
        // Rows are found by key and split on spaces, which works because no cell here holds a
        // space; the columns are name, server, port, key and TLS, never the logon ID.
        const QString line = console.stdoutLines.filter(p->key()).value(0);
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(cells, (QStringList{p->UserName, p->ServerName, QString::number(p->ServerPort), p->key(),
                                      p->Tls ? QStringLiteral("yes") : QStringLiteral("no")}));
    }
    ASSERT_EQ(run({"list", "--json"}), 0);
    // --json prints the whole list on one line.
    ASSERT_EQ(console.stdoutLines.size(), 1);
    EXPECT_TRUE(console.stdoutLines[0].contains(QStringLiteral("\"key\":\"") + depot->key() + QLatin1Char('"')));

    EXPECT_TRUE(everything.filter(Secret).isEmpty()) << everything.join('\n').toStdString();
    // Only the store was written: no log, no data folder.
    EXPECT_FALSE(QFileInfo::exists(env.dataFolder));
}

// Every refusal exits with status 2, names the problem on the first stderr line, and leaves the
// store file uncreated.
TEST_F(ProfilesCli, AProfileThatCannotBeUsedIsRefusedWithTheDialogsWords)
{
    // An empty logon file can be read but yields an invalid Logon ID, unlike a missing file, which
    // is reported as unreadable.
    QFile empty(dir.filePath(QStringLiteral("empty.txt")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    struct Row {
        QStringList arguments;
        QString error;
    };
    const QString logon = logonFile();
    // Port 0, 70000 and non-digits are all refused; a name of spaces only counts as invalid, and
    // so does an empty server. The last two rows put the secret into an option's value and expect
    // an error that names the option without echoing the value.
    const Row rows[] = {
        {{"--port", "0"}, "orbix-cli: One of the profiles has an invalid Port!"},
        {{"--port", "70000"}, "orbix-cli: One of the profiles has an invalid Port!"},
        {{"--port", "abc"}, "orbix-cli: One of the profiles has an invalid Port!"},
        {{"--user", "  "}, "orbix-cli: One of the profiles has an invalid Name!"},
        {{"--server", ""}, "orbix-cli: One of the profiles has an invalid Name!"},
        {{"--logon-file", empty.fileName()}, "orbix-cli: One of the profiles has an invalid Logon ID!"},
        {{"--logon-file", dir.filePath("missing.txt")},
         "orbix-cli: profiles add: --logon-file " + dir.filePath("missing.txt") + ": cannot be read"},
        {{"--pin", "abc"},
         "orbix-cli: profiles add: --pin: expected the server certificate's SHA-256 as 64 hexadecimal digits"},
        {{"--logon=" + Secret}, "orbix-cli: profiles: unknown option --logon"},
        {{"--tls=" + Secret}, "orbix-cli: profiles: --tls takes no value"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.arguments.join(' ').toStdString());
        // Later options replace earlier ones: each row spoils one value of a usable profile.
        const QStringList arguments =
            QStringList{"add", "--user", "Workshop", "--server", "relay.example", "--logon-file", logon} + r.arguments;
        EXPECT_EQ(run(arguments), 2);
        EXPECT_EQ(console.stderrLines.value(0), r.error);
        EXPECT_FALSE(QFileInfo::exists(storeFile())) << "nothing written";
    }
    EXPECT_TRUE(everything.filter(Secret).isEmpty()) << everything.join('\n').toStdString();
}

// Edit finds a profile by key or by name and changes only the options given; --no-tls clears TLS
// while the server and logon ID stay.
TEST_F(ProfilesCli, EditAndDeleteChangeOnlyTheProfileNamed)
{
    ASSERT_EQ(run({"add", "--user", "Workshop", "--server", "a.example", "--logon-file", logonFile(), "--tls"}), 0);
    ASSERT_EQ(run({"add", "--user", "Depot", "--server", "b.example", "--port", "7", "--logon-file", logonFile()}), 0);
    const QString workshopKey = FindProfileByName(stored(), QStringLiteral("Workshop"))->key();
    const QString depotKey = FindProfileByName(stored(), QStringLiteral("Depot"))->key();

    ASSERT_EQ(run({"edit", workshopKey, "--port", "5000", "--no-tls", "--insecure"}), 0);
    ASSERT_EQ(run({"edit", "Depot", "--server", "c.example"}), 0) << "a name finds the profile too";
    ProfileCollection profiles = stored();
    const CPipeProfile *workshop = FindProfileByKey(profiles, workshopKey);
    ASSERT_NE(workshop, nullptr);
    EXPECT_EQ(workshop->ServerPort, 5000);
    EXPECT_EQ(workshop->ServerName, QStringLiteral("a.example"));
    EXPECT_EQ(workshop->LogonID, Secret);
    EXPECT_FALSE(workshop->Tls);
    EXPECT_TRUE(workshop->Insecure);
    EXPECT_EQ(FindProfileByKey(profiles, depotKey)->ServerName, QStringLiteral("c.example"));
    EXPECT_EQ(FindProfileByKey(profiles, depotKey)->ServerPort, 7);

    // An edit that would spoil the profile leaves it as it was.
    EXPECT_EQ(run({"edit", workshopKey, "--port", "0"}), 2);
    EXPECT_EQ(console.stderrLines.value(0), QStringLiteral("orbix-cli: One of the profiles has an invalid Port!"));
    EXPECT_EQ(FindProfileByKey(stored(), workshopKey)->ServerPort, 5000);
    // A name that matches no profile makes both edit and delete exit with 2.
    EXPECT_EQ(run({"edit", "nobody", "--port", "1"}), 2);
    EXPECT_EQ(run({"delete", "nobody"}), 2);

    // A profile written by someone else meanwhile survives the delete.
    {
        // QSettings writes the group straight into the INI store; the block ends it so its
        // destructor flushes to disk before the delete runs, and the delete keeps that group
        // rather than rewriting the store from an older copy.
        QSettings other(storeFile(), QSettings::IniFormat);
        other.setValue(QStringLiteral("Profiles/Elsewhere/UserName"), QStringLiteral("Elsewhere"));
    }
    ASSERT_EQ(run({"delete", workshopKey}), 0);
    profiles = stored();
    EXPECT_EQ(FindProfileByKey(profiles, workshopKey), nullptr);
    EXPECT_NE(FindProfileByKey(profiles, depotKey), nullptr);
    EXPECT_NE(FindProfileByKey(profiles, QStringLiteral("Elsewhere")), nullptr);
    EXPECT_TRUE(everything.filter(Secret).isEmpty());
}

// A plain file sits where a folder of the store path should be, so the store cannot be made: add
// and list both exit with 1, unlike the 2 of a refused profile.
TEST_F(ProfilesCli, AStoreThatCannotBeMadeIsToldAndNothingIsWritten)
{
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    env.profileStoreFile = dir.filePath(QStringLiteral("blocker/Arvent Systems/RemoteServer.conf"));
    EXPECT_EQ(run({"add", "--user", "Workshop", "--server", "a.example", "--logon-file", logonFile()}), 1);
    EXPECT_TRUE(
        console.stderrLines.join('\n').contains(QStringLiteral("There is a problem with your list of saved Profiles.")))
        << console.stderrLines.join('\n').toStdString();
    EXPECT_EQ(run({"list"}), 1);
    EXPECT_TRUE(everything.filter(Secret).isEmpty());
}

} // namespace
