// The Remote Downloader Settings dialog offscreen (Enter and the focus, F2, save, cancel, the
// masked logon ID), and the main window's profiles: the list at start, Edit profile, --remote.
#include "UiFixture.h"

#include "remote/ProfileStore.h"
#include "ui/frmRemoteSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

using namespace orbix;
using namespace orbix::test;
using Model = RemoteSettingsDialogModel;

namespace {

// A logon ID distinctive enough that finding it anywhere in a widget's readable text means it was
// shown; every masking check searches shownTexts for it.
const QString Secret = QStringLiteral("secret-logon-7731");

// Fills the four fields the tests give a profile, with the logon ID taken from the name, so "Ann"
// gets the logon ID "Ann-logon".
CPipeProfile usable(const QString &name, const QString &server, int port)
{
    CPipeProfile p;
    p.UserName = name;
    p.LogonID = name + QStringLiteral("-logon");
    p.ServerName = server;
    p.ServerPort = port;
    return p;
}

// Returns an empty array when the file cannot be opened, so a store that was never written
// compares as empty bytes rather than failing the read.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every text a person could read in the widget and its children.
QStringList shownTexts(QWidget *top)
{
    // The title comes first because it is read on screen like any label.
    QStringList texts{top->windowTitle()};
    // findChildren searches recursively, so widgets nested in group boxes and layouts are covered
    // too.
    for (QWidget *w : top->findChildren<QWidget *>()) {
        // A QLineEdit contributes displayText, not text, so a masked field adds its mask
        // characters and not its content; that is what lets the masking checks tell shown from
        // hidden. QAbstractButton is tested last and covers check boxes, radio buttons and push
        // buttons.
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text() << label->toolTip();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->displayText();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        else if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                texts << list->item(i)->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        // Every widget's tool tip is added, whatever its kind, after the text its kind holds.
        texts << w->toolTip();
    }
    return texts;
}

// Substring search, so the secret is found even when embedded in a longer text.
bool anyContains(const QStringList &texts, const QString &secret)
{
    for (const QString &t : texts)
        if (t.contains(secret))
            return true;
    return false;
}

// Shown and active, so the focus can move as it does for the user.
void showActive(QWidget *w)
{
    // Activation is needed because focus changes, which the Enter tests check, only happen in the
    // active window.
    w->show();
    QApplication::setActiveWindow(w);
    // ASSERT in a void helper only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Types over the field's text and presses Enter, as the user does.
void typeInto(QLineEdit *field, const QString &text)
{
    // Selecting first makes the typed text replace the field's content instead of being appended
    // to it.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Ends a modal dialog that a fault left open, so the test fails instead of waiting for ever.
void mustHaveClosed(QDialog *dialog)
{
    // A dialog that closed as expected needs nothing; otherwise done(Rejected) ends its modal loop
    // so the click that opened it returns.
    if (!dialog->isVisible())
        return;
    ADD_FAILURE() << "the dialog stayed open";
    dialog->done(QDialog::Rejected);
}

// Two rounds, so events posted while the first round runs, such as a focus change queued by a key
// handler, are delivered before the checks.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Each test gets a fresh ScriptedPrompts: message boxes are recorded in boxes, and answers must be
// queued with answer() before the box appears.
class RemoteSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApp(); }
    ScriptedPrompts prompts;
};

TEST_F(RemoteSettingsDialog, EnterSendsTheFocusToTheFirstErrorAndSaveChecksEveryField)
{
    frmRemoteSettings dialog(prompts);
    // As a new-profile dialog it opens with one fresh profile, the default name selected and the
    // default port 48051.
    dialog.model().SetIsNewProfileDialog(true);
    ASSERT_NO_FATAL_FAILURE(showActive(&dialog));
    saveScreenshot(&dialog, "remote-settings");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Remote Downloader Settings"));

    // Opened as a new-profile dialog: the new profile is there, its name selected for typing over.
    ASSERT_EQ(dialog.lstProfiles->count(), 1);
    EXPECT_EQ(dialog.lstProfiles->item(0)->text(), QStringLiteral("New User Profile 1"));
    EXPECT_TRUE(dialog.txtField[0]->hasFocus());
    EXPECT_EQ(dialog.txtField[0]->selectedText(), QStringLiteral("New User Profile 1"));
    EXPECT_EQ(dialog.txtField[3]->text(), QStringLiteral("48051"));

    // Because the whole default name is selected, the typed "Workshop" replaces it, and Enter
    // carries it into the list entry.
    QTest::keyClicks(dialog.txtField[0], QStringLiteral("Workshop"));
    QTest::keyClick(dialog.txtField[0], Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog.lstProfiles->item(0)->text(), QStringLiteral("Workshop"));
    // Enter checks the fields and moves focus to the first one with an error, skipping the name
    // field that is now valid.
    EXPECT_TRUE(dialog.txtField[1]->hasFocus()) << "the logon ID is the first field with an error";
    // The valid name field's Base color serves as the normal color; a marked field differs from
    // it.
    const QColor normal = dialog.txtField[0]->palette().color(QPalette::Base);
    EXPECT_NE(dialog.txtField[1]->palette().color(QPalette::Base), normal);
    EXPECT_NE(dialog.txtField[2]->palette().color(QPalette::Base), normal);

    QTest::keyClicks(dialog.txtField[1], Secret);
    // The mark goes as soon as the text changes, before Enter checks the field again.
    EXPECT_EQ(dialog.txtField[1]->palette().color(QPalette::Base), normal) << "typing takes the mark away";
    QTest::keyClick(dialog.txtField[1], Qt::Key_Return);
    settle();
    EXPECT_TRUE(dialog.txtField[2]->hasFocus());

    QTest::keyClicks(dialog.txtField[2], QStringLiteral("relay.example.net"));
    // 70000 is typed over the default port so that the port is the only field still in error.
    dialog.txtField[3]->setFocus();
    dialog.txtField[3]->selectAll();
    QTest::keyClicks(dialog.txtField[3], QStringLiteral("70000"));
    QTest::keyClick(dialog.txtField[3], Qt::Key_Return);
    settle();
    EXPECT_TRUE(dialog.txtField[3]->hasFocus()) << "the field left is the one with the error: it keeps the focus";
    EXPECT_NE(dialog.txtField[3]->palette().color(QPalette::Base), normal);

    // The answer is queued before the click because the box is raised during the click's handling.
    prompts.answer(PromptAnswer::Ok);
    dialog.cmdSaveChanges->click();
    settle();
    // Save refuses with a single box and keeps the dialog open, focus on the bad port, nothing
    // saved.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("One of the profiles has an invalid Port!"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.txtField[3]->hasFocus());
    EXPECT_FALSE(dialog.model().DidSaveChanges());

    dialog.txtField[3]->selectAll();
    QTest::keyClicks(dialog.txtField[3], QStringLiteral("4000"));
    dialog.cmdSaveChanges->click();
    // With every field valid, Save closes the dialog at once, so no settle is needed before
    // reading the result.
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_TRUE(dialog.model().DidSaveChanges());
    // The saved copy holds the logon ID as typed, unmasked; masking only affects display.
    const ProfileCollection saved = dialog.model().GetLocalProfileCollection();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].UserName, QStringLiteral("Workshop"));
    EXPECT_EQ(saved[0].LogonID, Secret);
    EXPECT_EQ(saved[0].ServerName, QStringLiteral("relay.example.net"));
    EXPECT_EQ(saved[0].ServerPort, 4000);
}

TEST_F(RemoteSettingsDialog, F2RenamesThroughTheNameFieldsRule)
{
    frmRemoteSettings dialog(prompts);
    // The three profiles differ in name and server so that an edit to the wrong one would show.
    dialog.model().SetLocalProfileCollection(
        {usable("Ann", "a.example", 1), usable("Bob", "b.example", 2), usable("Cid", "c.example", 3)});
    // The selected index counts from 1: index 2 selects "Bob", list row 1, the row the checks
    // below read.
    dialog.model().SetSelectedProfileIndex(2);
    ASSERT_NO_FATAL_FAILURE(showActive(&dialog));

    const struct {
        const char *typed;
        const char *name;
    } rows[] = {{"  Workshop <b>2</b>  ", "Workshop <b>2</b>"}, {"   ", "Workshop <b>2</b>"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        dialog.lstProfiles->setFocus();
        QTest::keyClick(dialog.lstProfiles, Qt::Key_F2);
        // F2 opens the list's item editor, a QLineEdit inside the viewport; finding it proves the
        // entry is editable.
        auto *editor = dialog.lstProfiles->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr) << "F2 opens the entry for editing";
        editor->setText(QString::fromLatin1(r.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        // The list entry, the name field and the model's profile must all agree after the rename.
        EXPECT_EQ(dialog.lstProfiles->item(1)->text(), QString::fromLatin1(r.name));
        EXPECT_EQ(dialog.txtField[0]->text(), QString::fromLatin1(r.name));
        EXPECT_EQ(dialog.model().GetLocalProfileCollection()[1].UserName, QString::fromLatin1(r.name));
    }
    // The first entry must stay untouched, so the rename reached only the selected profile.
    EXPECT_EQ(dialog.lstProfiles->item(0)->text(), QStringLiteral("Ann"));
}

TEST_F(RemoteSettingsDialog, TheLogonIDIsMaskedUntilAskedFor)
{
    frmRemoteSettings dialog(prompts);
    CPipeProfile p = usable("Workshop", "relay.example", 48051);
    p.LogonID = Secret;
    dialog.model().SetLocalProfileCollection({p});
    // One-based again: index 1 is the only profile.
    dialog.model().SetSelectedProfileIndex(1);
    ASSERT_NO_FATAL_FAILURE(showActive(&dialog));
    // The field holds the secret in text() while its displayText, which shownTexts reads, stays
    // masked.
    EXPECT_EQ(dialog.txtField[1]->text(), Secret);
    EXPECT_FALSE(anyContains(shownTexts(&dialog), Secret));
    dialog.chShowLogonID->click();
    EXPECT_EQ(dialog.txtField[1]->displayText(), Secret);
    // A second click masks it again, so showing it is not a one-way switch.
    dialog.chShowLogonID->click();
    EXPECT_FALSE(anyContains(shownTexts(&dialog), Secret));
}

class WindowProfiles : public MainWindowFixture {
protected:
    // The same path MainWindowFixture::load gives the window as its profile store, so writeStore
    // prepares what load reads.
    QString storeFile() const { return dataDir.path() + "/Arvent Systems/RemoteServer.conf"; }
    // Asserts inside, so callers wrap it in ASSERT_NO_FATAL_FAILURE; the folder is made first
    // because QFile does not create parent folders.
    void writeStore(const QByteArray &text)
    {
        QDir().mkpath(dataDir.path() + "/Arvent Systems");
        QFile f(storeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Two profiles under the keys A and B of the Profiles group; A holds the secret logon ID and
    // the out-of-range port 70000.
    const QByteArray handWritten = "[Profiles]\n"
                                   "A\\UserName=Workshop\n"
                                   "A\\LogonID=" +
                                   Secret.toLatin1() +
                                   "\n"
                                   "A\\ServerName=relay.example.net\n"
                                   "A\\ServerPort=70000\n"
                                   "B\\UserName=Depot\n"
                                   "B\\LogonID=depot-logon\n"
                                   "B\\ServerName=10.1.1.1\n"
                                   "B\\ServerPort=48051\n";
};

TEST_F(WindowProfiles, TheListIsFilledAtStartAndRemoteIsOfferedOnlyWithTheStartOption)
{
    ASSERT_NO_FATAL_FAILURE(writeStore(handWritten));
    // The same store is loaded once without the remote option and once with it; the window is
    // reset at the end of each round so the next load starts fresh.
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        // editEnvironment runs inside load, after the defaults are set and before the window is
        // built.
        editEnvironment = [remote](DownloaderEnvironment &env) { env.remoteOption = remote; };
        load();
        ASSERT_EQ(window->cboPipeProfiles->count(), 2);
        EXPECT_EQ(window->cboPipeProfiles->itemText(0), QStringLiteral("Workshop"));
        EXPECT_EQ(window->cboPipeProfiles->itemText(1), QStringLiteral("Depot"));
        ASSERT_TRUE(window->chosenProfile());
        // Loaded as written, port 70000 included: it is refused when it is used.
        EXPECT_EQ(window->chosenProfile()->ServerPort, 70000);
        EXPECT_EQ(window->opRemote->isVisibleTo(window.get()), remote);
        EXPECT_EQ(window->opRemote->isEnabled(), remote);
        // The profile list stays hidden until the remote option is chosen, even when it is
        // offered.
        EXPECT_FALSE(window->cboPipeProfiles->isVisibleTo(window.get()));
        if (remote) {
            window->opRemote->click();
            EXPECT_TRUE(window->cboPipeProfiles->isVisibleTo(window.get()));
            EXPECT_TRUE(window->cmdPipeProfiles->isVisibleTo(window.get()));
            // chosenProfile follows the list's current row.
            window->cboPipeProfiles->setCurrentIndex(1);
            EXPECT_EQ(window->chosenProfile()->UserName, QStringLiteral("Depot"));
        }
        EXPECT_FALSE(anyContains(shownTexts(window.get()), Secret));
        // Loading A's invalid port raises no box.
        EXPECT_TRUE(prompts.boxes.empty());
        window.reset();
    }
}

TEST_F(WindowProfiles, EditProfileSavesWhatTheDialogSaved)
{
    ASSERT_NO_FATAL_FAILURE(writeStore(handWritten));
    editEnvironment = [](DownloaderEnvironment &env) { env.remoteOption = true; };
    load();
    window->opRemote->click();
    window->cboPipeProfiles->setCurrentIndex(1);
    bool seen = false;
    // Registered before the click because the click runs the dialog's modal loop and returns only
    // when the dialog closes; the poll finds the dialog from inside that loop.
    onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<frmRemoteSettings *>(w);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        // Opened on the profile chosen in the window.
        EXPECT_EQ(dialog->model().SelectedProfileIndex(), 2);
        EXPECT_EQ(dialog->txtField[2]->text(), QStringLiteral("10.1.1.1"));
        // The hand-written port is fixed, one profile deleted, one added.
        dialog->lstProfiles->setCurrentRow(0);
        typeInto(dialog->txtField[3], QStringLiteral("48052"));
        // After Depot is deleted, New adds "New User Profile 2", and its logon ID is typed so it
        // can be saved.
        dialog->lstProfiles->setCurrentRow(1);
        dialog->cmdDelete->click();
        dialog->cmdNew->click();
        typeInto(dialog->txtField[1], QStringLiteral("new-logon"));
        dialog->cmdSaveChanges->click();
        mustHaveClosed(dialog);
    });
    window->cmdPipeProfiles->click();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(prompts.boxes.empty());

    // The window's list is rebuilt from the saved profiles: Workshop, then the new one, chosen
    // because the dialog ended on it.
    ASSERT_EQ(window->cboPipeProfiles->count(), 2);
    EXPECT_EQ(window->cboPipeProfiles->itemText(1), QStringLiteral("New User Profile 2"));
    EXPECT_EQ(window->cboPipeProfiles->currentIndex(), 1) << "the dialog's selection";
    ASSERT_TRUE(window->chosenProfile());
    EXPECT_EQ(window->chosenProfile()->ServerName, QStringLiteral("relay.example.net"));

    ProfileCollection stored;
    // Reading the store back from disk shows the dialog's edits were written, not just kept in
    // memory.
    ASSERT_TRUE(ProfileStore(nullptr, storeFile()).Load(stored));
    ASSERT_EQ(stored.size(), 2);
    const CPipeProfile *workshop = FindProfileByKey(stored, QStringLiteral("A"));
    ASSERT_NE(workshop, nullptr);
    EXPECT_EQ(workshop->ServerPort, 48052);
    EXPECT_EQ(FindProfileByKey(stored, QStringLiteral("B")), nullptr);
    const CPipeProfile *added = FindProfileByName(stored, QStringLiteral("New User Profile 2"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->LogonID, QStringLiteral("new-logon"));
    // The new profile got a 38-character UniqueID, and the window's chosen profile carries the
    // same one, so the window read back what was stored.
    EXPECT_EQ(added->UniqueID.size(), 38);
    EXPECT_EQ(window->chosenProfile()->UniqueID, added->UniqueID);
}

TEST_F(WindowProfiles, CancelAfterEditsChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(writeStore(handWritten));
    // Without the remote option; the Edit profile button is clicked directly.
    load();
    // The store's bytes before the dialog, so Cancel can be checked byte for byte.
    const QByteArray before = fileBytes(storeFile());
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmRemoteSettings *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->lstProfiles->setCurrentRow(0);
        // No selectAll here, so " edited" is appended to the existing name.
        QTest::keyClicks(dialog->txtField[0], QStringLiteral(" edited"));
        QTest::keyClick(dialog->txtField[0], Qt::Key_Return);
        dialog->cmdDelete->click(); // what is left could be saved: only Cancel keeps it from the store
        dialog->cmdCancel->click();
        mustHaveClosed(dialog);
    });
    window->cmdPipeProfiles->click();
    EXPECT_EQ(fileBytes(storeFile()), before);
    // The window keeps its two profiles and the original first name, so Cancel also left its
    // in-memory list alone.
    ASSERT_EQ(window->profiles().size(), 2);
    EXPECT_EQ(window->profiles()[0].UserName, QStringLiteral("Workshop"));
    EXPECT_EQ(window->cboPipeProfiles->count(), 2);
}

TEST_F(WindowProfiles, AStoreThatCannotBeMadeIsToldAndTheWindowStartsWithout)
{
    // A plain file stands where a folder of the store's path must be made, so creating the store
    // beneath it cannot succeed.
    QFile blocker(dataDir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    editEnvironment = [this](DownloaderEnvironment &env) {
        env.profileStoreFile = dataDir.path() + "/blocker/Arvent Systems/RemoteServer.conf";
        env.remoteOption = true;
    };
    // Queued before load because the box is raised while the window loads.
    prompts.answer(PromptAnswer::Ok);
    load();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, ProfileStore::ProblemText());
    EXPECT_EQ(window->cboPipeProfiles->count(), 0);
    EXPECT_FALSE(window->chosenProfile());
    EXPECT_TRUE(window->cmdDownload->isEnabled()) << "the window starts all the same";

    // Edit profile opens on a new profile; saving it is told the same way and keeps nothing.
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmRemoteSettings *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->lstProfiles->count(), 1);
        typeInto(dialog->txtField[1], QStringLiteral("x"));
        typeInto(dialog->txtField[2], QStringLiteral("relay.example"));
        dialog->cmdSaveChanges->click();
        mustHaveClosed(dialog);
    });
    // A second answer is needed for the box that saving raises.
    prompts.answer(PromptAnswer::Ok);
    window->cmdPipeProfiles->click();
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[1].text, ProfileStore::ProblemText());
    // The blocking file is left as it was, so the failed save wrote nothing in its place.
    EXPECT_EQ(fileBytes(dataDir.path() + "/blocker"), QByteArray("not a folder"));
}

} // namespace
