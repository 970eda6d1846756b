// The invalidate dialog, offscreen, against the simulated network on a virtual clock.
#include "UiFixture.h"

#include "comms/OrbixMessage.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "orbixsim/UsbFarSide.h"
#include "platform/VirtualSerialDevice.h"
#include "transports/PortType.h"
#include "ui/frmInvalidate.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <array>

using namespace orbix;
using namespace orbix::test;

namespace {

// A virtual COM port that tells the test about every frame the program sends.
class WatchedPort : public VirtualSerialDevice {
public:
    // m_window starts filled with 0xFF rather than zeros before any byte is written.
    WatchedPort(Host &host, std::function<void(OrbixMsg)> onFrame)
        : VirtualSerialDevice(host), m_onFrame(std::move(onFrame))
    {
        m_window.fill(0xFF);
    }
    // The bytes go to the virtual device first, so the far side still receives them. Then each
    // byte is shifted into the window and the whole window is decoded. A frame is therefore
    // reported on whatever byte it ends, whether one write holds several frames or a frame spans
    // several writes.
    void write(const QByteArray &data) override
    {
        VirtualSerialDevice::write(data);
        for (char c : data) {
            std::copy(m_window.begin() + 1, m_window.end(), m_window.begin());
            m_window.back() = std::uint8_t(c);
            const OrbixMsg m = MsgFromFrame(m_window.data());
            // NoMsg means the current window does not decode as a frame. The callback may be
            // empty.
            if (m != NoMsg && m_onFrame)
                m_onFrame(m);
        }
    }

private:
    std::function<void(OrbixMsg)> m_onFrame;
    // The last FrameLength bytes written, oldest first.
    std::array<std::uint8_t, FrameLength> m_window{};
};

// What the buttons show at one moment: visible and enabled, per button.
struct Buttons {
    // Each button has a pair of flags: shown, then shown-and-enabled.
    bool yesVisible, yesEnabled, cancelVisible, cancelEnabled, okVisible, okEnabled;
    // The defaulted comparison lets EXPECT_EQ compare whole button states at once.
    bool operator==(const Buttons &) const = default;
};
// gtest uses PrintTo when a Buttons value appears in a failure message. For example, BeforeRun
// prints "Yes on; Cancel on; OK hidden; ".
void PrintTo(const Buttons &b, std::ostream *os)
{
    auto one = [os](const char *name, bool visible, bool enabled) {
        *os << name << (visible ? (enabled ? " on" : " off") : " hidden") << "; ";
    };
    one("Yes", b.yesVisible, b.yesEnabled);
    one("Cancel", b.cancelVisible, b.cancelEnabled);
    one("OK", b.okVisible, b.okEnabled);
}

// Each test builds its own virtual host, scripted prompts, log sink and simulator, so no state
// carries over between tests.
class InvalidateDialog : public ::testing::Test {
protected:
    // A widget application must exist before any dialog is made.
    void SetUp() override { ensureWidgetApp(); }

    // The dialog for a Serial Transceiver on COM3, the simulator playing the network.
    std::unique_ptr<frmInvalidate> open(const sim::Scenario &scenario, int target)
    {
        // Each call replaces the simulator. Each port the dialog's factory makes is attached to
        // the current simulator and reports every frame it is sent, first to sent and then to
        // onFrame.
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        auto dialog = std::make_unique<frmInvalidate>(
            host,
            [this]() -> std::unique_ptr<ISerialDevice> {
                auto port = std::make_unique<WatchedPort>(host, [this](OrbixMsg m) {
                    sent.push_back(m);
                    if (onFrame)
                        onFrame(m);
                });
                simulator->attach(*port);
                return port;
            },
            prompts, &sink);
        // Port type 0 is the Serial Transceiver, as the main-window test states. Tests may change
        // the port after open returns.
        dialog->SetPortNumber(3);
        dialog->SetPortType(0);
        dialog->SetTargetNode(target);
        return dialog;
    }

    static Buttons buttons(const frmInvalidate &d)
    {
        // isVisibleTo: the dialog itself need not be on screen. A hidden button counts as off.
        auto shown = [&d](const QPushButton *b) { return b->isVisibleTo(&d); };
        auto on = [&](const QPushButton *b) { return shown(b) && b->isEnabled(); };
        return {shown(d.cmdYes), on(d.cmdYes), shown(d.cmdCancel), on(d.cmdCancel), shown(d.cmdOk), on(d.cmdOk)};
    }
    // sent is never cleared, so this looks at every frame sent since the test began.
    bool wasSent(int cmd) const
    {
        return std::any_of(sent.begin(), sent.end(), [cmd](OrbixMsg m) { return MsgCmd(m) == cmd; });
    }

    VirtualHost host;
    ScriptedPrompts prompts;
    RecordingSink sink;
    std::unique_ptr<sim::Simulator> simulator;
    std::vector<OrbixMsg> sent;
    std::function<void(OrbixMsg)> onFrame;
};

// Each state lists Yes, Cancel and OK, each as shown then enabled. Before a run, Yes and Cancel
// are on. While searching, Yes is shown but off. While the bootloader confirms, only Cancel and OK
// are shown, and both are off. After a run, Cancel is shown but off and OK is on.
const Buttons BeforeRun{true, true, true, true, false, false};
const Buttons Searching{true, false, true, true, false, false};
const Buttons Confirming{false, false, true, false, true, false};
const Buttons AfterRun{false, false, true, false, true, true};

TEST_F(InvalidateDialog, AsksAboutTheNodeOnTheSlider)
{
    auto dialog = open(*sim::builtinScenario(QStringLiteral("live")), 5);
    dialog->show();
    saveScreenshot(dialog.get(), "invalidate-question");
    EXPECT_EQ(dialog->windowTitle(), "Invalidate Node");
    EXPECT_EQ(dialog->lblTarget->text(), "Target Node: 5");
    EXPECT_EQ(dialog->lblMessage->text(), "Are you sure you want to invalidate Node 5?");
    EXPECT_EQ(dialog->TargetNode(), 5);
    EXPECT_EQ(buttons(*dialog), BeforeRun);

    // The user moves the slider.
    dialog->slTarget->setFocus();
    // One Right key press moves the slider one step, from 5 to 6, and both labels follow it.
    QTest::keyClick(dialog->slTarget, Qt::Key_Right);
    EXPECT_EQ(dialog->lblTarget->text(), "Target Node: 6");
    EXPECT_EQ(dialog->lblMessage->text(), "Are you sure you want to invalidate Node 6?");

    // Values outside the slider's range are ignored; one inside moves it.
    for (int outside : {0, 33, -1}) {
        // The node stays at 6 for 0, 33 and -1, so the slider takes none of them, while 32 is
        // accepted.
        dialog->SetTargetNode(outside);
        EXPECT_EQ(dialog->TargetNode(), 6) << outside;
    }
    dialog->SetTargetNode(32);
    EXPECT_EQ(dialog->lblTarget->text(), "Target Node: 32");
    // Set to where it already stands, the texts are written again.
    dialog->lblMessage->setText(QStringLiteral("something else"));
    // The message was just overwritten by hand, so finding the question again shows that setting
    // the same value rewrites the text.
    dialog->SetTargetNode(32);
    EXPECT_EQ(dialog->lblMessage->text(), "Are you sure you want to invalidate Node 32?");
    // Nothing here talks to the network.
    EXPECT_TRUE(sent.empty());
}

TEST_F(InvalidateDialog, RunsToSuccessThenOffersOnlyOk)
{
    auto dialog = open(*sim::builtinScenario(QStringLiteral("live")), 3);
    dialog->show();
    std::vector<std::pair<int, Buttons>> seen;
    // onFrame runs inside the port's write, while the procedure is still running, so buttons()
    // captured here shows the state during the run. Only the first 901 is kept, while every 911 is
    // kept, which the size check of two then limits to exactly one.
    onFrame = [&](OrbixMsg m) {
        if (MsgCmd(m) == 901 && seen.empty())
            seen.push_back({901, buttons(*dialog)});
        if (MsgCmd(m) == 911) {
            seen.push_back({911, buttons(*dialog)});
            saveScreenshot(dialog.get(), "invalidate-running");
        }
    };
    // The click returns only once the run is over, as the checks below read its final state.
    QTest::mouseClick(dialog->cmdYes, Qt::LeftButton);

    EXPECT_EQ(dialog->lblMessage->text(), "Node 3 successfully invalidated.");
    EXPECT_EQ(dialog->runResult().status, InvalidateStatus::Invalidated);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, Searching) << "while searching";
    EXPECT_EQ(seen[1].second, Confirming) << "while the bootloader confirms";
    EXPECT_EQ(buttons(*dialog), AfterRun);
    EXPECT_FALSE(dialog->slTarget->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone";
    saveScreenshot(dialog.get(), "invalidate-success");
    EXPECT_TRUE(simulator->nodeByNumber(3)->invalidated);

    // Esc works as OK now.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->QDialog::result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->Cancelled());
}

// Through a Lumen III's own USB port: the node restarts its USB device with its bootloader, the
// dialog's procedure opens the port again and hears the bootloader confirm.
TEST_F(InvalidateDialog, ALumenIIIIsInvalidatedThroughItsOwnUsbPort)
{
    // The USB port number and type are set after open, overriding its COM3 serial setup before the
    // run.
    auto dialog = open(*sim::builtinScenario(QStringLiteral("usb-lumen3")), 5);
    dialog->SetPortNumber(4);
    dialog->SetPortType(PortDirectUsb);
    int rereads = 0;
    // The rereader counts how often the procedure opens the port again. The node restarts its USB
    // device once, so at least one reread is expected.
    dialog->procedure().SetPortRereader([&rereads] { ++rereads; });
    dialog->show();
    QTest::mouseClick(dialog->cmdYes, Qt::LeftButton);

    EXPECT_EQ(dialog->lblMessage->text(), "Node 5 successfully invalidated.") << sink.log.join('\n').toStdString();
    EXPECT_EQ(dialog->runResult().status, InvalidateStatus::Invalidated);
    EXPECT_EQ(buttons(*dialog), AfterRun);
    EXPECT_TRUE(simulator->nodeByNumber(5)->invalidated);
    EXPECT_EQ(simulator->usb()->restarts(), 1);
    EXPECT_GE(rereads, 1);
    // The simulator's violations are joined into the failure message so that any broken protocol
    // rule is shown.
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
}

TEST_F(InvalidateDialog, FailureIsShownWithOk)
{
    // The demo scenario already holds an invalidated Lumen III, so the run stops early and command
    // 912 never goes out.
    auto dialog = open(*sim::builtinScenario(QStringLiteral("demo")), 2);
    dialog->show();
    dialog->cmdYes->click();
    EXPECT_EQ(dialog->lblMessage->text(),
              "Cannot invalidate node: There is an invalidated Lumen III node already in this system.");
    EXPECT_EQ(buttons(*dialog), AfterRun);
    saveScreenshot(dialog.get(), "invalidate-failed");
    EXPECT_FALSE(wasSent(912));
}

// A node that ignores the command is still live: the dialog says so, with the error report, and
// never the success text.
TEST_F(InvalidateDialog, NodeThatIgnoresTheCommandIsNotCalledInvalidated)
{
    // A copy of the built-in scenario is changed: the node at index 2 refuses invalidation, and a
    // fault drops message 911 with count -1.
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("live"));
    s.nodes[2].refusesInvalidate = true;
    sim::FaultSpec noConfirmation;
    noConfirmation.message = 911;
    noConfirmation.action = sim::FaultAction::Drop;
    noConfirmation.count = -1;
    s.faults.push_back(noConfirmation);
    auto dialog = open(s, 3);
    dialog->show();
    // This queues the answer for the single Critical box that the failure shows.
    prompts.answer(PromptAnswer::Ok);
    dialog->cmdYes->click();

    EXPECT_EQ(dialog->lblMessage->text(), "Node 3 did not accept the invalidation.");
    EXPECT_EQ(dialog->runResult().status, InvalidateStatus::NotInvalidated);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("Node 3 did not accept the invalidation.\n\n"));
    EXPECT_EQ(buttons(*dialog), AfterRun);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The simulated node stays Live, which matches the dialog saying it was not invalidated.
    EXPECT_EQ(simulator->nodeByNumber(3)->mode, sim::NodeMode::Live);
    EXPECT_FALSE(simulator->nodeByNumber(3)->invalidated);
}

TEST_F(InvalidateDialog, CancelWhileItRunsClosesAndStopsAtOnce)
{
    // exec runs modally, and the onNextModal callback runs once the dialog is up. It posts a
    // Cancel click three virtual seconds ahead and then clicks Yes, so the whole run happens
    // inside the callback. If the run finishes about 3.0 seconds after it starts, every wait ended
    // at the cancel instead of running out.
    auto dialog = open(*sim::builtinScenario(QStringLiteral("live")), 9);
    double startedAt = -1, endedAt = -1;
    QString messageAtCancel;
    // The user presses Cancel three seconds into the search.
    onNextModal([&](QWidget *) {
        startedAt = host.elapsed();
        host.post(3.0, [&] {
            messageAtCancel = dialog->lblMessage->text();
            QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        });
        QTest::mouseClick(dialog->cmdYes, Qt::LeftButton);
        endedAt = host.elapsed();
    });
    // exec returns after the cancel closes the dialog.
    const int code = dialog->exec();

    EXPECT_EQ(code, QDialog::Rejected);
    EXPECT_TRUE(dialog->Cancelled());
    EXPECT_EQ(messageAtCancel, "Searching for Node 9...");
    EXPECT_EQ(dialog->runResult().status, InvalidateStatus::Cancelled);
    EXPECT_NEAR(endedAt - startedAt, 3.0, 0.05) << "every wait ended with the cancel";
    EXPECT_FALSE(wasSent(912));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Esc is pressed at the moment 911 goes out. The dialog stays open and the run still succeeds.
TEST_F(InvalidateDialog, EscapeCannotInterruptTheConfirmation)
{
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("live"));
    auto dialog = open(s, 3);
    dialog->show();
    bool visibleAfterEsc = false;
    onFrame = [&](OrbixMsg m) {
        if (MsgCmd(m) == 911) {
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            visibleAfterEsc = dialog->isVisible();
        }
    };
    dialog->cmdYes->click();
    EXPECT_TRUE(visibleAfterEsc);
    EXPECT_FALSE(dialog->Cancelled());
    EXPECT_EQ(dialog->lblMessage->text(), "Node 3 successfully invalidated.");
}

// Port type 1 only shows the box; the question, the buttons and the network all stay as they were.
TEST_F(InvalidateDialog, RemotePortShowsTheBoxAndStaysAsItWas)
{
    auto dialog = open(*sim::builtinScenario(QStringLiteral("live")), 3);
    dialog->SetPortType(1);
    prompts.answer(PromptAnswer::Ok);
    dialog->cmdYes->click();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text,
              "Invalidating nodes over a remote connection is not enabled in this version of Downloader.");
    EXPECT_EQ(dialog->lblMessage->text(), "Are you sure you want to invalidate Node 3?");
    EXPECT_EQ(buttons(*dialog), BeforeRun);
    EXPECT_TRUE(sent.empty());
}

class MainWindowInvalidate : public MainWindowFixture {};

TEST_F(MainWindowInvalidate, MenuOpensTheDialogForTheChosenPortAndNode)
{
    int made = 0;
    // The replaced factory only counts its calls. If made stays zero, opening the dialog from the
    // menu created no port.
    editEnvironment = [&made](DownloaderEnvironment &env) {
        env.makeSerialDevice = [&made]() -> std::unique_ptr<ISerialDevice> {
            ++made;
            return nullptr;
        };
    };
    load();
    window->SetComPort(4);
    window->SetTarget(12);
    QPointer<frmInvalidate> seen;
    int port = 0, type = 99, node = 0;
    QString question;
    // The callback reads the dialog's settings and then closes it. The QPointer becomes null if
    // the dialog is deleted, and the qobject_cast fails for any other modal, so seen is checked
    // before use.
    onNextModal([&](QWidget *modal) {
        seen = qobject_cast<frmInvalidate *>(modal);
        if (seen) {
            port = seen->PortNumber();
            type = seen->PortType();
            node = seen->TargetNode();
            question = seen->lblMessage->text();
        }
        modal->close();
    });
    window->mnuOptionsInvalidate->trigger();
    EXPECT_EQ(port, 4);
    // The dialog takes its port type from the window's settings, which here means the serial type
    // 0.
    EXPECT_EQ(type, window->settings().portType);
    EXPECT_EQ(type, 0) << "a Serial Transceiver on COM4";
    EXPECT_EQ(node, 12);
    EXPECT_EQ(question, "Are you sure you want to invalidate Node 12?");
    EXPECT_EQ(made, 0) << "nothing is opened before Yes";
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
