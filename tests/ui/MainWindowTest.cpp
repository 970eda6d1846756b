#include "UiFixture.h"

#include "platform/VirtualHost.h"
#include "ui/Lamp.h"
#include "ui/frmAbout.h"
#include "ui/frmSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

using namespace orbix;
using namespace orbix::test;

class MainWindow : public MainWindowFixture {};

TEST_F(MainWindow, StartsWithDefaultsOnAFreshMachine)
{
    load();
    saveScreenshot(window.get(), "main-window");
    EXPECT_EQ(window->windowTitle(), "ORBIX Downloader");
    EXPECT_TRUE(QFileInfo(window->files().folder).isDir()) << "data folder created at start";
    const DownloadSettings &s = window->settings();
    EXPECT_EQ(s.comPort, 1);
    EXPECT_EQ(s.baudRateOption, 2);
    EXPECT_EQ(s.bufferSize, 7);
    // No USB Transceiver and no node port: the Serial Transceiver on the stored port.
    EXPECT_EQ(window->opLocal->text(), "Serial Transceiver (COM1)");
    EXPECT_EQ(window->slPort->value(), 1);
    EXPECT_FALSE(window->opRemote->isVisible());
    EXPECT_FALSE(window->opRemote->isEnabled());
    EXPECT_FALSE(window->cboPipeProfiles->isVisible());
    EXPECT_FALSE(window->mnuOptionsSkipUnchangedPhases->isEnabled());
    EXPECT_EQ(window->lblFile->text(), "No file selected");
    EXPECT_EQ(window->lblTarget->text(), "Currently invalidated or live Node 1");
    EXPECT_TRUE(window->cmdDownload->isEnabled());
    EXPECT_TRUE(window->TimerUSBDetect.isActive());
    EXPECT_EQ(window->circRx->fill(), QColor(32, 32, 32)) << "lamps show a closed port";
    EXPECT_EQ(window->minimumSize(), window->size()) << "the window never shrinks below its size at load";
}

TEST_F(MainWindow, UsbTransceiverFoundAtStart)
{
    usbTransceiverPort = 1;
    load();
    EXPECT_EQ(window->opLocal->text(), "USB Transceiver (Virtual COM Port 1)");
    EXPECT_EQ(window->imPort->property("imageKey").toString(), "USB");
    EXPECT_EQ(window->settings().portType, -1);
}

TEST_F(MainWindow, PortsFollowUsbDetection)
{
    directCandidates = {9};
    load();
    EXPECT_EQ(window->opLocal->text(), "Serial Transceiver (COM1)");

    // A USB Transceiver plugged in is selected at the next detection.
    usbTransceiverPort = 4;
    window->UsbDetect();
    EXPECT_EQ(window->slPort->value(), 4);
    EXPECT_EQ(window->opLocal->text(), "USB Transceiver (Virtual COM Port 4)");
    EXPECT_TRUE(window->mnuSettingsDownload->isEnabled());

    // A Lumen III's own USB port appearing becomes the selection within a second, by the timer.
    directPresent = {9};
    host.advance(0.999);
    EXPECT_EQ(window->slPort->value(), 4) << "not before the detection timer runs";
    host.advance(0.001);
    EXPECT_EQ(window->slPort->value(), 9);
    EXPECT_EQ(window->opLocal->text(), "Lumen III USB Direct (Virtual COM Port 9)");
    EXPECT_FALSE(window->mnuSettingsDownload->isEnabled()) << "no download settings for a node's own port";
    saveScreenshot(window.get(), "main-window-direct-usb");

    // The user moves the slider: the display follows.
    window->slPort->setValue(3);
    EXPECT_EQ(window->opLocal->text(), "Serial Transceiver (COM3)");
    EXPECT_EQ(window->settings().comPort, 3);
}

TEST_F(MainWindow, TargetIsClamped)
{
    load();
    const std::pair<int, int> cases[] = {{0, 1}, {40, 32}, {17, 17}, {-5, 1}};
    for (auto [set, shown] : cases) {
        window->SetTarget(set);
        EXPECT_EQ(window->target(), shown) << set;
        EXPECT_EQ(window->lblTarget->text(), "Currently invalidated or live Node " + QString::number(shown));
    }
}

TEST_F(MainWindow, ForceFullDownloadCheckAndMenuMirrorEachOther)
{
    load();
    window->chForceUpdateOS->setChecked(true);
    EXPECT_TRUE(window->mnuOptionsForceUpdateOS->isChecked());
    window->mnuOptionsForceUpdateOS->trigger();
    EXPECT_FALSE(window->chForceUpdateOS->isChecked());
}

TEST_F(MainWindow, KeysWhenIdle)
{
    load();
    // F12: the About box, modal; its system information button has nothing to run here.
    prompts.answer(PromptAnswer::Ok);
    onNextModal([](QWidget *w) {
        auto *about = qobject_cast<frmAbout *>(w);
        ASSERT_NE(about, nullptr);
        saveScreenshot(about, "about");
        about->cmdSysInfo->click();
        about->accept();
    });
    QTest::keyClick(window->lstMessages, Qt::Key_F12);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "System Information Is Unavailable At This Time");

    // F11 before any download: there is no log yet.
    prompts.answer(PromptAnswer::Ok);
    QTest::keyClick(window->cmdDownload, Qt::Key_F11);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[1].text, "No Log File exists.");
    EXPECT_EQ(prompts.boxes[1].title, "ORBIX Downloader");

    // Page keys and Esc do nothing while idle.
    for (int i = 0; i < 10; ++i)
        window->sink().addMessage(QString::number(i));
    QTest::keyClick(window->lstMessages, Qt::Key_PageUp);
    EXPECT_EQ(window->messages().selectedIndex(), 9);
    const int lines = window->messages().count();
    QTest::keyClick(window->lstMessages, Qt::Key_Escape);
    QTest::keyClick(window->lstMessages, Qt::Key_Escape);
    EXPECT_EQ(window->cancelState(), 0);
    EXPECT_EQ(window->messages().count(), lines) << "nothing to cancel";
}

// What the desktop does with a URL, as a test plays it: it opens what it is given.
class FakeDesktop : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl &url) { opened << url.toLocalFile(); }

public:
    QStringList opened;
};

// Prompts that play the desktop changing while a box is shown: a file manager is there by the
// time the user answers.
class PromptsThen : public IUserPrompts {
public:
    PromptsThen(IUserPrompts &to, std::function<void()> before) : m_to(to), m_before(std::move(before)) {}
    PromptAnswer messageBox(const MessageBoxRequest &request) override
    {
        m_before();
        return m_to.messageBox(request);
    }
    std::optional<QString> inputBox(const InputBoxRequest &request) override { return m_to.inputBox(request); }

private:
    IUserPrompts &m_to;
    std::function<void()> m_before;
};

// F11 opens "DLog.wri" with the desktop's viewer. Where the desktop has none, the box names the
// log's full path (without the WordPad hint, which is for Windows) and offers its folder.
TEST_F(MainWindow, ViewLogFileWithAndWithoutAViewer)
{
    FakeDesktop desktop;
    PromptsThen answering(prompts,
                          [&desktop] { QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open"); });
    // Elsewhere the desktop's own programs would answer the window.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs offscreen only";
    editEnvironment = [&answering](DownloaderEnvironment &env) {
        env.openFile = nullptr; // the desktop's own way
        env.prompts = &answering;
    };
    load();
    const QString log = window->files().logFile;
    writeAll(log, "\r\n*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***\r\n");

    // A viewer: the log opens in it, and nothing is asked.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    QTest::keyClick(window->lstMessages, Qt::Key_F11);
    EXPECT_EQ(desktop.opened, QStringList{log});
    EXPECT_TRUE(prompts.boxes.empty());

    // None: the box, and Yes opens the folder.
    desktop.opened.clear();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    prompts.answer(PromptAnswer::Yes);
    QTest::keyClick(window->lstMessages, Qt::Key_F11);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "There is no appropriate program installed on your computer to view this type of "
                                     "file.\n\nThe log file is:\n" +
                                         QDir::toNativeSeparators(log) +
                                         "\n\nWould you like to open the folder that holds it?");
    EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(desktop.opened, QStringList{QFileInfo(log).absolutePath()});
}

TEST_F(MainWindow, ActivityLamps)
{
    load();
    window->OXComm_PortStatusUpdate(true);
    EXPECT_EQ(window->circTx->fill(), QColor(96, 16, 16));
    window->OXComm_NetEventTX();
    EXPECT_EQ(window->circTx->fill(), QColor(255, 5, 0));
    EXPECT_EQ(window->circTx->border(), QColor(144, 4, 0));
    host.advance(0.030);
    // Another byte 30 ms later keeps it lit for a whole 50 ms from then.
    window->OXComm_NetEventTX();
    host.advance(0.049);
    EXPECT_EQ(window->circTx->fill(), QColor(255, 5, 0)) << "still lit 49 ms after the last byte";
    EXPECT_TRUE(window->TimerTx.isActive());
    host.advance(0.001);
    EXPECT_EQ(window->circTx->fill(), QColor(96, 16, 16)) << "out again 50 ms after the last byte";
    EXPECT_FALSE(window->TimerTx.isActive());
    window->OXComm_NetEventRX();
    window->OXComm_PortStatusUpdate(false);
    EXPECT_EQ(window->circRx->fill(), QColor(32, 32, 32));
    EXPECT_FALSE(window->TimerRx.isActive());

    // Timers still queued on the clock when the window goes do nothing when they come due.
    window->OXComm_PortStatusUpdate(true);
    window->OXComm_NetEventRX();
    window.reset();
    host.advance(2.0);
}

TEST_F(MainWindow, SettingsDialogRoundTrip)
{
    load();
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmSettings *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Download Settings");
        EXPECT_TRUE(dialog->opBaudRate(2)->isChecked()) << "57,600 selected";
        EXPECT_EQ(dialog->sldBufferSize()->value(), 7);
        saveScreenshot(dialog, "settings-dialog");
        dialog->opBaudRate(0)->click();
        dialog->sldBufferSize()->setValue(3);
        dialog->cmdOk()->click();
    });
    QTest::keyClick(window->lstMessages, Qt::Key_F10);
    EXPECT_EQ(window->settings().baudRateOption, -1);
    EXPECT_EQ(window->settings().bufferSize, 3);
    EXPECT_EQ(loadDownloadSettings(window->files().settingsFile).bufferSize, 3) << "saved on close";

    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmSettings *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->opBaudRate(3)->click();
        dialog->cmdCancel()->click();
    });
    window->ShowSettingsDialog();
    EXPECT_EQ(window->settings().baudRateOption, -1) << "cancel keeps the values";

    // A restart reads them back.
    window.reset();
    load();
    EXPECT_EQ(window->settings().baudRateOption, -1);
    EXPECT_EQ(window->settings().bufferSize, 3);
}

TEST_F(MainWindow, BetaBuildsShowTheirCommentsAndTakeTheOsOnlyClick)
{
    struct Case {
        QString comments;
        QString caption;
        bool osOnly;
    };
    const Case cases[] = {{"", "ORBIX Downloader", false}, {"Beta B", "ORBIX Downloader (Beta B)", true}};
    for (const auto &c : cases) {
        versionComments = c.comments;
        window.reset();
        load();
        EXPECT_EQ(window->windowTitle(), c.caption);
        QTest::mouseClick(window->cmdDownload, Qt::RightButton);
        EXPECT_EQ(window->downloadOSOnly(), c.osOnly) << c.comments.toStdString();
    }
}

TEST_F(MainWindow, LongMessageLinesScrollAndShowWhole)
{
    load();
    const QString longLine = "Design file node number mismatch: 'FileName' = " + QString(40, 'x') +
                             "/a/folder/deep/below/the/design/folder/Demo_Node 17.bin; 'NodeNumber' = 3";
    window->sink().addMessage("short");
    window->sink().addMessage(longLine);
    window->sink().addMessage("short again");
    QCoreApplication::processEvents(); // the list lays its lines out on the next pass of the event loop
    saveScreenshot(window.get(), "main-window-long-line");

    QListView *list = window->lstMessages;
    const QModelIndex line = list->model()->index(1, 0);
    EXPECT_EQ(line.data(Qt::ToolTipRole).toString(), longLine) << "the whole line as tool tip";
    const int textWidth = list->fontMetrics().horizontalAdvance(longLine);
    ASSERT_GT(textWidth, list->viewport()->width()) << "the line must be longer than the list is wide";
    EXPECT_GE(list->visualRect(line).width(), textWidth) << "the line is laid out whole, not cut";
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0) << "a scroll bar reaches the end of the line";
}

TEST_F(MainWindow, MenusShowTheirKeysAndOpenWithAlt)
{
    load();
    // The captions with their Alt letter ("&") and, after the tab, the key shown beside them.
    const std::pair<QAction *, const char *> items[] = {
        {window->mnuSettingsOS, "&Node OS versions...\tF9"},
        {window->mnuSettingsDownload, "&Download settings...\tF10"},
        {window->mnuSettingsModem, "&Modem Settings..."},
        {window->mnuOptionsForceUpdateBB, "Reprogram Node &Bootloader"},
        {window->mnuOptionsForceUpdateOS, "Reprogram Node &OS"},
        {window->mnuOptionsInvalidate, "&Invalidate Node..."},
        {window->mnuOptionsSkipUnchangedPhases, "&Skip unchanged design phases"},
        {window->mnuInfoLog, "&View Log File\tF11"},
        {window->mnuInfoAbout, "&About ORBIX Downloader...\tF12"},
    };
    for (auto [action, text] : items)
        EXPECT_EQ(action->text(), QString::fromLatin1(text));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::pair<Qt::Key, const char *> menus[] = {
        {Qt::Key_S, "&Settings"}, {Qt::Key_O, "&Options"}, {Qt::Key_I, "&Info"}};
    for (auto [key, title] : menus) {
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr) << "Alt+" << title << " opens no menu";
        EXPECT_EQ(popup->title(), QString::fromLatin1(title));
        if (key == Qt::Key_S)
            saveScreenshot(popup, "settings-menu");
        popup->close();
    }
    // Alt alone, pressed and released where the user works, moves to the first menu.
    window->cmdFile->setFocus();
    QTest::keyClick(window->cmdFile, Qt::Key_Alt);
    ASSERT_NE(window->menuBar()->activeAction(), nullptr) << "Alt alone goes to the menu bar";
    EXPECT_EQ(window->menuBar()->activeAction()->text(), "&Settings");
}

TEST_F(MainWindow, FailedStartUpStepsAreLoggedAndTheNextStepsRun)
{
    editEnvironment = [](DownloaderEnvironment &env) {
        env.findDirectNodeUsbPorts = []() -> QList<int> { throw std::runtime_error("device list unreadable"); };
    };
    usbTransceiverPort = 2;
    load();
    // The steps after the failed one ran: USB detection, the lamps, the shown window.
    EXPECT_EQ(window->opLocal->text(), "USB Transceiver (Virtual COM Port 2)");
    EXPECT_EQ(window->circRx->fill(), QColor(32, 32, 32));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->TimerUSBDetect.isActive());

    QFile errorLog(window->files().errorLogFile);
    ASSERT_TRUE(errorLog.open(QIODevice::ReadOnly)) << "the failure is in the error log";
    const QList<QByteArray> lines = errorLog.readAll().split('\n');
    ASSERT_GE(lines.size(), 1);
    // "yyyy-MM-dd HH:mm:ss: " then the step and the reason.
    EXPECT_EQ(lines[0].mid(21), "Start-up step \"direct USB ports\" failed: device list unreadable\r");
}

TEST_F(MainWindow, StartsWhenTheDataFolderCannotBeMade)
{
    // A file where the data folder's parent should be: no one, root included, can make it.
    QFile blocker(dataDir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    editEnvironment = [this](DownloaderEnvironment &env) { env.dataFolder = dataDir.filePath("blocker/ORBIX"); };
    prompts.strict = false;
    static QStringList warnings;
    warnings.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    load();
    qInstallMessageHandler(previous);

    // With no error log to write to, the failure is told on the terminal.
    EXPECT_TRUE(warnings.contains("Start-up step \"data folder\" failed: the folder " +
                                  QDir::toNativeSeparators(dataDir.filePath("blocker/ORBIX")) + " cannot be created"))
        << warnings.join('\n').toStdString();
    // The window is usable all the same.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->cmdDownload->isEnabled());
    window->sink().addMessage("still reporting");
    EXPECT_EQ(window->messages().lines().last(), "still reporting");
}

#include "MainWindowTest.moc"
