// The Remote Downloader Settings dialog's logic: new profiles, deleting, the fields' checks and
// where the focus goes, renaming in the list, and the check before saving.
#include "remote/RemoteSettingsDialogModel.h"

#include "buildconfig.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orbix;
using Model = RemoteSettingsDialogModel;
using orbix::test::ScriptedPrompts;

namespace {

// Builds a profile that passes every field check: the logon ID and unique ID are derived from the
// name, so usable("Ann", "a.example", 1001) gives LogonID "Ann-logon" and UniqueID "{Ann}".
CPipeProfile usable(const QString &name, const QString &server, int port)
{
    CPipeProfile p;
    p.UserName = name;
    p.LogonID = name + QStringLiteral("-logon");
    p.ServerName = server;
    p.ServerPort = port;
    p.UniqueID = QStringLiteral("{") + name + QStringLiteral("}");
    return p;
}

// Each profile has its own server and port so a test can tell which one a new profile copied from;
// in the model the selection is 1-based, with 1 for Ann, 3 for Cid and 0 for no selection.
const ProfileCollection three = {usable("Ann", "a.example", 1001), usable("Bob", "b.example", 1002),
                                 usable("Cid", "c.example", 1003)};

TEST(RemoteSettingsModel, ANewProfileTakesItsServerFromTheRightPlace)
{
    struct Row {
        const char *what;
        ProfileCollection before;
        int selected;
        const char *name;
        const char *server;
        int port;
    };
    // With nothing selected the new profile copies the last one (Cid, c.example:1003); with no
    // profiles at all it gets an empty server and port 48051; the number in its name is the new
    // count, so three profiles give "New User Profile 4".
    const Row rows[] = {
        {"the first profile ever", {}, 0, "New User Profile 1", "", 48051},
        {"nothing selected: the profile before it", three, 0, "New User Profile 4", "c.example", 1003},
        {"the selected profile's", three, 1, "New User Profile 4", "a.example", 1001},
        {"the selected middle profile's", three, 2, "New User Profile 4", "b.example", 1002},
        {"one profile, not selected", {three[1]}, 0, "New User Profile 2", "b.example", 1002},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Model m;
        m.SetLocalProfileCollection(r.before);
        m.SetSelectedProfileIndex(r.selected);
        m.AddNewProfile();
        const ProfileCollection &after = m.GetLocalProfileCollection();
        // An ASSERT inside the loop ends the whole test, so the rows after a failing one are not
        // checked.
        ASSERT_EQ(after.size(), r.before.size() + 1);
        const CPipeProfile &added = after.last();
        EXPECT_EQ(added.UserName, QString::fromLatin1(r.name));
        EXPECT_EQ(added.LogonID, QString());
        EXPECT_EQ(added.ServerName, QString::fromLatin1(r.server));
        EXPECT_EQ(added.ServerPort, r.port);
        EXPECT_TRUE(added.UniqueID.isEmpty());
        // Selected and shown, the cursor in its name with the whole text selected.
        EXPECT_EQ(m.SelectedProfileIndex(), int(after.size()));
        EXPECT_EQ(m.fieldText(Model::UserNameField), QString::fromLatin1(r.name));
        EXPECT_EQ(m.fieldText(Model::ServerPortField), QString::number(r.port));
        EXPECT_EQ(m.focusField(), int(Model::UserNameField));
        EXPECT_TRUE(m.focusSelectsAll());
        EXPECT_EQ(m.listTexts().last(), QString::fromLatin1(r.name));
        // The profiles there before are as they were.
        for (int i = 0; i < r.before.size(); ++i)
            EXPECT_EQ(after[i].UserName, r.before[i].UserName);
    }
}

TEST(RemoteSettingsModel, ANewProfileDialogAddsItsProfileWhenActivated)
{
    // Only a dialog opened for a new profile adds one on Activate; the selection then moves to the
    // added profile, 4 in 1-based terms, and otherwise stays on 2.
    for (bool isNew : {false, true}) {
        SCOPED_TRACE(isNew);
        Model m;
        m.SetLocalProfileCollection(three);
        m.SetIsNewProfileDialog(isNew);
        m.SetSelectedProfileIndex(2);
        m.Activate();
        EXPECT_EQ(m.GetLocalProfileCollection().size(), three.size() + (isNew ? 1 : 0));
        EXPECT_EQ(m.SelectedProfileIndex(), isNew ? 4 : 2);
    }
}

TEST(RemoteSettingsModel, DeletingSelectsTheProfileNowInItsPlace)
{
    struct Row {
        ProfileCollection before;
        int selected;
        QStringList names;
        int selectedAfter;
        const char *shown;
    };
    // Deleting Bob (2) leaves Cid in slot 2; deleting the last profile (3) moves back to Bob;
    // deleting the only profile leaves selection 0 and empty fields; selection 0 deletes nothing.
    const Row rows[] = {
        {three, 2, {"Ann", "Cid"}, 2, "Cid"},     {three, 3, {"Ann", "Bob"}, 2, "Bob"},
        {three, 1, {"Bob", "Cid"}, 1, "Bob"},     {{three[0]}, 1, {}, 0, ""},
        {three, 0, {"Ann", "Bob", "Cid"}, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.selected);
        Model m;
        m.SetLocalProfileCollection(r.before);
        m.SetSelectedProfileIndex(r.selected);
        m.DeleteSelected();
        EXPECT_EQ(m.listTexts(), r.names);
        EXPECT_EQ(m.SelectedProfileIndex(), r.selectedAfter);
        EXPECT_EQ(m.fieldText(Model::UserNameField), QString::fromLatin1(r.shown));
    }
}

TEST(RemoteSettingsModel, LeavingAFieldSendsTheFocusToTheFirstError)
{
    Model m;
    // On an empty model this adds "New User Profile 1" with no server, so both the logon ID and
    // the server name fail their checks.
    m.AddNewProfile(); // no logon ID, no server yet
    // The name is fine; the first error is the logon ID.
    EXPECT_EQ(m.leaveField(Model::UserNameField), int(Model::LogonIDField));
    // Leaving one field checks every field: the server is marked too, although the focus goes only
    // to the first error.
    EXPECT_TRUE(m.fieldMarked(Model::LogonIDField));
    EXPECT_TRUE(m.fieldMarked(Model::ServerNameField));
    EXPECT_FALSE(m.fieldMarked(Model::UserNameField));

    // Leaving the logon ID empty again: it keeps the focus.
    EXPECT_EQ(m.leaveField(Model::LogonIDField), int(Model::LogonIDField));
    // Typing gives it the normal look again before it is checked.
    m.editField(Model::LogonIDField, QStringLiteral("tech-07"));
    EXPECT_FALSE(m.fieldMarked(Model::LogonIDField));
    // With the logon ID filled, the next error in field order is the server name, and the typed
    // value has reached the profile.
    EXPECT_EQ(m.leaveField(Model::LogonIDField), int(Model::ServerNameField));
    EXPECT_EQ(m.GetSelectedProfile()->LogonID, QStringLiteral("tech-07"));

    m.editField(Model::ServerNameField, QStringLiteral("relay.example.net"));
    EXPECT_EQ(m.leaveField(Model::ServerNameField), int(Model::NoField));

    // A port the profile cannot use, whichever field is left.
    m.editField(Model::ServerPortField, QStringLiteral("70000"));
    // 70000 is above the port range, so the port keeps the focus and is marked.
    EXPECT_EQ(m.leaveField(Model::ServerPortField), int(Model::ServerPortField));
    EXPECT_TRUE(m.fieldMarked(Model::ServerPortField));
    // Renaming to an empty name puts the focus on the name, before the port.
    m.editField(Model::UserNameField, QStringLiteral("  "));
    // A name of spaces counts as empty, and the name comes before the port in field order, so it
    // takes the focus although the port is still wrong.
    EXPECT_EQ(m.leaveField(Model::UserNameField), int(Model::UserNameField));
    // The list shows the name as it is in the profile.
    EXPECT_EQ(m.listTexts(), QStringList{QStringLiteral("  ")});

    // A locked field is never the one the focus goes to, and is not changed.
    m.SetLockouts(1 << Model::UserNameField);
    // The lockout mask holds one bit per field; with the name's bit set the edit is dropped and
    // the field keeps "  ".
    m.editField(Model::UserNameField, QStringLiteral("Changed"));
    EXPECT_EQ(m.fieldText(Model::UserNameField), QStringLiteral("  "));
    // The locked name is skipped, so the focus goes to the port, still at 70000.
    EXPECT_EQ(m.leaveField(Model::UserNameField), int(Model::ServerPortField));
}

TEST(RemoteSettingsModel, SavingIsRefusedAtTheFirstFieldWithAnError)
{
    struct Row {
        const char *what;
        std::function<void(CPipeProfile &)> change; // of the second profile
        int lockouts;
        int field;
        const char *message;
    };
    // Returns a change that sets only the port, so the port rows differ only in the number.
    const auto port = [](int n) { return [n](CPipeProfile &p) { p.ServerPort = n; }; };
    // 0, 70000 and -1 are all refused; a blank user name and an empty server name share the Name
    // message; with the logon ID and the port both wrong the logon ID is named first unless it is
    // locked; an error found only in locked fields gives the general message and no focus.
    const Row rows[] = {
        {"port 0", port(0), 0, Model::ServerPortField, "One of the profiles has an invalid Port!"},
        {"port 70000", port(70000), 0, Model::ServerPortField, "One of the profiles has an invalid Port!"},
        {"port -1", port(-1), 0, Model::ServerPortField, "One of the profiles has an invalid Port!"},
        {"empty logon ID", [](CPipeProfile &p) { p.LogonID.clear(); }, 0, Model::LogonIDField,
         "One of the profiles has an invalid Logon ID!"},
        {"empty user name", [](CPipeProfile &p) { p.UserName = QStringLiteral(" "); }, 0, Model::UserNameField,
         "One of the profiles has an invalid Name!"},
        {"empty server name", [](CPipeProfile &p) { p.ServerName.clear(); }, 0, Model::ServerNameField,
         "One of the profiles has an invalid Name!"},
        {"logon ID and port: the logon ID first",
         [](CPipeProfile &p) {
             p.ServerPort = 0;
             p.LogonID.clear();
         },
         0, Model::LogonIDField, "One of the profiles has an invalid Logon ID!"},
        {"logon ID and port, the logon ID locked: the port",
         [](CPipeProfile &p) {
             p.ServerPort = 0;
             p.LogonID.clear();
         },
         1 << Model::LogonIDField, Model::ServerPortField, "One of the profiles has an invalid Port!"},
        {"the only error in a locked field", port(0), 1 << Model::ServerPortField, Model::NoField,
         "Cannot save changes because one of the profiles has an invalid setting."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ProfileCollection profiles = three;
        r.change(profiles[1]);
        // Cid is also wrong, so the message and focus show that the earliest faulty profile, Bob,
        // is the one reported.
        profiles[2].ServerPort = 0; // a later profile is also wrong: the earlier one is named
        Model m;
        m.SetLocalProfileCollection(profiles);
        m.SetLockouts(r.lockouts);
        // Ann is shown at the start, so the refusal has to switch the selection to Bob (2) before
        // it can focus his field.
        m.SetSelectedProfileIndex(1); // not the profile with the error

        ScriptedPrompts prompts;
        prompts.answer(PromptAnswer::Ok);
        EXPECT_FALSE(m.SaveChanges(prompts));
        EXPECT_FALSE(m.DidSaveChanges());
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, QString::fromLatin1(r.message));
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral(ORBIX_APP_TITLE));
        // The profile with the error is shown, its field has the focus.
        EXPECT_EQ(m.SelectedProfileIndex(), 2);
        EXPECT_EQ(m.fieldText(Model::UserNameField), profiles[1].UserName);
        EXPECT_EQ(m.focusField(), r.field);
        if (r.field != Model::NoField) {
            EXPECT_TRUE(m.fieldMarked(r.field));
        }
    }
}

TEST(RemoteSettingsModel, EditsOfTheShownProfileCountWithoutLeavingTheField)
{
    // Zero, out of range, letters, a number too large for 32 bits, trailing letters and empty text
    // must all fail at save, even though the field is never left.
    for (const char *typed : {"0", "70000", "abc", "99999999999", "12abc", ""}) {
        SCOPED_TRACE(typed);
        Model m;
        m.SetLocalProfileCollection(three);
        // Cid is the shown profile, so the typed port is checked as part of the collection without
        // leaveField.
        m.SetSelectedProfileIndex(3);
        m.editField(Model::ServerPortField, QString::fromLatin1(typed));
        ScriptedPrompts prompts;
        prompts.answer(PromptAnswer::Ok);
        EXPECT_FALSE(m.SaveChanges(prompts));
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("One of the profiles has an invalid Port!"));
        EXPECT_EQ(m.focusField(), int(Model::ServerPortField));
        // The field still shows what was typed.
        EXPECT_EQ(m.fieldText(Model::ServerPortField), QString::fromLatin1(typed));
    }
}

TEST(RemoteSettingsModel, AValidCollectionIsSavedWithItsEdits)
{
    Model m;
    m.SetLocalProfileCollection(three);
    m.SetSelectedProfileIndex(2);
    // Bob (selection 2) gets a new server and TLS, and the new profile added next copies both from
    // him.
    m.editField(Model::ServerNameField, QStringLiteral("new.example"));
    m.leaveField(Model::ServerNameField);
    m.setTls(true);
    m.AddNewProfile();
    // The new profile is now selected, so this logon ID goes to it and not to Bob.
    m.editField(Model::LogonIDField, QStringLiteral("fresh"));
    m.leaveField(Model::LogonIDField);
    ScriptedPrompts prompts;
    // No answer is scripted for the prompts, so a save that showed any box would fail this test.
    EXPECT_TRUE(m.SaveChanges(prompts));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(m.DidSaveChanges());
    const ProfileCollection &saved = m.GetLocalProfileCollection();
    // Three original profiles plus one new, and the new one is selected as 4.
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[1].ServerName, QStringLiteral("new.example"));
    EXPECT_TRUE(saved[1].Tls);
    EXPECT_FALSE(saved[0].Tls);
    // The new profile copied the server of the one selected, TLS included.
    EXPECT_EQ(saved[3].ServerName, QStringLiteral("new.example"));
    EXPECT_TRUE(saved[3].Tls);
    EXPECT_EQ(saved[3].LogonID, QStringLiteral("fresh"));
    EXPECT_EQ(m.SelectedProfileIndex(), 4);
}

TEST(RemoteSettingsModel, CancelHandsNothingBack)
{
    const ProfileCollection original = three;
    Model m;
    m.SetLocalProfileCollection(original);
    m.SetSelectedProfileIndex(1);
    m.editField(Model::UserNameField, QStringLiteral("Edited"));
    m.leaveField(Model::UserNameField);
    m.DeleteSelected();
    // After Cancel the model hands back an empty collection, and the edit and the deletion are
    // dropped with it.
    m.Cancel();
    EXPECT_FALSE(m.DidSaveChanges());
    EXPECT_TRUE(m.GetLocalProfileCollection().isEmpty());
    // The test's own copy of the profiles still holds its first name.
    EXPECT_EQ(original[0].UserName, QStringLiteral("Ann"));
}

TEST(RemoteSettingsModel, RenamingInTheListFollowsTheNameFieldsRule)
{
    struct Row {
        const char *typed;
        bool taken;
        const char *name;
    };
    // Spaces around a name are trimmed; markup text is kept as typed; an empty or blank name is
    // refused and Bob's name stays.
    const Row rows[] = {
        {"  Workshop  ", true, "Workshop"},
        {"Depot <b>1</b>", true, "Depot <b>1</b>"},
        {"", false, "Bob"},
        {"   ", false, "Bob"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        Model m;
        m.SetLocalProfileCollection(three);
        m.SetSelectedProfileIndex(2);
        // The return value tells whether the new name was taken.
        EXPECT_EQ(m.renameSelected(QString::fromLatin1(r.typed)), r.taken);
        EXPECT_EQ(m.GetLocalProfileCollection()[1].UserName, QString::fromLatin1(r.name));
        EXPECT_EQ(m.fieldText(Model::UserNameField), QString::fromLatin1(r.name));
        // The list row for Bob, index 1, shows the same text as the profile and the name field.
        EXPECT_EQ(m.listTexts()[1], QString::fromLatin1(r.name));
    }
}

} // namespace
