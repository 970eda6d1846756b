// The users and chat dialogs offscreen, driven by the pipe controller over a virtual network with
// a scripted Remote Server: what they show, what the user's clicks make the controller do, and
// that nothing a peer sends is ever interpreted.
#include "UiFixture.h"

#include "platform/CommsError.h"
#include "remote/PipeFixture.h"
#include "ui/frmPipeChatDialog.h"
#include "ui/frmPipeUsersDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace orbix::test {
namespace {

// The prompts of these dialogs: every box is kept, with whether the users dialog showed while it
// was up, and answered from the script.
class BoxRecorder : public IUserPrompts {
public:
    // Every request is kept in the order asked, whether or not an answer was scripted for it.
    std::vector<MessageBoxRequest> boxes;
    // One scripted answer is used up per box, taken from the front.
    std::deque<PromptAnswer> answers;
    // Runs before the answer is taken, so a test can see the state of the windows while the box is
    // up.
    std::function<void(const MessageBoxRequest &)> onBox;

    PromptAnswer messageBox(const MessageBoxRequest &request) override
    {
        boxes.push_back(request);
        if (onBox)
            onBox(request);
        // An unscripted box fails the test but still returns the default answer, so the code under
        // test can run on.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected box: " << request.text.toStdString();
            return defaultAnswer(request);
        }
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Every input box is declined; these dialogs are not expected to ask for input.
    std::optional<QString> inputBox(const InputBoxRequest &) override { return std::nullopt; }
};

// Takes a window out of the controller's register when it goes (the controller outlives it here).
struct Withdrawn {
    CPipeController &controller;
    IRemoteStateable *window;
    // Declared after its dialog, the guard is destroyed first, so the controller lets go of the
    // window before the window itself is destroyed.
    ~Withdrawn() { controller.WithdrawStateableForm(window); }
};

// The window the dialogs are shown over.
class OwnerWidget : public QWidget, public IOwnerWindow {};

PipeUserPtr userOf(int id, const QString &name, bool piped = false)
{
    auto u = std::make_shared<CPipeUser>();
    // The client ID is kept as a decimal string, while the list items carry it as an integer under
    // Qt::UserRole.
    u->ClientID = QString::number(id);
    u->UserName = name;
    u->setPiped(piped);
    return u;
}

QStringList itemsOf(const QListWidget *list)
{
    QStringList texts;
    // Each entry becomes "text#id", so one comparison checks both the name shown and the client it
    // stands for.
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text() + "#" + list->item(i)->data(Qt::UserRole).toString();
    return texts;
}

// Made before any widget of the fixture.
struct WidgetApp {
    // As the first base, WidgetApp is built before PipeFixture and the members, so the widget
    // application exists before any widget is made.
    WidgetApp() { ensureWidgetApp(); }
};

class PipeDialogs : private WidgetApp, public PipeFixture {
protected:
    PipeDialogs()
    {
        // The owner is shown so that dialogs can be window-modal over it and can compete with it
        // for the focus.
        owner.resize(400, 300);
        owner.show();
    }
    // The controller belongs to PipeFixture and is destroyed after this; clearing the chat dialog
    // first leaves it no pointer to a dialog that a test created and has already destroyed.
    ~PipeDialogs() override { controller.SetChatDialog(nullptr); }

    // The row of the entry whose client ID is given, -1 when none.
    static int rowOf(const QListWidget *list, int id)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == id)
                return i;
        return -1;
    }
    // The user clicks the entry of that client.
    static void clickUser(frmPipeUsersDialog &d, int id)
    {
        const int row = rowOf(d.lstUsers, id);
        // Failing here returns only from this helper; the test body still goes on.
        ASSERT_GE(row, 0) << "client " << id << " is not listed";
        // Making the row current stands in for the user's click.
        d.lstUsers->setCurrentRow(row);
    }

    BoxRecorder boxes;
    OwnerWidget owner;
};

// ---- The users dialog ----

TEST_F(PipeDialogs, TheListShowsTheOtherUsersTrimmedInOrder)
{
    frmPipeUsersDialog d(boxes);
    // Before any list arrives, the dialog shows the waiting text and Connect is disabled.
    EXPECT_EQ(d.lblInstructions->text(), QStringLiteral("Retrieving a list of active Users; Please wait..."));
    EXPECT_FALSE(d.cmdConnect->isEnabled());

    struct Row {
        const char *what;
        std::vector<PipeUserPtr> users;
        QStringList items;
        const char *instructions;
    };
    // This client is 3: its own entry is left out, names are trimmed, and the rest keep the order
    // given (9, 7, 12), sorted neither by name nor by ID; a list holding only this client reads
    // the same as an empty one.
    const std::vector<Row> rows = {
        {"only this client",
         {userOf(3, "Alice")},
         {},
         "No Users are currently logged on the Remote Diagnostics network."},
        {"nobody", {}, {}, "No Users are currently logged on the Remote Diagnostics network."},
        {"three others",
         {userOf(9, "  Carol  "), userOf(3, "Alice"), userOf(7, "Bob [Downloader]"), userOf(12, "Zed")},
         {"Carol#9", "Bob [Downloader]#7", "Zed#12"},
         "Please select the User to whom you would like to connect:"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        d.SetUserList(row.users, 3);
        EXPECT_EQ(itemsOf(d.lstUsers), row.items);
        EXPECT_EQ(d.lblInstructions->text(), QString::fromLatin1(row.instructions));
        // Each new list leaves nothing selected here, because nothing was selected in the list
        // before it.
        EXPECT_FALSE(d.cmdConnect->isEnabled()) << "nothing is selected yet";
        EXPECT_EQ(d.SelectedClientID(), -1);
    }
    clickUser(d, 7);
    // Selecting an entry is what enables Connect.
    EXPECT_TRUE(d.cmdConnect->isEnabled());
    EXPECT_EQ(d.SelectedClientID(), 7);
    d.show();
    saveScreenshot(&d, QStringLiteral("frmPipeUsersDialog"));
}

TEST_F(PipeDialogs, ARefreshKeepsTheSelectedUserWhileListed)
{
    frmPipeUsersDialog d(boxes);
    d.SetUserList({userOf(7, "Bob"), userOf(9, "Carol"), userOf(11, "Dave")}, 3);
    clickUser(d, 9);
    struct Row {
        const char *what;
        std::vector<PipeUserPtr> users;
        int selected;
    };
    // The selection follows the client ID, not the row, so it survives Carol moving to row 0; once
    // she drops out it is cleared, and it is not brought back when she returns.
    const std::vector<Row> rows = {
        {"the same list", {userOf(7, "Bob"), userOf(9, "Carol"), userOf(11, "Dave")}, 9},
        {"Carol moved to the top", {userOf(9, "Carol"), userOf(11, "Dave")}, 9},
        {"Carol gone", {userOf(7, "Bob"), userOf(11, "Dave")}, -1},
        {"Carol back: nobody chose her again", {userOf(9, "Carol"), userOf(11, "Dave")}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        d.SetUserList(row.users, 3);
        EXPECT_EQ(d.SelectedClientID(), row.selected);
        EXPECT_EQ(d.cmdConnect->isEnabled(), row.selected != -1);
        const int shown = d.lstUsers->currentRow();
        // The row the list shows as current must agree with SelectedClientID(), so the two cannot
        // drift apart.
        EXPECT_EQ(shown >= 0 ? d.lstUsers->item(shown)->data(Qt::UserRole).toInt() : -1, row.selected);
    }
}

// The controller's choice with the dialog modal over the window: a user who has gone, or is in a
// pipe already, gets the box with its words and the dialog again; Cancel then ends the choice.
TEST_F(PipeDialogs, AUserGoneOrAlreadyPipedGetsItsBoxAndTheDialogAgain)
{
    struct Row {
        const char *what;
        int choose;
        std::function<void(ScriptedRelay &)> meanwhile;
        const char *box;
        QStringList secondList;
    };
    const std::vector<Row> rows = {
        {"gone before Connect",
         7,
         [](ScriptedRelay &relay) {
             // The relay's users shrink to Carol alone before Connect, so by the time of the click
             // Bob is no longer listed.
             relay.others = {{9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
             relay.send(35);
         },
         "Bob [Downloader] is not currently logged on the the Remote Downloader network!",
         {"Carol#9"}},
        {"already piped",
         9,
         [](ScriptedRelay &) {},
         "Carol is already connected to another User!",
         {"Bob [Downloader]#7", "Carol#9"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        boxes.boxes.clear();
        // Reset on each pass: Bob without the extra fields, and Carol with the trailing flag set
        // to true.
        relay.others = {{7, QStringLiteral("Bob [Downloader]")},
                        {9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
        frmPipeUsersDialog d(boxes);
        Withdrawn guard{controller, &d};
        logOn();
        // It starts true, so the expectation below fails if the box never ran onBox.
        bool shownDuringBox = true;
        boxes.answers = {PromptAnswer::Ok};
        boxes.onBox = [&](const MessageBoxRequest &) { shownDuringBox = d.isVisible(); };
        QStringList secondList;
        bool modalOverOwner = false;
        // ChooseTargetUser() only returns after these scheduled steps have run, so its wait moves
        // the virtual clock: the selection at 0.5 s, Connect at 1.0 s, Cancel at 2.0 s.
        host.post(0.5, [&] {
            // Recorded while the dialog is up: visible, window-modal and parented to the owner
            // passed in.
            modalOverOwner = d.isVisible() && d.windowModality() == Qt::WindowModal && d.parentWidget() == &owner;
            clickUser(d, row.choose);
            row.meanwhile(relay);
        });
        host.post(1.0, [&] { d.cmdConnect->click(); });
        host.post(2.0, [&] {
            // At 2.0 s, after the box, the dialog must be showing again with the list as it now
            // stands.
            secondList = d.isVisible() ? itemsOf(d.lstUsers) : QStringList{"(hidden)"};
            d.cmdCancel->click();
        });
        const PipeUserPtr chosen = controller.ChooseTargetUser(&d, &owner);
        // Cancel ends the whole choice with no user, even after a Connect was refused.
        EXPECT_EQ(chosen, nullptr);
        EXPECT_TRUE(modalOverOwner);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QString::fromLatin1(row.box));
        EXPECT_EQ(boxes.boxes[0].icon, PromptIcon::Information);
        EXPECT_EQ(boxes.boxes[0].buttons, PromptButtons::Ok);
        EXPECT_FALSE(shownDuringBox) << "the box comes after the dialog was hidden";
        EXPECT_EQ(secondList, row.secondList) << "the dialog again, with the list as it is now";
        // Logging off and letting the clock run starts the next pass from a fresh logon.
        controller.DisconnectAndLogOff();
        host.advance(0.1);
    }
}

// Closing by the title bar is Cancel, whoever is selected; Esc is too. Nothing is asked for.
TEST_F(PipeDialogs, ClosingTheUsersDialogIsCancel)
{
    struct Row {
        const char *what;
        std::function<void(frmPipeUsersDialog &)> close;
    };
    const std::vector<Row> rows = {
        {"title bar", [](frmPipeUsersDialog &d) { d.close(); }},
        {"Esc", [](frmPipeUsersDialog &d) { d.reject(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        frmPipeUsersDialog d(boxes);
        Withdrawn guard{controller, &d};
        // DoConnectionProcess() logs on with this profile itself, so no logOn() call is made here.
        CPipeProfile profile;
        profile.UserName = QStringLiteral("Alice");
        profile.LogonID = QStringLiteral("tech-07");
        profile.ServerName = QStringLiteral("localhost");
        profile.ServerPort = kRelayPort;
        std::int32_t selectedBeforeClose = -1;
        host.post(0.5, [&] {
            clickUser(d, 7);
            selectedBeforeClose = d.SelectedClientID();
            row.close(d);
        });
        // Only frames received after this point are counted, which leaves out those from earlier
        // passes.
        const std::size_t before = relay.received().size();
        EXPECT_FALSE(controller.DoConnectionProcess(profile, &d, &owner));
        host.advance(0.1);
        EXPECT_EQ(selectedBeforeClose, 7);
        // Closing clears the selection that existed just before it, as selectedBeforeClose shows.
        EXPECT_EQ(d.SelectedClientID(), -1);
        EXPECT_FALSE(d.isVisible());
        std::vector<int> types;
        for (std::size_t i = before; i < relay.received().size(); ++i)
            types.push_back(relay.received()[i].type);
        // types.back() needs at least one frame sent in this pass; the log-off at the end provides
        // it.
        EXPECT_EQ(std::count(types.begin(), types.end(), 20), 0) << "no pipe was asked for";
        EXPECT_EQ(types.back(), 7) << "the client logged off";
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// Shown without an owner, the controller waits for the choice; another window taking the focus
// is no choice, Connect is.
TEST_F(PipeDialogs, LosingTheFocusIsNoChoice)
{
    frmPipeUsersDialog d(boxes);
    Withdrawn guard{controller, &d};
    logOn();
    // A second top-level window to take the activation away from the dialog.
    QWidget other;
    other.show();
    bool pendingAfterFocusLost = false;
    bool visibleAfterFocusLost = false;
    host.post(0.5, [&] {
        clickUser(d, 7);
        // The dialog gets an explicit WindowDeactivate and the other window is activated; events
        // are processed before anything is read.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&d, &deactivate);
        other.activateWindow();
        QCoreApplication::processEvents();
        pendingAfterFocusLost = d.SelectionPending();
        visibleAfterFocusLost = d.isVisible();
    });
    host.post(5.0, [&] { d.cmdConnect->click(); });
    // The virtual time of the call is kept, so the return can be placed at the 5.0 s Connect and
    // not at the focus loss at 0.5 s.
    const double started = host.elapsed();
    // With no owner, the dialog is not modal over a window; the controller still waits for the
    // choice.
    const PipeUserPtr chosen = controller.ChooseTargetUser(&d, nullptr);
    EXPECT_TRUE(pendingAfterFocusLost);
    EXPECT_TRUE(visibleAfterFocusLost);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ClientID, QStringLiteral("7"));
    EXPECT_GE(host.elapsed() - started, 5.0) << "the choice came with Connect";
}

TEST_F(PipeDialogs, TheConnectionDroppingClosesTheUsersDialog)
{
    frmPipeUsersDialog d(boxes);
    Withdrawn guard{controller, &d};
    logOn();
    host.post(0.5, [&] {
        clickUser(d, 7);
        // The relay drops the client's connection while the dialog is up and a user is selected.
        relay.closeClient();
    });
    // A dialog that stayed would wait for the user: here the user gives up after a minute.
    host.post(60.0, [&] { d.cmdCancel->click(); });
    const double started = host.elapsed();
    EXPECT_EQ(controller.ChooseTargetUser(&d, &owner), nullptr);
    // The call returns well before the Cancel at 60 s, so it was the lost connection that closed
    // the dialog.
    EXPECT_LT(host.elapsed() - started, 60.0) << "the dialog went with the connection";
    EXPECT_FALSE(d.isVisible());
    // Closed this way, the dialog goes back to an empty list and the waiting text it starts with.
    EXPECT_EQ(d.lstUsers->count(), 0);
    EXPECT_EQ(d.lblInstructions->text(), QStringLiteral("Retrieving a list of active Users; Please wait..."));
}

// ---- The chat dialog ----

struct StatusRow {
    int state;
    bool remote;
    const char *word;
    const char *text;
    bool awaiting;
    bool send;
    bool timer;
};

TEST_F(PipeDialogs, TheChatStatusFollowsTheState)
{
    // States 1 to 3 read the same with or without a partner; from 4 the text names the partner or
    // says "remote User"; only 4 runs the timer, and only 4 and 5 ask before closing.
    const StatusRow rows[] = {
        {1, false, "UnPiped", " No remote user is currently connected.", false, false, false},
        {2, false, "UnPiped", " No remote user is currently connected.", false, false, false},
        {3, true, "UnPiped", " No remote user is currently connected.", false, false, false},
        {4, true, "Waiting", " Waiting for Bench to accept the connection . . .", true, true, true},
        {4, false, "Waiting", " Waiting for remote User to accept the connection . . .", true, true, true},
        {5, true, "Denied", " Bench has denied access to Remote Network.", true, true, false},
        {5, false, "Denied", " remote User has denied access to Remote Network.", true, true, false},
        {6, true, "Granted", " Bench has granted access to Remote Network.", false, true, false},
        {6, false, "Granted", " remote User has granted access to Remote Network.", false, true, false},
    };
    frmPipeChatDialog chat(host, boxes);
    for (const StatusRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << (r.remote ? " with" : " without") << " a partner");
        chat.setRemoteClient(r.remote ? userOf(7, "Bench") : nullptr);
        // Passing false means the state is told again rather than changed, and the status still
        // follows it.
        chat.setState(r.state, false);
        EXPECT_EQ(chat.lblStatus->text(), QString::fromLatin1(r.text));
        EXPECT_EQ(chat.statusPictureKey(), QString::fromLatin1(r.word));
        // Each row must find a picture, so no state is left without an image.
        EXPECT_FALSE(chat.imgStatus->pixmap().isNull());
        EXPECT_EQ(chat.model().closeAsks(), r.awaiting);
        EXPECT_EQ(chat.cmdSend->isEnabled(), r.send);
        EXPECT_EQ(chat.tmrWaitProgress.isActive(), r.timer);
        EXPECT_EQ(chat.windowTitle(),
                  r.remote ? QStringLiteral("Connected to Bench") : QStringLiteral("Not Connected"));
    }
}

TEST_F(PipeDialogs, TheWaitingDotsCountOneTwoThreeAndTheLabelBlinks)
{
    frmPipeChatDialog chat(host, boxes);
    chat.setRemoteClient(userOf(7, "Bench"));
    chat.setState(4, true);
    const QString lead = QStringLiteral(" Waiting for Bench to accept the connection");
    // The timer interval is in seconds of the virtual clock.
    EXPECT_DOUBLE_EQ(chat.tmrWaitProgress.interval(), 0.5);
    // Ticks at 0.5, 1.0, 1.5 and 2.0 s give one, two and three dots, then wrap back to one.
    const QStringList expected = {lead + " .", lead + " . .", lead + " . . .", lead + " ."};
    QStringList seen;
    QList<int> roles;
    for (int i = 0; i < 4; ++i) {
        host.advance(0.5);
        seen << chat.lblStatus->text();
        roles << int(chat.lblStatus->backgroundRole());
    }
    EXPECT_EQ(seen, expected);
    // The background role changes on every tick, so ticks 0 and 2 match each other and differ from
    // ticks 1 and 3.
    EXPECT_NE(roles[0], roles[1]);
    EXPECT_EQ(roles[0], roles[2]);
    EXPECT_NE(roles[2], roles[3]);
    chat.setState(6, true);
    // Granted stops the timer, so two seconds later the text still has no dots.
    host.advance(2.0);
    EXPECT_EQ(chat.lblStatus->text(), QStringLiteral(" Bench has granted access to Remote Network."));
}

// The dialog unloads below state 4 and when state 6 comes as a change; state 6 told again (a
// window registered late) keeps it.
TEST_F(PipeDialogs, TheChatDialogGoesWhenThePipeIsDecided)
{
    struct Row {
        int state;
        bool changed;
        bool staysShown;
    };
    // The dialog stays shown for 4, 5 and a repeated 6; it goes for a changed 6, for 3 and for 1,
    // even when 1 is not a change.
    const Row rows[] = {{4, true, true},  {5, true, true},  {6, false, true},
                        {6, true, false}, {3, true, false}, {1, false, false}};
    frmPipeChatDialog chat(host, boxes);
    chat.setRemoteClient(userOf(7, "Bench"));
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " changed " << r.changed);
        // Each row starts again from Waiting with the dialog shown.
        chat.setState(4, true);
        chat.Show(false, nullptr);
        chat.setState(r.state, r.changed);
        EXPECT_EQ(chat.isVisible(), r.staysShown);
    }
}

// A line from the partner while the dialog is hidden: cut at its NUL, stamped with the partner's
// name and the time, and the dialog comes up without taking the focus from the window.
TEST_F(PipeDialogs, AChatLineWhileHiddenShowsTheDialogWithoutTakingTheFocus)
{
    relay.others = {{7, QStringLiteral("Bench")}};
    frmPipeChatDialog chat(host, boxes, &owner);
    // A fixed clock makes the stamps predictable.
    chat.model().setClock([] { return QStringLiteral("10:00:05 AM"); });
    controller.SetChatDialog(&chat);
    // This brings the controller to state 6, with partner 7 named "Bench", as the assertion and
    // the expected stamps show.
    pipeToBob();
    ASSERT_EQ(controller.state(), 6);
    ASSERT_FALSE(chat.isVisible());
    // The owner is made active first, so the check below can show that the dialog did not take the
    // activation away.
    owner.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &owner);

    // The 7-byte payload holds a NUL after "hi"; only "hi" is shown.
    relay.send(33, QByteArray("hi\0junk", 7));
    host.advance(0.05);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat.isVisible());
    EXPECT_EQ(chat.txtMessages->toPlainText(), QStringLiteral("[Bench: 10:00:05 AM]\nhi"));
    EXPECT_EQ(QApplication::activeWindow(), &owner) << "the keys stay with the main window";

    // Surrounding spaces are trimmed, and a blank line separates this entry from the one before
    // it.
    relay.send(33, QByteArray("  and more  "));
    host.advance(0.05);
    EXPECT_EQ(chat.txtMessages->toPlainText(),
              QStringLiteral("[Bench: 10:00:05 AM]\nhi\n\n[Bench: 10:00:05 AM]\nand more"));
    const QTextCursor caret = chat.txtMessages->textCursor();
    // The caret is left at the end after each new line.
    EXPECT_TRUE(caret.atEnd());
}

// Markup in a name or a line is text: the list, the labels, the title and the message area show
// it as typed, and control characters never reach a widget.
TEST_F(PipeDialogs, WhatThePartnerSendsIsNeverInterpreted)
{
    relay.others = {{7, QStringLiteral("<b>x</b>")}};
    frmPipeUsersDialog users(boxes);
    frmPipeChatDialog chat(host, boxes, &owner);
    chat.model().setClock([] { return QStringLiteral("10:00:05"); });
    controller.SetChatDialog(&chat);
    // Without a grant the pipe stays in Waiting, which gives the waiting label checked below.
    relay.grantAfterPipe = false;
    logOn();
    // The list is filled from the controller's own user list and client ID, as the controller
    // would fill it.
    users.SetUserList(controller.UserList(), controller.MyClientID());
    EXPECT_EQ(itemsOf(users.lstUsers), QStringList{"<b>x</b>#7"});
    controller.PipeToUser(controller.ActiveUser(7));
    host.advance(0.05);
    // ESC becomes one '?' and CR LF two, so each control character is replaced one for one, while
    // the markup is kept as text.
    relay.send(33, QByteArray("<img src=a>\x1b[2J\r\nline"));
    host.advance(0.05);

    EXPECT_EQ(chat.windowTitle(), QStringLiteral("Connected to <b>x</b>"));
    EXPECT_EQ(chat.lblStatus->text(), QStringLiteral(" Waiting for <b>x</b> to accept the connection . . ."));
    EXPECT_EQ(chat.txtMessages->toPlainText(), QStringLiteral("[<b>x</b>: 10:00:05]\n<img src=a>?[2J??line"));
    saveScreenshot(&chat, QStringLiteral("frmPipeChatDialog"));
    // Every label in both dialogs uses plain text, so no name can be rendered as rich text.
    for (const QLabel *label : users.findChildren<QLabel *>() + chat.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // The document holds the tag escaped, which shows it went in as text, not as HTML.
    EXPECT_TRUE(chat.txtMessages->document()->toHtml().contains(QStringLiteral("&lt;img src=a&gt;")));
}

TEST_F(PipeDialogs, SendTrimsSendsAndShowsTheLineButNeverSpacesAlone)
{
    relay.others = {{7, QStringLiteral("Bench")}};
    frmPipeChatDialog chat(host, boxes, &owner);
    chat.model().setClock([] { return QStringLiteral("10:00:05"); });
    controller.SetChatDialog(&chat);
    pipeToBob();
    // Collects every type-33 frame the relay has received so far, the type this file's relay uses
    // for chat lines; later calls therefore include the earlier ones.
    const auto chatFrames = [this] {
        QStringList texts;
        for (const RelayFrame &f : relay.received())
            if (f.type == 33)
                texts << QString::fromLatin1(f.data);
        return texts;
    };
    // The input field holds at most 1000 characters.
    EXPECT_EQ(chat.txtSend->maxLength(), 1000);

    chat.txtSend->setText(QStringLiteral("    "));
    chat.cmdSend->click();
    host.advance(0.05);
    EXPECT_TRUE(chatFrames().isEmpty()) << "spaces alone send nothing";
    EXPECT_TRUE(chat.txtMessages->toPlainText().isEmpty());
    // The field is cleared even when nothing is sent.
    EXPECT_TRUE(chat.txtSend->text().isEmpty());

    chat.txtSend->setText(QStringLiteral("  node 5 next  "));
    chat.cmdSend->click();
    host.advance(0.05);
    EXPECT_EQ(chatFrames(), QStringList{"node 5 next"});
    // Your own lines are stamped with your own user name and shown in the area, as well as being
    // sent.
    EXPECT_EQ(chat.txtMessages->toPlainText(), QStringLiteral("[Alice: 10:00:05]\nnode 5 next"));
    EXPECT_TRUE(chat.txtSend->text().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());

    // Clear empties the message area only.
    chat.cmdClear->click();
    EXPECT_TRUE(chat.txtMessages->toPlainText().isEmpty());

    // Without a partner the line stays here and the user is told.
    frmPipeChatDialog alone(host, boxes);
    alone.setState(4, false);
    boxes.answers = {PromptAnswer::Ok};
    alone.txtSend->setText(QStringLiteral("anyone?"));
    alone.cmdSend->click();
    host.advance(0.05);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("No remote user is currently connected."));
    EXPECT_TRUE(alone.txtMessages->toPlainText().isEmpty());
    // The frames are unchanged, so the line typed in the lone dialog was never sent.
    EXPECT_EQ(chatFrames(), QStringList{"node 5 next"});
}

// Closing while the answer is awaited asks first: No keeps the dialog, Yes logs off; once access
// is granted it just closes.
TEST_F(PipeDialogs, ClosingWhileWaitingAsksBeforeDisconnecting)
{
    relay.others = {{7, QStringLiteral("Bench")}};
    struct Row {
        const char *what;
        bool grant;
        // With no answer scripted, any box fails the test through BoxRecorder.
        std::optional<PromptAnswer> answer; // none: nothing may be asked
        bool stillShown;
        int stateAfter;
    };
    const Row rows[] = {
        {"Waiting, No", false, PromptAnswer::No, true, 4},
        {"Waiting, Yes", false, PromptAnswer::Yes, false, 1},
        {"Granted", true, std::nullopt, false, 6},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        boxes.boxes.clear();
        frmPipeChatDialog chat(host, boxes, &owner);
        controller.SetChatDialog(&chat);
        relay.grantAfterPipe = r.grant;
        pipeToBob();
        chat.Show(false, nullptr);
        if (r.answer)
            boxes.answers = {*r.answer};
        // The close request is what may raise the question; the outcome is read after the clock
        // runs.
        chat.close();
        host.advance(0.1);
        EXPECT_EQ(chat.isVisible(), r.stillShown);
        // No keeps state 4, Yes logs off to 1, and a granted pipe just closes the dialog and stays
        // at 6.
        EXPECT_EQ(controller.state(), r.stateAfter);
        ASSERT_EQ(boxes.boxes.size(), r.answer ? 1u : 0u);
        if (r.answer) {
            EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Do you want to disconnect from Bench?"));
            EXPECT_EQ(boxes.boxes[0].buttons, PromptButtons::YesNo);
            EXPECT_EQ(boxes.boxes[0].icon, PromptIcon::Question);
        }
        // The dialog is unregistered and the client logged off before it is destroyed at the end
        // of the pass.
        controller.SetChatDialog(nullptr);
        controller.DisconnectAndLogOff();
        host.advance(0.1);
    }
}

TEST_F(PipeDialogs, TheMessageAreaKeepsTheLast5000Lines)
{
    frmPipeChatDialog chat(host, boxes);
    chat.model().setClock([] { return QStringLiteral("10:00:05"); });
    // Each line after the first takes three lines: the blank one, the stamp and the text.
    for (int i = 0; i < 1700; ++i)
        chat.SubmitChatMessage(QStringLiteral("line %1").arg(i), QStringLiteral("Bench"));
    const QTextDocument *doc = chat.txtMessages->document();
    EXPECT_EQ(doc->blockCount(), 5000);
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("line 1699"));
    EXPECT_FALSE(chat.txtMessages->toPlainText().contains(QStringLiteral("line 0\n")));
}

// A failure inside setState is reported with the dialog's procedure in front of where it came
// from, and the other windows still hear of the change.
TEST_F(PipeDialogs, AFailureInSetStateNamesTheDialog)
{
    RecordingSink errors;
    // Reports from handlers go to errors, and each failure becomes one entry in its errorLog.
    HandlerErrorReport report(&errors, nullptr);
    frmPipeChatDialog chat(host, boxes);
    // The picture lookup fails only for "Denied", the picture of state 5, so only that move fails
    // inside setState.
    chat.setPictures([](const QString &word) {
        if (word == QLatin1String("Denied"))
            raiseCommsError(0, QStringLiteral("no such picture"), QStringLiteral("ImageList.ListImages"));
        return ChatStatusPicture(word);
    });
    ScriptedUsersWindow other(host, controller);
    controller.SetChatDialog(&chat);
    // A second registered window, used to check that it still hears of the state change.
    controller.SubmitStateableForm(&other);
    relay.grantAfterPipe = false;
    pipeToBob();
    // The relay's message moves the controller to state 5, which the assertion below confirms.
    relay.send(52, QByteArray(1, '\0'));
    host.advance(0.05);
    ASSERT_EQ(controller.state(), 5);
    ASSERT_EQ(errors.errorLog.size(), 1) << errors.errorLog.join('\n').toStdString();
    // The report ends with the dialog's procedure, and the place where the failure came from sits
    // in brackets inside it.
    EXPECT_TRUE(errors.errorLog[0].endsWith(QStringLiteral("[frmPipeChatDialog.setState [ImageList.ListImages]]")))
        << errors.errorLog[0].toStdString();
    // The failure in the chat dialog did not stop the change from reaching the other window.
    EXPECT_EQ(other.states.back(), 5);
}

} // namespace
} // namespace orbix::test
