// The main window's Download, offscreen, against the simulated network on a virtual clock.
#include "UiFixture.h"

#include "nodemaint/NodeSettingsFile.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "orbixsim/UsbFarSide.h"
#include "platform/VirtualSerialDevice.h"
#include "support/FakeTransport.h"
#include "support/FileBytes.h"
#include "support/SimulatedLine.h"
#include "ui/Lamp.h"
#include "ui/MessageColours.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

using namespace orbix;
using namespace orbix::test;

namespace {

const QColor LitFill(255, 5, 0);
const QColor OpenFill(96, 16, 16);
const QColor ClosedFill(32, 32, 32);

class WindowDownload : public SampleDesignsFixture {
protected:
    void TearDown() override
    {
        SampleDesignsFixture::TearDown();
        simulator.reset();
    }

    // The window with the simulator behind every port it opens.
    void loadWith(const sim::Scenario &scenario)
    {
        simulator = std::make_unique<sim::Simulator>(host, scenario);
        editEnvironment = [this](DownloaderEnvironment &env) {
            env.makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
                auto device = std::make_unique<VirtualSerialDevice>(host);
                simulator->attach(*device);
                ++portsMade;
                return device;
            };
        };
        load();
        // A Lumen download asks whether to set the node's clock (the first option of the node
        // default settings starts at Prompt); only the tests about that question keep it.
        if (!clockQuestion)
            window->settings().nodeDefaultOptions[DownloadSettings::SetRealTimeClock] = DownloadSettings::OptionNo;
    }
    void loadWith(const char *builtin) { loadWith(*sim::builtinScenario(QString::fromLatin1(builtin))); }

    void choose(const QString &name)
    {
        fileToChoose = designs + "/" + name;
        window->cmdFile->click();
        ASSERT_EQ(window->lblFile->text(), QDir::toNativeSeparators(fileToChoose));
    }

    // Runs fn once, at the first pump of events after the message list got a line that starts
    // with the text: where a key pressed at that moment would be handled.
    void onLine(const QString &start, std::function<void()> fn)
    {
        auto done = std::make_shared<bool>(false);
        QObject::connect(&window->messages(), &QAbstractItemModel::rowsInserted, window.get(),
                         [this, start, fn, done](const QModelIndex &, int first, int) {
                             if (*done || !window->messages().lines().value(first).startsWith(start))
                                 return;
                             *done = true;
                             host.post(0.0, fn);
                         });
    }

    std::unique_ptr<sim::Simulator> simulator;
    int portsMade = 0;
    bool clockQuestion = false;
};

// Whether the controls a user could change a download with take input: Download, the file,
// port and target frames and the three menus.
struct ControlsState {
    bool download, file, port, target, forceFull, settingsMenu, optionsMenu, infoMenu, usbDetection;
    bool operator==(const ControlsState &) const = default;
};
void PrintTo(const ControlsState &c, std::ostream *os)
{
    *os << "Download " << c.download << ", File " << c.file << ", port " << c.port << ", target " << c.target
        << ", Full Download " << c.forceFull << ", menus " << c.settingsMenu << c.optionsMenu << c.infoMenu
        << ", USB detection " << c.usbDetection;
}
ControlsState controlsOf(frmDownloader &w)
{
    const QList<QAction *> menus = w.menuBar()->actions();
    return {
        w.cmdDownload->isEnabled(),  w.cmdFile->isEnabled(),         w.slPort->isEnabled() && w.opLocal->isEnabled(),
        w.slTarget->isEnabled(),     w.chForceUpdateOS->isEnabled(), menus.value(0)->isEnabled(),
        menus.value(1)->isEnabled(), menus.value(2)->isEnabled(),    w.TimerUSBDetect.isActive()};
}
const ControlsState Idle{true, true, true, true, true, true, true, true, true};
const ControlsState Busy{false, false, false, false, false, false, false, false, false};

// A new user's first session on the demo network: the invalidated Lumen III first (while it
// waits at 99 no live node may be downloaded), then every Design of the live system. Each
// download ends with "Done.", the node holds the file's bytes, and the window is ready again.
TEST_F(WindowDownload, EverySampleDesignDownloadsOnTheDemoNetwork)
{
    clockQuestion = true;
    loadWith("demo");
    struct Case {
        const char *file;
        int node;
        bool lumen; // asks whether to set the node's clock
    };
    const Case cases[] = {{"Cab_Node 5.bin", 5, true},
                          {"Demo_Node 1.bin", 1, false},
                          {"Demo_Node 2.bin", 2, false},
                          {"Demo_Node 3.bin", 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        choose(QString::fromLatin1(c.file));
        EXPECT_EQ(window->target(), c.node);
        prompts.boxes.clear();
        if (c.lumen)
            prompts.answer(PromptAnswer::Yes);
        window->cmdDownload->click();

        ASSERT_TRUE(window->lastDownload());
        EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
        const QStringList lines = window->messages().lines();
        EXPECT_EQ(lines.first(), "Begin Download...");
        EXPECT_EQ(lines.last(), "Done.");
        EXPECT_TRUE(lines.contains("Beginning node data transfer...")) << lines.join('\n').toStdString();
        const sim::NodeState *node = simulator->nodeByNumber(c.node);
        ASSERT_NE(node, nullptr);
        if (c.lumen) {
            ASSERT_EQ(prompts.boxes.size(), 1u);
            EXPECT_EQ(prompts.boxes[0].text, "Would you like to set this node's Date and Time?");
            EXPECT_NE(node->clock[0], -1) << "the clock was set";
            EXPECT_EQ(lines.filter(QRegularExpression("^Node's Date and Time have been set: .+")).size(), 1)
                << lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text.toStdString();
        }
        ASSERT_EQ(node->images.count("3.0"), 1u);
        EXPECT_EQ(node->images.at("3.0"), regionBytes(fileToChoose, 0));
        EXPECT_EQ(controlsOf(*window), Idle);
        host.advance(2.0); // the node restarts and speaks again
        EXPECT_EQ(node->mode, sim::NodeMode::Live);
    }

    // The bootloader file goes the same way, from the Options menu, to node 1 in the live network.
    fileToChoose = designs + "/Titan Bootloader.bin";
    window->mnuOptionsForceUpdateBB->trigger();
    window->SetTarget(1);
    prompts.boxes.clear();
    prompts.answer(PromptAnswer::No); // no need to connect it one-on-one first
    window->cmdDownload->click();
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("You have selected a bootloader file."));
    EXPECT_EQ(simulator->nodeByNumber(1)->images.at("0.0"), regionBytes(fileToChoose, 0));

    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    EXPECT_EQ(portsMade, 5) << "a port control for every download";
}

// Before the Lumen III has its Design, the live nodes cannot be downloaded; the window says why.
TEST_F(WindowDownload, ALiveNodeBesideTheWaitingLumenIsRefusedAndExplained)
{
    loadWith("demo");
    choose("Demo_Node 1.bin");
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();

    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Failed);
    EXPECT_EQ(window->messages().lines().mid(window->messages().count() - 4),
              (QStringList{"Error: Invalidated Lumen III node detected in a live system.", "Closing port connection...",
                           "Download failed: Invalidated Lumen III node detected in a live system.", "Done."}));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "ORBIX Downloader");
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);
    EXPECT_EQ(prompts.boxes[0].text,
              "There is an invalidated node on the vehicle network in addition to the live node you are "
              "targeting.\n\nThe download has cancelled because a node cannot be downloaded when another "
              "invalidated node is present on the network.\n\nPlease make sure that you have selected the correct "
              "design for the node you are downloading.\n\nIf another node on the vehicle network (besides the node "
              "you are downloading) is invalidated, you will have to remove that invalidated node from the vehicle "
              "network before re-trying the download.");
    EXPECT_TRUE(simulator->nodeByNumber(1)->images.empty());
    EXPECT_EQ(controlsOf(*window), Idle);
}

// While a download runs the window shows it (lamps, phase, bars) and takes no other work: no
// other file, port or target, no dialogs, no port detection; Page Up and Down move through the
// list. Afterwards everything is as before.
TEST_F(WindowDownload, ShowsTheDownloadAsItRunsAndIsReadyAgainAfterwards)
{
    directCandidates = {9};
    loadWith("invalidated");
    choose("Cab_Node 5.bin");
    window->settings().bufferSize = 5;

    std::vector<ControlsState> during;
    QSet<QRgb> rxFills, txFills;
    QStringList frameLabels, totalLabels;
    QObject::connect(&window->sink(), &MessageLogSink::progressChanged, window.get(), [&] {
        if (!window->downloadRunning())
            return;
        during.push_back(controlsOf(*window));
        rxFills << window->circRx->fill().rgb();
        txFills << window->circTx->fill().rgb();
        frameLabels << window->lblFrame->text();
        totalLabels << window->lblDownload->text();
    });
    int pinned = -1;
    onLine("Beginning node data transfer...", [&] {
        // A node's own USB port appears: not taken while the download runs.
        directPresent = {9};
        for (int key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12})
            QTest::keyClick(window->lstMessages, Qt::Key(key)); // a modal dialog would stop the test here
        ASSERT_EQ(window->messages().selectedIndex(), window->messages().count() - 1);
        QTest::keyClick(window->lstMessages, Qt::Key_PageUp);
        pinned = window->messages().count() - 1 - 6;
        EXPECT_EQ(window->messages().selectedIndex(), pinned);
        saveScreenshot(window.get(), "download-running");
    });
    onLine("Waiting for node to finish the current region...", [&] {
        // Closing now would leave the node half written: the window stays.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
    });
    onLine("Waiting for node to finish the current region...",
           [&] { EXPECT_EQ(window->messages().selectedIndex(), pinned) << "pinned after Page Up while lines come"; });
    onLine("Waiting for node to program memory...", [&] {
        QTest::keyClick(window->lstMessages, Qt::Key_PageDown);
        QTest::keyClick(window->lstMessages, Qt::Key_PageDown);
    });
    window->cmdDownload->click();

    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(
        window->messages().lines().contains("Note: Please wait for the download to end before closing the program."));
    EXPECT_EQ(window->messages().selectedIndex(), window->messages().count() - 1) << "following the newest line";
    EXPECT_EQ(loadDownloadSettings(window->files().settingsFile).bufferSize, 5) << "saved when the download began";

    ASSERT_FALSE(during.empty());
    for (const ControlsState &c : during)
        EXPECT_EQ(c, Busy);
    EXPECT_TRUE(rxFills.contains(LitFill.rgb()));
    EXPECT_TRUE(txFills.contains(LitFill.rgb()));
    EXPECT_TRUE(frameLabels.contains("Phase 3, Frame 1"));
    EXPECT_TRUE(totalLabels.contains("Total Download Progress"));

    // The bars stay full at the end; the lamps show the port closed.
    EXPECT_EQ(window->lblFrame->text(), "Phase 3, Frame 16");
    EXPECT_EQ(window->lblDownload->text(), "Total Download Progress");
    EXPECT_EQ(window->pbFrame->value(), window->pbFrame->maximum());
    EXPECT_EQ(window->pbDownload->value(), window->pbDownload->maximum());
    EXPECT_GT(window->pbDownload->maximum(), 1);
    EXPECT_EQ(window->circRx->fill(), ClosedFill);
    EXPECT_EQ(window->circTx->fill(), ClosedFill);
    saveScreenshot(window.get(), "download-done");

    EXPECT_EQ(controlsOf(*window), Idle);
    EXPECT_FALSE(window->opRemote->isEnabled()) << "the Remote Downloader option stays off";
    EXPECT_EQ(window->slPort->value(), 1);
    host.advance(1.0);
    EXPECT_EQ(window->slPort->value(), 9) << "port detection runs again once the download has ended";
}

// Esc twice cancels while the network is searched, and pressing it again after that changes
// nothing; once the node has taken the download (cancel state 3) it no longer cancels, and the
// node gets the whole file.
TEST_F(WindowDownload, EscTwiceCancelsBeforeTheTransferButNotDuringIt)
{
    const QString escTwice = "Press Esc twice to cancel";
    const QString tooLate = "The node has taken the download: it can no longer be cancelled";
    struct Case {
        const char *name;
        const char *pressAt; // the message line at which Esc is pressed
        int presses;
        int cancelStateThen;
        DownloadOutcome outcome;
        QString statusThen; // the status line when Esc is pressed
    };
    const Case cases[] = {
        {.name = "searching",
         .pressAt = "Listening for a live ORBIX 2000 System...",
         .presses = 2,
         .cancelStateThen = CancelState::Cancelled,
         .outcome = DownloadOutcome::Cancelled,
         .statusThen = escTwice},
        {.name = "searching, pressed again",
         .pressAt = "Listening for a live ORBIX 2000 System...",
         .presses = 3,
         .cancelStateThen = CancelState::Cancelled,
         .outcome = DownloadOutcome::Cancelled,
         .statusThen = escTwice},
        {.name = "transferring",
         .pressAt = "Beginning node data transfer...",
         .presses = 2,
         .cancelStateThen = CancelState::Committed,
         .outcome = DownloadOutcome::Done,
         .statusThen = tooLate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadWith("invalidated");
        choose("Cab_Node 5.bin");
        int stateAfter = -1;
        QString statusThen;
        onLine(QString::fromLatin1(c.pressAt), [&] {
            statusThen = window->statusBar()->currentMessage();
            for (int i = 0; i < c.presses; ++i)
                QTest::keyClick(window->lstMessages, Qt::Key_Escape);
            stateAfter = window->cancelState();
        });
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "nothing to cancel before";
        window->cmdDownload->click();

        EXPECT_EQ(stateAfter, c.cancelStateThen);
        EXPECT_EQ(statusThen, c.statusThen);
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "nothing to cancel after";
        EXPECT_EQ(window->lastDownload()->outcome, c.outcome);
        const QStringList lines = window->messages().lines();
        const bool cancelled = c.outcome == DownloadOutcome::Cancelled;
        EXPECT_EQ(lines.contains("** Download cancelled by user **"), cancelled) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.last(), "Done.");
        EXPECT_TRUE(prompts.boxes.empty());
        const sim::NodeState *node = simulator->nodeByNumber(5);
        if (cancelled)
            EXPECT_TRUE(node->images.empty());
        else
            EXPECT_EQ(node->images.at("3.0"), regionBytes(fileToChoose, 0));
        EXPECT_EQ(window->cancelState(), 0);
        EXPECT_EQ(controlsOf(*window), Idle);
        window.reset();
    }
}

// The error lines of the list, as the window draws them: those whose foreground is the error
// colour (every other line has the palette's own).
QStringList redLines(frmDownloader &w)
{
    QStringList red;
    QAbstractItemModel *model = w.lstMessages->model();
    const QColor error = ErrorColour(w.lstMessages->palette());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QVariant fg = model->index(row, 0).data(Qt::ForegroundRole);
        if (!fg.isValid())
            continue;
        EXPECT_EQ(fg.value<QBrush>().color(), error) << row;
        red << model->index(row, 0).data().toString();
    }
    return red;
}

// Pixels of the row, as drawn on screen, that are plainly red.
int redPixels(frmDownloader &w, int row)
{
    QListView *list = w.lstMessages;
    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualRect(list->model()->index(row, 0)).intersected(image.rect());
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 120 && c.green() < 70 && c.blue() < 90;
        }
    return n;
}

// A download that failed shows at a glance, also where no box explains it: the lines that report
// an error and, just before "Done.", the line that says why the download failed, are drawn in
// the error colour; nothing else is.
TEST_F(WindowDownload, AFailedDownloadShowsInTheErrorColour)
{
    const QString wrongType = "Error: Live node is a Titan; expected a Compact 16";
    const QString lost = "Communication with bootloader has been lost.";
    struct Case {
        const char *name;
        sim::Scenario scenario;
        bool refusedFirst; // Demo_Node 1 is downloaded (and refused) first, leaving the transceiver as it is
        const char *file;
        int target;
        QStringList red;    // the error lines of the download, in order
        bool box;           // an explanation box follows
        const char *screen; // the screenshot's name
    };
    sim::Scenario strict = *sim::builtinScenario("demo");
    strict.transceiver.keepsSpeedUntilRecycled = true;
    const Case cases[] = {
        {"a live node of another type", *sim::builtinScenario("live"), false, "Demo_Node 2.bin", 1,
         QStringList{wrongType, "Download failed: Live node is a Titan; expected a Compact 16"}, false,
         "download-failed-node-type"},
        {"communication lost behind a transceiver left in passthrough", strict, true, "Cab_Node 5.bin", 5,
         QStringList{lost,
                     "Download failed: " + lost + "  Recycle the Serial Transceiver's power, then download again."},
         false, "download-failed-lost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.boxes.clear();
        loadWith(c.scenario);
        if (c.refusedFirst) {
            choose("Demo_Node 1.bin");
            prompts.answer(PromptAnswer::Ok);
            window->cmdDownload->click();
            ASSERT_EQ(window->lastDownload()->outcome, DownloadOutcome::Failed);
            prompts.boxes.clear();
        }
        choose(QString::fromLatin1(c.file));
        window->SetTarget(c.target);
        window->cmdDownload->click();
        QCoreApplication::processEvents();

        EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Failed);
        EXPECT_EQ(prompts.boxes.empty(), !c.box) << "the list is the signal";
        const QStringList lines = window->messages().lines();
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"Closing port connection...", c.red.last(), "Done."}))
            << lines.join('\n').toStdString();
        EXPECT_EQ(redLines(*window), c.red) << lines.join('\n').toStdString();
        EXPECT_EQ(window->lastDownload()->failureLine, c.red.last());

        // Drawn so: the failure line has red on screen, the closing line none.
        saveScreenshot(window.get(), QString::fromLatin1(c.screen));
        EXPECT_GT(redPixels(*window, int(lines.size()) - 2), 20);
        EXPECT_EQ(redPixels(*window, int(lines.size()) - 3), 0);
        // Read whole, at the width the window opened with.
        EXPECT_EQ(window->lstMessages->horizontalScrollBar()->maximum(), 0);
        window.reset();
    }
}

// The window opens wide enough for the lines of a download on its usual ways: here a refusal,
// then a download that goes on behind a Serial Transceiver left in passthrough (the longest
// standard line), all without a sideways scroll bar.
TEST_F(WindowDownload, TheListIsWideEnoughForADownloadsLines)
{
    loadWith("demo");
    QListView *list = window->lstMessages;
    for (const char *file : {"Demo_Node 1.bin", "Cab_Node 5.bin"}) {
        SCOPED_TRACE(file);
        choose(QString::fromLatin1(file));
        prompts.answer(PromptAnswer::Ok);
        window->cmdDownload->click();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        int widest = 0;
        for (const QString &line : window->messages().lines())
            widest = std::max(widest, list->fontMetrics().horizontalAdvance(line));
        EXPECT_LE(widest, list->viewport()->width()) << window->messages().lines().join('\n').toStdString();
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    }
    EXPECT_TRUE(window->messages().lines().contains(
        "The download will try to continue assuming the Transceiver's power has not been recycled."));
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
}

// A failure shows one box whose advice names what this window shows: its port frame, its
// menus and their items (without the Alt-key marks and the key after the tab).
TEST_F(WindowDownload, FailuresAreExplainedWithTheWindowsOwnCaptions)
{
    const QString physical = "Please check all physical connections between this computer and the node, including "
                             "network cables, connectors, and the Transceiver.  ";
    const QString refused = "The target node is having trouble loading the data that is being transferred.  This "
                            "might be caused by a malfunction internal to the node, or there might be a physical "
                            "connection problem.\n\n";
    struct Case {
        const char *name;
        bool usbTransceiver;
        bool framesRefused;
        int baudOption, bufferSize;
        QString text;
    };
    const Case cases[] = {
        {"no network behind the USB Transceiver", true, false, 2, 7,
         "No vehicle network was detected.\n\nPlease make sure that the USB Transceiver has been properly installed "
         "and plugged in to a USB port on your computer.\n\nYou can verify this by closing and restarting the "
         "Downloader program, and checking to see that the USB Transceiver is enabled and automatically selected "
         "(under Select the Communications Port).\n\nAlso, make sure the Transceiver is correctly connected to a "
         "ORBIX network in a vehicle with the battery power ON, and try the download again."},
        {"frames refused", false, true, 2, 7,
         refused + physical +
             "You may also retry the download at a safer setting by clicking the Settings menu, clicking Download "
             "settings..., and choosing a lower Baud Rate or sliding the Transfer Buffer Size bar towards Safer."},
        {"frames refused at the safest settings", false, true, 1, 0,
         refused + physical +
             "You may also refer to the log file for details about this error by pressing F11 or clicking the Info "
             "menu and clicking View Log File."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scenario scenario = *sim::builtinScenario(c.usbTransceiver ? "empty" : "invalidated");
        if (c.usbTransceiver)
            scenario.transceiver.mode = sim::TransceiverMode::Absent;
        if (c.framesRefused) {
            sim::FaultSpec nak;
            nak.replyByte = 150;
            nak.action = sim::FaultAction::Nak;
            nak.count = -1;
            scenario.faults.push_back(nak);
        }
        usbTransceiverPort = c.usbTransceiver ? 1 : 0;
        prompts.boxes.clear();
        loadWith(scenario);
        window->settings().baudRateOption = c.baudOption;
        window->settings().bufferSize = std::int16_t(c.bufferSize);
        choose("Cab_Node 5.bin");
        prompts.answer(PromptAnswer::Ok);
        window->cmdDownload->click();

        EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Failed);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].title, "ORBIX Downloader");
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);
        EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::Ok);
        EXPECT_EQ(prompts.boxes[0].text, c.text);
        EXPECT_EQ(window->messages().lines().last(), "Done.");
        EXPECT_EQ(controlsOf(*window), Idle);
        window.reset();
    }
}

// A frame whose checksum the node never answered: the window does not end as if all went well.
// The list says which frame, and the box after "Done." says it again.
TEST_F(WindowDownload, AFrameTheNodeDidNotConfirmIsNoSuccess)
{
    sim::Scenario scenario = *sim::builtinScenario("invalidated");
    // The simulator counts the frames it stored: its 150 for frame 5 is the 6th.
    scenario.faults.push_back(test::replyFault(150, sim::FaultAction::Drop, 1, 6));
    loadWith(scenario);
    choose("Cab_Node 5.bin");
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();

    const QString warning =
        "Warning: The node did not confirm frame(s) 3.1.5.  Its data may be incomplete: download the file again.";
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Unconfirmed);
    const QStringList lines = window->messages().lines();
    EXPECT_TRUE(lines.contains(warning)) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "Done.");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, warning);
    saveScreenshot(window.get(), "download-unconfirmed");
}

// The checks of a download switch Full Download on or off; the check box and the menu tick
// follow, and the Node OS goes to the node exactly when it is on.
TEST_F(WindowDownload, FullDownloadFollowsTheChecks)
{
    struct Case {
        const char *name;
        int nodeOSMinor; // the Lumen III's Node OS 4.xx (the Design wants 4.00, fully 4.03)
        bool tickedBefore;
        bool osFileGone; // the Node OS file was deleted after the Design was chosen
        QString question;
        PromptAnswer answer;
        bool tickedAfter;
    };
    const Case cases[] = {
        {"the node's OS is updated", 1, false, false,
         "In order for all of the features used in this Design to function correctly on this Node, you will be "
         "required to update the Node OS file to the version currently available on your computer: 4.03.\n\nClick "
         "'Yes' to update the Node OS (recommended).\nClick 'No' to download the Design only.  Certain features may "
         "not be available.",
         PromptAnswer::Yes, true},
        {"the node keeps its OS", 3, true, true,
         "You have chosen to update the Node OS (ox7231.bin, version 4.03) by checking the 'Force Full Download' "
         "option.  However, the OS file on your computer has been either moved or deleted.\n\nDo you want to "
         "continue downloading without overwriting the Node OS?\nClick 'Yes' to continue without updating the Node "
         "OS.\nClick 'No' to cancel the download and obtain the correct Node OS file (recommended).",
         PromptAnswer::Yes, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scenario scenario = *sim::builtinScenario("invalidated");
        scenario.nodes[0].osMinor = c.nodeOSMinor;
        prompts.boxes.clear();
        loadWith(scenario);
        choose("Cab_Node 5.bin");
        window->chForceUpdateOS->setChecked(c.tickedBefore);
        if (c.osFileGone) {
            ASSERT_TRUE(QFile::remove(designs + "/ox7231.bin"));
        }
        prompts.answer(c.answer);
        window->cmdDownload->click();

        EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, c.question);
        EXPECT_EQ(window->chForceUpdateOS->isChecked(), c.tickedAfter);
        EXPECT_EQ(window->mnuOptionsForceUpdateOS->isChecked(), c.tickedAfter);
        const sim::NodeState *node = simulator->nodeByNumber(5);
        EXPECT_EQ(node->images.count("1.0"), c.tickedAfter ? 1u : 0u);
        if (c.tickedAfter) {
            EXPECT_EQ(node->images.at("1.0"), regionBytes(designs + "/ox7231.bin", 0));
        }
        window.reset();
    }
}

// The node default settings the user keeps go to a Lumen III with its Design.
TEST_F(WindowDownload, TheNodeDefaultSettingsGoWithALumenDownload)
{
    loadWith("invalidated");
    CNodeSetting backlight;
    backlight.SettingSize = CNodeSetting::kRecordSize;
    backlight.NodeType = 7;
    backlight.Address = 24;
    backlight.Value = 50;
    ASSERT_TRUE(SaveNodeSettings(window->files().nodeDefaultsFile, {backlight}));
    window->settings().nodeDefaultOptions[DownloadSettings::SetBacklightModes] = DownloadSettings::OptionYes;
    choose("Cab_Node 5.bin");
    window->cmdDownload->click();

    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
    const sim::NodeState *node = simulator->nodeByNumber(5);
    EXPECT_EQ(node->parameters, (std::map<int, int>{{24, 50}}));
}

// A port that cannot be opened ends the download at once, with the window ready again.
TEST_F(WindowDownload, APortThatCannotOpenEndsTheDownload)
{
    loadWith("demo");
    editEnvironment = nullptr;
    window.reset();
    load(); // no serial-port control at all
    choose("Cab_Node 5.bin");
    window->cmdDownload->click();

    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::PortNotOpened);
    EXPECT_EQ(window->messages().lines(), (QStringList{"Begin Download...", "Unable to open comm port!",
                                                       "Download failed: Unable to open comm port!", "Done."}));
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(controlsOf(*window), Idle);
    EXPECT_EQ(window->circTx->fill(), ClosedFill);
}

// A transport registered for a node's own USB port is what Download on such a port opens.
TEST_F(WindowDownload, ALumenIIIUsbPortOpensThroughItsTransport)
{
    // What the transport was asked; the transport itself goes with the download's message layer.
    ConnectRequest seen;
    int seenConnects = 0;
    directCandidates = {4};
    directPresent = {4};
    loadWith("demo");
    editEnvironment = [simulated = editEnvironment, &seen, &seenConnects](DownloaderEnvironment &env) {
        simulated(env);
        env.makeTransports = [&seen, &seenConnects](const TransportServices &services) {
            auto set = std::make_unique<TransportSet>(services);
            auto t = std::make_unique<FakeTransport>(TransportDirectUsb, true);
            t->onConnect = [&seen, &seenConnects](ORBXComms &, const ConnectRequest &request) {
                seen = request;
                ++seenConnects;
                ConnectResult r;
                r.kind = ConnectResult::Refused;
                r.message = QStringLiteral(">> Error downloading Node %1 through the Direct Node USB port of Node 3.")
                                .arg(request.targetNode);
                r.errorCode = 18;
                return r;
            };
            set->add(std::move(t));
            return set;
        };
    };
    window.reset();
    load();
    window->slPort->setValue(4);
    ASSERT_EQ(window->opLocal->text(), QStringLiteral("Lumen III USB Direct (Virtual COM Port 4)"));
    choose("Cab_Node 5.bin");
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();

    EXPECT_EQ(seenConnects, 1);
    EXPECT_EQ(seen.comPort, 4);
    EXPECT_EQ(seen.portType, int(PortDirectUsb));
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Failed);
    EXPECT_EQ(window->messages().lines(),
              (QStringList{
                  "Begin Download...", ">> Error downloading Node 5 through the Direct Node USB port of Node 3.",
                  "Download failed: Error downloading Node 5 through the Direct Node USB port of Node 3.", "Done."}));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("The Downloader program does not support")));
    EXPECT_EQ(controlsOf(*window), Idle);
}

// A Lumen III's own USB port with the window's own transports: the node behind it restarts into
// its bootloader, the port is opened again and the Design goes through the node's USB frames.
TEST_F(WindowDownload, ADesignGoesThroughALumenIIIsOwnUsbPort)
{
    directCandidates = {4};
    directPresent = {4};
    loadWith("usb-lumen3");
    window->slPort->setValue(4);
    ASSERT_EQ(window->opLocal->text(), QStringLiteral("Lumen III USB Direct (Virtual COM Port 4)"));
    choose("Cab_Node 5.bin");
    prompts.answer(PromptAnswer::Ok);
    window->cmdDownload->click();

    ASSERT_TRUE(window->lastDownload());
    const QStringList lines = window->messages().lines();
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "Done.");
    const sim::NodeState *node = simulator->nodeByNumber(5);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->images.count("3.0"), 1u);
    EXPECT_EQ(node->images.at("3.0"), regionBytes(fileToChoose, 0));
    EXPECT_EQ(simulator->usb()->restarts(), 1);
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    EXPECT_EQ(controlsOf(*window), Idle);
}

} // namespace
