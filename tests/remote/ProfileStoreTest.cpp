// The connection profile store: what a save writes, what a load reads back (from our own file and
// from one written by hand), what a save deletes, the file's privacy, and a store that cannot be used.
#include "remote/ProfileStore.h"

#include "buildconfig.h"
#include "files/OrdinaryUser.h"
#include "platform/ProgramVersion.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orbix;
using orbix::test::ScriptedPrompts;

namespace {

// Builds a profile; fields not given keep their default values.
CPipeProfile profile(const QString &name, const QString &logon, const QString &server, int port,
                     const QString &id = QString())
{
    CPipeProfile p;
    p.UserName = name;
    p.LogonID = logon;
    p.ServerName = server;
    p.ServerPort = port;
    p.UniqueID = id;
    return p;
}

// Writes raw text, so the store has to read a file it did not write itself.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Permission bits, setuid, setgid and sticky included; 0 when stat fails, which no 0600 or 0700
// check can match.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The file lies in a subfolder of the temporary folder that does not exist yet, so the first
    // save has to create it.
    QString file() const { return dir.filePath(QStringLiteral("Arvent Systems/RemoteServer.conf")); }
    // Reads the subkey names under Profiles straight through QSettings, without the store.
    QStringList subkeys() const
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Profiles"));
        return s.childGroups();
    }

    QTemporaryDir dir;
    // Records each message box; the tests check for none, or for exactly the expected ones.
    ScriptedPrompts prompts;
};

TEST_F(ProfileStoreTest, SavedProfilesLoadBackWithEveryValue)
{
    ProfileStore store(&prompts, file());
    // The first profile has no UniqueID, so the save must make one; the second brings a numeric
    // one that must stay as given.
    ProfileCollection saved = {profile("Workshop", "tech-07", "relay.example.net", 48051),
                               profile("Depot", "depot-1", "10.0.0.5", 1, QStringLiteral("20261234759001234"))};
    saved[0].Tls = true;
    saved[0].TlsPin = QStringLiteral("ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34");
    saved[1].Insecure = true;
    ASSERT_TRUE(store.Save(saved));
    EXPECT_TRUE(prompts.boxes.empty());

    // The new profile got its GUID, written back into the collection.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(saved[0].UniqueID)
            .hasMatch())
        << saved[0].UniqueID.toStdString();
    EXPECT_EQ(saved[1].UniqueID, QStringLiteral("20261234759001234"));

    ProfileStore again(&prompts, file());
    ProfileCollection loaded;
    ASSERT_TRUE(again.Load(loaded));
    ASSERT_EQ(loaded.size(), 2);
    for (const CPipeProfile &want : saved) {
        SCOPED_TRACE(want.UserName.toStdString());
        // Found by key, since the load gives no fixed order to match against.
        const CPipeProfile *got = FindProfileByKey(loaded, want.key());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->UserName, want.UserName);
        EXPECT_EQ(got->LogonID, want.LogonID);
        EXPECT_EQ(got->ServerName, want.ServerName);
        EXPECT_EQ(got->ServerPort, want.ServerPort);
        EXPECT_EQ(got->UniqueID, want.UniqueID);
        EXPECT_EQ(got->Tls, want.Tls);
        EXPECT_EQ(got->TlsPin, want.TlsPin);
        EXPECT_EQ(got->Insecure, want.Insecure);
    }
    // A numeric UniqueID's key is "ID" followed by that number.
    EXPECT_EQ(FindProfileByKey(loaded, QStringLiteral("ID20261234759001234"))->UserName, QStringLiteral("Depot"));

    // Each subkey says which program wrote it.
    const BuildVersion v = ThisBuildVersion();
    QSettings raw(file(), QSettings::IniFormat);
    // Default holds the version of the build that wrote the subkey, as given by ThisBuildVersion.
    EXPECT_EQ(raw.value("Profiles/" + saved[0].UniqueID + "/Default").toString(),
              QStringLiteral("App: ORBIX Downloader %1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision));
    EXPECT_EQ(raw.value("Profiles/20261234759001234/ServerPort").toInt(), 1);
}

TEST_F(ProfileStoreTest, AHandWrittenStoreIsReadWithWhatItLacksEmpty)
{
    // The folder has to exist first, since writeText does not create folders.
    QDir().mkpath(QFileInfo(file()).absolutePath());
    // As a person would write it: a port out of range, values missing, a numeric subkey, a value
    // that is no number, and two subkeys with the same key (the first one read stays).
    writeText(file(), "[Profiles]\n"
                      "Bad\\UserName=Bad port\n"
                      "Bad\\LogonID=abc\n"
                      "Bad\\ServerName=relay.example.net\n"
                      "Bad\\ServerPort=70000\n"
                      "Sparse\\UserName=Only a name\n"
                      "123\\UserName=Numbered\n"
                      "123\\ServerPort=abc\n"
                      "123\\Tls=1\n"
                      "ID123\\UserName=Same key\n");
    ProfileStore store(&prompts, file());
    ProfileCollection loaded;
    ASSERT_TRUE(store.Load(loaded));
    EXPECT_TRUE(prompts.boxes.empty());
    // Three profiles, not four, because subkeys "123" and "ID123" share the key ID123.
    ASSERT_EQ(loaded.size(), 3);

    const CPipeProfile *bad = FindProfileByKey(loaded, QStringLiteral("Bad"));
    ASSERT_NE(bad, nullptr);
    // Load keeps the out-of-range port as read; only Validate flags it.
    EXPECT_EQ(bad->ServerPort, 70000);
    EXPECT_EQ(bad->Validate(), CPipeProfile::ServerPortInvalid);

    const CPipeProfile *sparse = FindProfileByKey(loaded, QStringLiteral("Sparse"));
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->UserName, QStringLiteral("Only a name"));
    EXPECT_EQ(sparse->LogonID, QString());
    EXPECT_EQ(sparse->ServerName, QString());
    // Missing values load as empty text, port 0 and false flags.
    EXPECT_EQ(sparse->ServerPort, 0);
    EXPECT_FALSE(sparse->Tls);
    EXPECT_FALSE(sparse->Insecure);

    const CPipeProfile *numbered = FindProfileByKey(loaded, QStringLiteral("ID123"));
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->UserName, QStringLiteral("Numbered"));
    // "abc" as a port loads as 0, and "1" for Tls loads as true.
    EXPECT_EQ(numbered->ServerPort, 0);
    EXPECT_TRUE(numbered->Tls);
}

TEST_F(ProfileStoreTest, ASaveDeletesOnlyWhatTheUserDeleted)
{
    ProfileStore store(&prompts, file());
    ProfileCollection profiles = {profile("Keep", "k", "a.example", 1), profile("Drop", "d", "b.example", 2)};
    ASSERT_TRUE(store.Save(profiles));
    const QString keepID = profiles[0].UniqueID;
    const QString dropID = profiles[1].UniqueID;

    // window stands for the profile window: a second store on the same file, loaded before another
    // running copy writes to it.
    ProfileStore window(&prompts, file());
    ProfileCollection shown;
    ASSERT_TRUE(window.Load(shown));

    // A second running copy adds a profile after this one loaded.
    {
        // Kept in its own scope so the QSettings destructor writes the new subkey to disk before
        // window saves.
        QSettings other(file(), QSettings::IniFormat);
        other.setValue(QStringLiteral("Profiles/{0000000A-0000-0000-0000-000000000000}/UserName"),
                       QStringLiteral("Added elsewhere"));
    }

    shown.removeIf([&](const CPipeProfile &p) { return p.UniqueID == dropID; });
    ASSERT_TRUE(window.Save(shown));
    // The save removed Drop's subkey but kept the one added elsewhere, which window never loaded;
    // the list is sorted so the comparison does not depend on order.
    QStringList expected = {keepID, QStringLiteral("{0000000A-0000-0000-0000-000000000000}")};
    expected.sort();
    EXPECT_EQ(subkeys(), expected);
    ProfileCollection after;
    ASSERT_TRUE(ProfileStore(&prompts, file()).Load(after));
    const CPipeProfile *kept = FindProfileByKey(after, keepID);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->LogonID, QStringLiteral("k"));
    EXPECT_EQ(kept->ServerPort, 1);
}

TEST_F(ProfileStoreTest, SavingOneProfileLeavesTheOthers)
{
    ProfileStore store(&prompts, file());
    ProfileCollection profiles = {profile("One", "1", "a.example", 1), profile("Two", "2", "b.example", 2)};
    ASSERT_TRUE(store.Save(profiles));
    CPipeProfile two = profiles[1];
    two.Insecure = true;
    // SaveProfile writes this one profile; One, saved earlier, must keep Insecure false.
    ASSERT_TRUE(store.SaveProfile(two));
    ProfileCollection loaded;
    ASSERT_TRUE(store.Load(loaded));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_TRUE(FindProfileByKey(loaded, two.key())->Insecure);
    EXPECT_FALSE(FindProfileByKey(loaded, profiles[0].key())->Insecure);
}

TEST_F(ProfileStoreTest, SubkeyNamesHoldNoLevelSeparators)
{
    // Both kinds of slash become underscores, so a UniqueID can never open nested groups.
    EXPECT_EQ(SubkeyName(QStringLiteral("a\\b/c")), QStringLiteral("a_b_c"));
    ProfileStore store(&prompts, file());
    ProfileCollection profiles = {profile("Slashes", "x", "a.example", 1, QStringLiteral("site/one\\two"))};
    ASSERT_TRUE(store.Save(profiles));
    // The cleaned name is written back into the profile's UniqueID.
    EXPECT_EQ(profiles[0].UniqueID, QStringLiteral("site_one_two"));
    EXPECT_EQ(subkeys(), QStringList{QStringLiteral("site_one_two")});
}

TEST_F(ProfileStoreTest, TheFileIsPrivateAfterEverySave)
{
    // A folder that others could enter, and a file others could read, left by an earlier version.
    const QString folder = QFileInfo(file()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder and the file start open to others, 0755 and 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    writeText(file(), "[Profiles]\nOld\\UserName=Old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);

    ProfileStore store(&prompts, file());
    ProfileCollection profiles;
    ASSERT_TRUE(store.Load(profiles));
    profiles.append(profile("New", "secret-logon", "relay.example.net", 48051));
    // Checked after each of two saves: a save must make the file 0600 and the folder 0700, and
    // keep them so when an existing file is replaced.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        ASSERT_TRUE(store.Save(profiles));
        EXPECT_EQ(modeOf(file()), mode_t(0600));
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        profiles[0].ServerPort = save; // the second save replaces the file again
    }
}

TEST_F(ProfileStoreTest, AStoreThatCannotBeMadeShowsTheBoxAndKeepsEverything)
{
    // A file where the folder would have to be: no user, root included, can make the path.
    writeText(dir.filePath(QStringLiteral("blocker")), "not a folder");
    // The path runs through the file blocker, so neither the folder nor the file can ever be made.
    const QString blocked = dir.filePath(QStringLiteral("blocker/Arvent Systems/RemoteServer.conf"));
    ProfileStore store(&prompts, blocked);
    // Two OK answers are queued, one for each box: the failed load and the failed save each show
    // one.
    prompts.answer(PromptAnswer::Ok);
    prompts.answer(PromptAnswer::Ok);

    ProfileCollection profiles = {profile("Mine", "m", "a.example", 1)};
    // Load fails, and profiles keeps its one entry.
    EXPECT_FALSE(store.Load(profiles));
    ASSERT_EQ(profiles.size(), 1) << "a failed load changes nothing";
    EXPECT_FALSE(store.Save(profiles));
    // Save fails before it gives any profile a UniqueID.
    EXPECT_TRUE(profiles[0].UniqueID.isEmpty()) << "nothing was saved";
    // The blocking file's content is left unchanged.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("blocker"))), QByteArray("not a folder"));

    ASSERT_EQ(prompts.boxes.size(), 2u);
    for (const MessageBoxRequest &box : prompts.boxes) {
        EXPECT_EQ(box.text, QStringLiteral("There is a problem with your list of saved Profiles.  Because of this, you "
                                           "will be unable to use Remote Diagnostics.\n\nTo repair your Profiles list, "
                                           "uninstall ORBIX Downloader, and then reinstall the latest version.  If "
                                           "this does not work, contact Arvent Systems at ") +
                                QStringLiteral(ORBIX_SUPPORT_URL) + QStringLiteral("."));
        EXPECT_EQ(box.icon, PromptIcon::Critical);
        // The box never shows profile data such as a profile's name.
        EXPECT_FALSE(box.text.contains(QStringLiteral("Mine")));
    }
    // lastError holds a reason even though the box shows none.
    EXPECT_FALSE(store.lastError().isEmpty());
}

TEST_F(ProfileStoreTest, AReadOnlyFolderRefusesTheSaveAndTheFileStaysWhole)
{
    // As an ordinary user: the superuser may write into any folder.
    const QString folder = QFileInfo(file()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    writeText(file(), "[Profiles]\nOld\\UserName=Old\nOld\\ServerPort=7\n");
    ASSERT_TRUE(orbix::test::GiveToOrdinaryUser(dir.path()));
    // Folder 0500 allows reading and entering but not writing, and file 0400 allows reading only.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0400), 0);

    // The child reports only through the returned text: whether Load worked, how many profiles it
    // found, whether Save worked, how many boxes came up, and "wrong-text" when the first box is
    // not ProblemText.
    const auto result = orbix::test::RunAsOrdinaryUser([this] {
        ScriptedPrompts childPrompts;
        childPrompts.strict = false; // no test assertions in the child: its boxes are counted
        ProfileStore store(&childPrompts, file());
        ProfileCollection profiles;
        const bool loaded = store.Load(profiles);
        profiles.append(profile("New", "n", "a.example", 1));
        const bool saved = store.Save(profiles);
        QByteArray out;
        out += loaded ? "loaded " : "not-loaded ";
        // Minus one leaves out the profile appended after the load.
        out += QByteArray::number(profiles.size() - 1) + " ";
        out += saved ? "saved " : "not-saved ";
        out += QByteArray::number(int(childPrompts.boxes.size()));
        if (!childPrompts.boxes.empty() && childPrompts.boxes[0].text != ProfileStore::ProblemText())
            out += " wrong-text";
        return out;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Write permission was given back to the folder first, so the temporary folder can be removed
    // even if a check below fails.
    ASSERT_TRUE(result.has_value()) << "the check could not run as an ordinary user";
    // The store still reads (a read-only store still offers its profiles); the save is refused.
    EXPECT_EQ(*result, QByteArray("loaded 1 not-saved 1"));
    // The file is byte for byte what was written, so the refused save left it whole.
    EXPECT_EQ(readAll(file()), QByteArray("[Profiles]\nOld\\UserName=Old\nOld\\ServerPort=7\n"));
}

TEST(ProfileIDs, ANewUniqueIDIsAGuidAsWindowsPrintsIt)
{
    const QString a = NewUniqueID();
    const QString b = NewUniqueID();
    // 38 characters: 32 hex digits, four hyphens and two braces.
    EXPECT_EQ(a.size(), 38);
    EXPECT_TRUE(a.startsWith(QLatin1Char('{')) && a.endsWith(QLatin1Char('}')));
    EXPECT_EQ(a, a.toUpper());
    EXPECT_NE(a, b);
}

TEST(ProfileIDs, TheTimeMadeIDCountsDaysOfTheYearAndPadsTheRest)
{
    struct Row {
        QDateTime when;
        int random;
        const char *id;
    };
    // Year, then day of the year without padding, then hours, minutes and seconds as two digits
    // each, then the random number as four digits. 5 January 07:03:09 with 42 gives 2026, 5,
    // 070309 and 0042; 31 December of the leap year 2024 is day 366.
    const Row rows[] = {
        {QDateTime(QDate(2026, 1, 5), QTime(7, 3, 9)), 42, "202650703090042"},
        {QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58)), 9999, "20263472359589999"},
        {QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0)), 0, "20243660000000000"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(DateTimeUniqueID(r.when, r.random), QString::fromLatin1(r.id));
    }
    // All digits: its key in a collection is "ID" + the number.
    CPipeProfile p;
    p.UniqueID = DateTimeUniqueID(QDateTime(QDate(2026, 1, 5), QTime(7, 3, 9)), 42);
    EXPECT_EQ(p.key(), QStringLiteral("ID202650703090042"));
}

TEST(ProfileLookup, ByKeyThenByName)
{
    // The second profile's name looks like an ID, and the third's name has spaces around it.
    const ProfileCollection profiles = {profile("Workshop", "a", "s", 1, QStringLiteral("{A}")),
                                        profile("{B}", "b", "s", 1, QStringLiteral("{C}")),
                                        profile(" Depot ", "c", "s", 1, QStringLiteral("77"))};
    struct Row {
        const char *typed;
        const char *foundId; // empty: none
    };
    // Found by key ("{A}", "ID77") or by name; "Depot" finds " Depot ", so the spaces around a
    // stored name do not count. The bare number "77" and "workshop" in the wrong case find
    // nothing.
    const Row rows[] = {
        {"{A}", "{A}"}, {"Workshop", "{A}"}, {"ID77", "77"}, {"Depot", "77"},  {"77", ""},
        {"{B}", "{C}"}, {"{C}", "{C}"},      {"", ""},       {"workshop", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        const CPipeProfile *p = FindProfile(profiles, QString::fromLatin1(r.typed));
        EXPECT_EQ(p ? p->UniqueID : QString(), QString::fromLatin1(r.foundId));
    }
}

} // namespace
