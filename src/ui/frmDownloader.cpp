#include "ui/frmDownloader.h"

#include "buildconfig.h"
#include "comms/ORBXComms.h"
#include "files/FileDialogs.h"
#include "log/ViewLogFile.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "platform/HandlerGuard.h"
#include "platform/ProgramVersion.h"
#include "platform/QtHost.h"
#include "platform/UserPrompts.h"
#include "remote/CPipeController.h"
#include "ui/FileDialog.h"
#include "ui/Lamp.h"
#include "ui/MessageColours.h"
#include "ui/Pictures.h"
#include "ui/QtUserPrompts.h"
#include "ui/WindowRemoteFront.h"
#include "ui/frmAbout.h"
#include "ui/frmDownloadSystem.h"
#include "ui/frmInvalidate.h"
#include "ui/frmModemAutoDetect.h"
#include "ui/frmNodeDefaults.h"
#include "ui/frmOSFiles.h"
#include "ui/frmPipeChatDialog.h"
#include "ui/frmPipeUsersDialog.h"
#include "ui/frmRemoteSettings.h"
#include "ui/frmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace orbix {

namespace {
const QColor LitFill(255, 5, 0), LitBorder(144, 4, 0);
const QColor OpenFill(96, 16, 16), OpenBorder(64, 8, 8);
const QColor ClosedFill(32, 32, 32), ClosedBorder(16, 16, 16);
constexpr double LampSeconds = 0.050;
constexpr double UsbDetectSeconds = 1.0;

QString productName()
{
    return QStringLiteral(ORBIX_PRODUCT_NAME);
}

// The host the window's timers run on: the environment's, else one on the Qt event loop.
Host &hostOf(const DownloaderEnvironment &env, std::unique_ptr<Host> &own)
{
    if (env.host)
        return *env.host;
    own = std::make_unique<QtHost>();
    return *own;
}
} // namespace

frmDownloader::frmDownloader(DownloaderEnvironment environment, QWidget *parent)
    : QMainWindow(parent), m_host(&hostOf(environment, m_ownHost)),
      TimerRx(
          *m_host, LampSeconds, true, [this] { dimLamp(circRx, TimerRx); }, "TimerRx_Timer"),
      TimerTx(
          *m_host, LampSeconds, true, [this] { dimLamp(circTx, TimerTx); }, "TimerTx_Timer"),
      TimerUSBDetect(
          *m_host, UsbDetectSeconds, false,
          [this] {
              if (downloadRunning()) {
                  TimerUSBDetect.stop();
                  return;
              }
              UsbDetect();
          },
          "TimerUSBDetect_Timer"),
      m_env(std::move(environment))
{
    setObjectName("frmDownloader");
    if (m_env.prompts) {
        m_prompts = m_env.prompts;
    } else {
        m_ownPrompts = std::make_unique<QtUserPrompts>(this);
        m_prompts = m_ownPrompts.get();
    }
    buildControls();
    m_pipeUsers = std::make_unique<frmPipeUsersDialog>(*m_prompts, this);
    m_pipeChat = std::make_unique<frmPipeChatDialog>(*m_host, *m_prompts, this);
    WindowRemoteFront::Parts remote;
    remote.host = m_host;
    remote.users = m_pipeUsers.get();
    remote.chat = m_pipeChat.get();
    remote.owner = this;
    remote.prompts = m_prompts;
    remote.store = [this] { return m_profileStore.get(); };
    remote.profileChanged = [this](const CPipeProfile &changed) {
        // The next download by this profile does not ask again.
        for (CPipeProfile &p : m_profiles)
            if (p.UniqueID == changed.UniqueID)
                p = changed;
    };
    remote.controllerChanged = [this](CPipeController *controller) {
        if (m_remoteController)
            disconnect(m_remoteController, nullptr, this, nullptr);
        m_remoteController = controller;
        if (controller)
            connect(controller, &CPipeController::UserListChanged, this, [this] {
                Guarded("RemoteConnection_UserListChanged", [this] { RemoteConnection_UserListChanged(); });
            });
    };
    m_remoteFront = std::make_unique<WindowRemoteFront>(std::move(remote));
    buildMenus();

    qApp->installEventFilter(this);
}

frmDownloader::~frmDownloader()
{
    qApp->removeEventFilter(this);
    // The dialogs' timers run on the window's host: they go before it does.
    m_remoteFront.reset();
    m_pipeChat.reset();
    m_pipeUsers.reset();
}

void frmDownloader::RemoteConnection_UserListChanged()
{
    if (!m_remoteController)
        return;
    const std::vector<PipeUserPtr> users = m_remoteController->UserList();
    const std::int32_t self = m_remoteController->MyClientID();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *window = dynamic_cast<IFrmPipeUsers *>(w);
        if (window && w->isVisible())
            window->SetUserList(users, self);
    }
}

void frmDownloader::buildControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(buildFileFrame(central));
    layout->addWidget(buildPortFrame(central));
    layout->addWidget(buildTargetFrame(central));
    layout->addWidget(buildDownloadFrame(central), 1);
    setCentralWidget(central);
    statusBar()->setObjectName("stbStatus");

    // The list shows only the program's own selection.
    connect(&m_messages, &MessageList::selectionChanged, this, [this](int index) {
        auto *sel = lstMessages->selectionModel();
        sel->clearSelection();
        if (index >= 0) {
            const QModelIndex mi = m_listColours->mapFromSource(m_messages.index(index));
            sel->select(mi, QItemSelectionModel::Select);
            lstMessages->scrollTo(mi);
        }
    });
    connect(&m_messages, &QAbstractItemModel::rowsInserted, this, [this] {
        updateStatusLine();
        if (m_messages.pinnedIndex() < 0)
            lstMessages->scrollToBottom();
    });
}

// The Design file: the File button and what is selected.
QGroupBox *frmDownloader::buildFileFrame(QWidget *parent)
{
    auto *fileFrame = m_fileFrame = new QGroupBox(QStringLiteral(" Select the Design File to Download"), parent);
    auto *fileLayout = new QHBoxLayout(fileFrame);
    cmdFile = new QPushButton(QStringLiteral("File"), fileFrame);
    cmdFile->setObjectName("cmdFile");
    cmdFile->setMinimumWidth(90);
    imFile = new QLabel(fileFrame);
    imFile->setObjectName("imFile");
    imFile->setPixmap(filePicture(false));
    lblFile = new QLabel(QStringLiteral("No file selected"), fileFrame);
    lblFile->setObjectName("lblFile");
    lblFile->setTextFormat(Qt::PlainText);
    lblFile->setWordWrap(true);
    lblFile->setMinimumWidth(260);
    fileLayout->addWidget(cmdFile);
    fileLayout->addWidget(imFile);
    fileLayout->addWidget(lblFile, 1);
    connect(cmdFile, &QPushButton::clicked, this, &frmDownloader::cmdFile_Click);
    return fileFrame;
}

// The communications port: the Serial Transceiver's COM number, or the Remote Downloader and its profile.
QGroupBox *frmDownloader::buildPortFrame(QWidget *parent)
{
    auto *portFrame = m_portFrame = new QGroupBox(QStringLiteral(" Select the Communications Port"), parent);
    auto *portLayout = new QGridLayout(portFrame);
    opLocal = new QRadioButton(QStringLiteral("Serial Transceiver"), portFrame);
    opLocal->setObjectName("opLocal");
    opRemote = new QRadioButton(QStringLiteral("Remote Downloader"), portFrame);
    opRemote->setObjectName("opRemote");
    slPort = new QSlider(Qt::Horizontal, portFrame);
    slPort->setObjectName("slPort");
    slPort->setRange(1, PortSelection::MaxPort);
    slPort->setPageStep(1);
    slPort->setTickPosition(QSlider::TicksBelow);
    slPort->setTickInterval(1);
    imPort = new QLabel(portFrame);
    imPort->setObjectName("imPort");
    cboPipeProfiles = new QComboBox(portFrame);
    cboPipeProfiles->setObjectName("cboPipeProfiles");
    cmdPipeProfiles = new QPushButton(QStringLiteral("Edit profile"), portFrame);
    cmdPipeProfiles->setObjectName("cmdPipeProfiles");
    portLayout->addWidget(opLocal, 0, 0);
    portLayout->addWidget(imPort, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    portLayout->addWidget(slPort, 1, 0);
    portLayout->addWidget(opRemote, 2, 0);
    auto *profiles = new QHBoxLayout;
    profiles->addWidget(cboPipeProfiles, 1);
    profiles->addWidget(cmdPipeProfiles);
    portLayout->addLayout(profiles, 3, 0, 1, 2);
    portLayout->setColumnStretch(0, 1);
    connect(slPort, &QSlider::valueChanged, this, [this](int v) {
        if (v != m_settings.comPort) {
            m_settings.comPort = std::int16_t(v);
            RefreshPortDisplay();
        }
    });
    connect(opLocal, &QRadioButton::clicked, this, [this] {
        m_settings.portType = PortSerialTransceiver;
        RefreshPortDisplay();
    });
    connect(opRemote, &QRadioButton::clicked, this, [this] {
        m_settings.portType = PortRemote;
        RefreshPortDisplay();
    });
    cboPipeProfiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboPipeProfiles->setMinimumContentsLength(20);
    connect(cmdPipeProfiles, &QPushButton::clicked, this, [this] { ShowRemoteSettingsDialog(); });
    return portFrame;
}

// The target node, and the full download.
QGroupBox *frmDownloader::buildTargetFrame(QWidget *parent)
{
    auto *targetFrame = m_targetFrame = new QGroupBox(QStringLiteral(" Select the Target Node"), parent);
    auto *targetLayout = new QGridLayout(targetFrame);
    lblTarget = new QLabel(targetFrame);
    lblTarget->setObjectName("lblTarget");
    imgNodeNumberChange = new QLabel(targetFrame);
    imgNodeNumberChange->setObjectName("imgNodeNumberChange");
    imgNodeNumberChange->setPixmap(nodeNumberChangePicture());
    // Its place is kept while it is hidden, so that showing it never moves what is below.
    QSizePolicy keepPlace = imgNodeNumberChange->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    imgNodeNumberChange->setSizePolicy(keepPlace);
    imgNodeNumberChange->setVisible(false);
    imgNodeNumberChange->installEventFilter(this);
    slTarget = new QSlider(Qt::Horizontal, targetFrame);
    slTarget->setObjectName("slTarget");
    slTarget->setRange(1, 32);
    slTarget->setPageStep(1);
    slTarget->setTickPosition(QSlider::TicksBelow);
    slTarget->setTickInterval(1);
    chForceUpdateOS = new QCheckBox(QStringLiteral("Reprogram Node Operating System (Full Download)"), targetFrame);
    chForceUpdateOS->setObjectName("chForceUpdateOS");
    auto *targetLine = new QHBoxLayout;
    targetLine->addWidget(lblTarget);
    targetLine->addWidget(imgNodeNumberChange);
    targetLine->addStretch();
    targetLayout->addLayout(targetLine, 0, 0);
    targetLayout->addWidget(slTarget, 1, 0);
    targetLayout->addWidget(chForceUpdateOS, 2, 0);
    connect(slTarget, &QSlider::valueChanged, this, [this] { updateTargetDisplay(); });
    connect(chForceUpdateOS, &QCheckBox::toggled, this, [this](bool on) { setForceUpdateOS(on); });
    return targetFrame;
}

// The Download button, the message list, the progress and the activity lamps.
QGroupBox *frmDownloader::buildDownloadFrame(QWidget *parent)
{
    auto *downloadFrame = new QGroupBox(QStringLiteral(" Download"), parent);
    auto *downloadLayout = new QGridLayout(downloadFrame);
    cmdDownload = new QPushButton(QStringLiteral("Download"), downloadFrame);
    cmdDownload->setObjectName("cmdDownload");
    cmdDownload->setMinimumHeight(36);
    lstMessages = new QListView(downloadFrame);
    lstMessages->setObjectName("lstMessages");
    // Error lines stand out in the error colour.
    m_listColours = new MessageColours(this);
    m_listColours->setSourceModel(&m_messages);
    m_listColours->setPalette(lstMessages->palette());
    lstMessages->setModel(m_listColours);
    lstMessages->setSelectionMode(QAbstractItemView::NoSelection);
    lstMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lines are shown whole, the list scrolling sideways, never cut with an ellipsis: each
    // line is as wide as its text (so no uniform item size, which takes the first line's).
    lstMessages->setTextElideMode(Qt::ElideNone);
    lstMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstMessages->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstMessages->setMinimumHeight(150);
    lstMessages->setMinimumWidth(messageListWidth());
    lblDownload = new QLabel(downloadFrame);
    lblDownload->setObjectName("lblDownload");
    pbDownload = new QProgressBar(downloadFrame);
    pbDownload->setObjectName("pbDownload");
    lblFrame = new QLabel(downloadFrame);
    lblFrame->setObjectName("lblFrame");
    pbFrame = new QProgressBar(downloadFrame);
    pbFrame->setObjectName("pbFrame");
    for (QProgressBar *bar : {pbDownload, pbFrame}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    lblRx = new QLabel(QStringLiteral("Rx"), downloadFrame);
    lblRx->setObjectName("lblRx");
    lblTx = new QLabel(QStringLiteral("Tx"), downloadFrame);
    lblTx->setObjectName("lblTx");
    circRx = new Lamp(downloadFrame);
    circRx->setObjectName("circRx");
    circTx = new Lamp(downloadFrame);
    circTx->setObjectName("circTx");
    auto *lamps = new QHBoxLayout;
    lamps->addStretch();
    lamps->addWidget(lblRx);
    lamps->addWidget(circRx);
    lamps->addSpacing(8);
    lamps->addWidget(lblTx);
    lamps->addWidget(circTx);
    downloadLayout->addWidget(cmdDownload, 0, 0);
    downloadLayout->addLayout(lamps, 0, 1);
    downloadLayout->addWidget(lstMessages, 1, 0, 1, 2);
    downloadLayout->addWidget(lblFrame, 2, 0, 1, 2);
    downloadLayout->addWidget(pbFrame, 3, 0, 1, 2);
    downloadLayout->addWidget(lblDownload, 4, 0, 1, 2);
    downloadLayout->addWidget(pbDownload, 5, 0, 1, 2);
    downloadLayout->setRowStretch(1, 1);
    downloadLayout->setColumnStretch(0, 1);
    connect(cmdDownload, &QPushButton::clicked, this, &frmDownloader::cmdDownload_Click);
    cmdDownload->installEventFilter(this);
    return downloadFrame;
}

void frmDownloader::buildMenus()
{
    // "&" marks each item's Alt key; the text after a tab is the key shown beside the item.
    // F9 to F12 themselves are handled by the window's key filter (they do nothing while a
    // download runs), so they are shown here, not registered as shortcuts.
    QMenu *settingsMenu = m_settingsMenu = menuBar()->addMenu(QStringLiteral("&Settings"));
    mnuSettingsOS =
        settingsMenu->addAction(QStringLiteral("&Node OS versions...\tF9"), this, [this] { ShowOSFilesDialog(); });
    mnuSettingsDownload =
        settingsMenu->addAction(QStringLiteral("&Download settings...\tF10"), this, [this] { ShowSettingsDialog(); });
    settingsMenu->addSeparator();
    mnuSettingsModem =
        settingsMenu->addAction(QStringLiteral("&Modem Settings..."), this, [this] { ShowModemAutoDetectDialog(); });

    m_optionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    mnuOptionsForceUpdateBB = m_optionsMenu->addAction(QStringLiteral("Reprogram Node &Bootloader"), this,
                                                       [this] { mnuOptionsForceUpdateBB_Click(); });
    mnuOptionsForceUpdateOS = m_optionsMenu->addAction(QStringLiteral("Reprogram Node &OS"));
    mnuOptionsForceUpdateOS->setCheckable(true);
    connect(mnuOptionsForceUpdateOS, &QAction::toggled, this, [this](bool on) { setForceUpdateOS(on); });
    m_optionsMenu->addSeparator();
    mnuOptionsInvalidate =
        m_optionsMenu->addAction(QStringLiteral("&Invalidate Node..."), this, [this] { ShowInvalidateDialog(); });
    mnuOptionsDownloadSystem =
        m_optionsMenu->addAction(QStringLiteral("&Download System..."), this, [this] { ShowDownloadSystemDialog(); });
    m_optionsMenu->addSeparator();
    mnuOptionsSkipUnchangedPhases = m_optionsMenu->addAction(QStringLiteral("&Skip unchanged design phases"));
    mnuOptionsSkipUnchangedPhases->setCheckable(true);
    connect(mnuOptionsSkipUnchangedPhases, &QAction::triggered, this,
            [this](bool on) { m_settings.skipUnchangedPhases = on; });
    m_optionsMenu->addSeparator();
    const std::pair<int, const char *> nodeSettings[] = {{7, "Lumen III default settings..."},
                                                         {15, "Lumen IV default settings..."}};
    for (auto [type, caption] : nodeSettings) {
        QAction *a = m_optionsMenu->addAction(QString::fromLatin1(caption), this,
                                              [this, type = type] { ShowNodeSettingsDialog(type); });
        a->setObjectName(QStringLiteral("mnuOptionsNodeSettings%1").arg(type));
        mnuOptionsNodeSettings[std::size_t(type)] = a;
    }

    QMenu *infoMenu = m_infoMenu = menuBar()->addMenu(QStringLiteral("&Info"));
    mnuInfoLog = infoMenu->addAction(QStringLiteral("&View Log File\tF11"), this, [this] { ViewLogFile(); });
    infoMenu->addSeparator();
    mnuInfoAbout =
        infoMenu->addAction(QStringLiteral("&About ORBIX Downloader...\tF12"), this, [this] { ShowAbout(); });
}

void frmDownloader::Load(bool show)
{
    // Outside debug builds a failing start-up step is passed over and the next one runs; the
    // error log says which step failed and why, so a window that starts without its settings
    // or its ports can be explained afterwards.
    auto step = [this](const char *name, const std::function<void()> &fn) {
        if (m_env.debugBuild) {
            fn();
            return;
        }
        try {
            fn();
        } catch (const std::exception &e) {
            startupStepFailed(QString::fromLatin1(name), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            startupStepFailed(QString::fromLatin1(name), QString());
        }
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    step("data folder", [this] {
        const QString folder = m_env.dataFolder.isEmpty() ? appDataFolder() : m_env.dataFolder;
        // The logs and the message list exist even when the folder cannot be made: every later
        // step reports through them.
        m_files = AppDataFiles::in(folder);
        m_logFiles = std::make_unique<LogFiles>(m_files.logFile, m_files.errorLogFile);
        m_sink = std::make_unique<MessageLogSink>(m_messages, *m_logFiles);
        connect(m_sink.get(), &MessageLogSink::progressChanged, this, &frmDownloader::updateProgressDisplay);
        // What a port, socket or timer handler raises is reported here, with a box while no
        // download runs.
        m_handlerErrors =
            std::make_unique<HandlerErrorReport>(m_sink.get(), m_prompts, [this] { return downloadRunning(); });
        if (!ensureFolderExists(folder))
            throw std::runtime_error("the folder " + QDir::toNativeSeparators(folder).toStdString() +
                                     " cannot be created");
    });
    step("caption", [this] {
        QString caption = productName();
        if (betaBuild())
            caption += " (" + m_env.versionComments + ")";
        setWindowTitle(caption);
    });
    step("minimum window size", [this] {
        adjustSize();
        m_minimumSize = size();
        keepMinimumSize();
    });
    step("default design folder", [this] {
        if (m_env.designFolder.isEmpty())
            m_env.designFolder = defaultDesignFolder();
    });
    step("remote controls", [this] {
        // Only a window started with --remote offers the Remote Downloader.
        opRemote->setEnabled(m_env.remoteOption);
        opRemote->setVisible(m_env.remoteOption);
        mnuOptionsSkipUnchangedPhases->setEnabled(false);
    });
    step("remote profiles", [this] {
        m_profileStore = std::make_unique<ProfileStore>(m_prompts, m_env.profileStoreFile);
        // A store that cannot be used was told by its box: the window goes on without profiles.
        if (!m_profileStore->Load(m_profiles))
            startupStepFailed(QStringLiteral("remote profiles"), m_profileStore->lastError());
    });
    step("download settings", [this] {
        QStringList notices;
        m_settings = loadDownloadSettings(m_files.settingsFile, &notices);
        for (const QString &notice : notices)
            m_sink->addMessage(notice);
    });
    step("direct USB ports", [this] {
        m_ports.SetCandidates(m_env.findDirectNodeUsbPorts ? m_env.findDirectNodeUsbPorts() : QList<int>{});
    });
    step("USB detection", [this] {
        UsbDetect();
        mnuOptionsSkipUnchangedPhases->setChecked(m_settings.skipUnchangedPhases);
    });
    step("remote profile list", [this] { fillProfileList(m_profiles.isEmpty() ? -1 : 0); });
    step("port lamps", [this] { OXComm_PortStatusUpdate(false); });
    step("target node", [this] { updateTargetDisplay(); });
    if (show)
        this->show();
    step("Node OS table", [this] {
        NodeOSStoreConfig config;
        config.dataFolder = m_files.folder;
        config.defaultDesignFolder = m_env.designFolder;
        config.startDesignFolder = m_env.designFolder;
        config.betaBuild = betaBuild();
        config.banner = NodeOSStore::VersionBanner(m_env.versionComments);
        m_store = std::make_unique<NodeOSStore>(*m_prompts, config);
        m_store->load();
        for (const QString &notice : m_store->notices())
            m_sink->addMessage(notice);
        m_selection = std::make_unique<FileSelection>(*m_store, *m_prompts, *m_sink);
    });
    step("node settings menu", [this] { SetupNodeSettingsMenu(); });
    DownloadRunEnvironment run;
    run.host = m_host;
    run.prompts = m_prompts;
    run.sink = m_sink.get();
    run.logPath = m_files.logFile;
    run.installNodeSettings = NodeSettingsInstaller(m_files.nodeDefaultsFile);
    run.makeTransports = m_env.makeTransports;
    run.makeSerialDevice = m_env.makeSerialDevice;
    run.rereadPorts = [this] { rereadPorts(); };
    run.versionComments = m_env.versionComments;
    run.captions = explanationCaptions();
    // The Remote Downloader: every message shown goes to the partner while the pipe stands, and
    // the profile check names the option as the window shows it.
    run.setRemoteMessageForwarder = [this](std::function<void(const QString &)> forward) {
        m_sink->setRemoteMessageForwarder(std::move(forward));
    };
    run.remoteCaption = CaptionText(opRemote->text());
    run.remoteFront = m_remoteFront.get();
    m_run = std::make_unique<DownloadRun>(std::move(run));
    m_loaded = true;
    updateControlEnabling();
    updateProgressDisplay();
    QApplication::restoreOverrideCursor();
}

void frmDownloader::startupStepFailed(const QString &step, const QString &reason)
{
    const QString line = "Start-up step \"" + step + "\" failed" + (reason.isEmpty() ? QString() : ": " + reason);
    // Also on the terminal: when the data folder is what failed, the error log cannot be written.
    qWarning("%s", qPrintable(line));
    if (m_logFiles)
        m_logFiles->addErrorLogLine(line);
}

bool frmDownloader::betaBuild() const
{
    return IsBetaBuild(m_env.versionComments);
}

void frmDownloader::SetupNodeSettingsMenu()
{
    for (std::size_t code = 0; code < mnuOptionsNodeSettings.size(); ++code) {
        QAction *a = mnuOptionsNodeSettings[code];
        if (!a)
            continue;
        const bool listed = m_store && m_store->entryInUse(int(code));
        // A type name is the user's own text: an "&" in it is shown, not taken as an Alt key.
        if (listed)
            a->setText(QString(m_store->types().name(int(code))).replace(QLatin1Char('&'), QLatin1String("&&")) +
                       " default settings...");
        a->setEnabled(listed);
        a->setVisible(listed);
    }
}

void frmDownloader::fillProfileList(int selected)
{
    cboPipeProfiles->clear();
    for (const CPipeProfile &p : m_profiles)
        cboPipeProfiles->addItem(p.UserName);
    cboPipeProfiles->setCurrentIndex(selected < cboPipeProfiles->count() ? selected : -1);
}

std::optional<CPipeProfile> frmDownloader::chosenProfile() const
{
    const int index = cboPipeProfiles->currentIndex();
    if (index < 0 || index >= m_profiles.size())
        return std::nullopt;
    return m_profiles.at(index);
}

void frmDownloader::ShowRemoteSettingsDialog()
{
    if (downloadRunning())
        return;
    frmRemoteSettings dialog(*m_prompts, this);
    RemoteSettingsDialogModel &model = dialog.model();
    model.SetLocalProfileCollection(m_profiles);
    // With no profile yet, the dialog starts with a new one.
    model.SetIsNewProfileDialog(m_profiles.isEmpty());
    model.SetSelectedProfileIndex(cboPipeProfiles->currentIndex() + 1);
    model.SetLockouts(0);
    dialog.exec();
    if (!model.DidSaveChanges())
        return;
    m_profiles = model.GetLocalProfileCollection();
    if (m_profileStore)
        m_profileStore->Save(m_profiles); // a failure is told by its box; the profiles stay for this run
    fillProfileList(model.SelectedProfileIndex() - 1);
}

void frmDownloader::updateControlEnabling()
{
    const bool idle = !downloadRunning();
    cmdDownload->setEnabled(idle);
    // While a download runs, its file, port and target stay as they were when it began, and no
    // dialog opens: a modal dialog would hold up the download's waits until it was closed.
    // Controls disabled on their own (the Remote Downloader option) stay so afterwards.
    m_fileFrame->setEnabled(idle);
    m_portFrame->setEnabled(idle);
    m_targetFrame->setEnabled(idle);
    for (QMenu *menu : {m_settingsMenu, m_optionsMenu, m_infoMenu})
        menu->menuAction()->setEnabled(idle);
    if (idle && m_loaded) {
        if (!TimerUSBDetect.isActive())
            TimerUSBDetect.start();
    } else {
        TimerUSBDetect.stop();
    }
}

void frmDownloader::SetDownloadComms(ORBXComms *comms)
{
    if (m_oxComm)
        disconnect(m_oxComm, nullptr, this, nullptr);
    m_oxComm = comms;
    if (comms) {
        connect(comms, &ORBXComms::NetEventRX, this, &frmDownloader::OXComm_NetEventRX);
        connect(comms, &ORBXComms::NetEventTX, this, &frmDownloader::OXComm_NetEventTX);
        connect(comms, &ORBXComms::PortStatusUpdate, this, &frmDownloader::OXComm_PortStatusUpdate);
    } else {
        // The port is closed with the message layer, whether or not it said so.
        OXComm_PortStatusUpdate(false);
    }
    m_sink->setDownloadRunning(comms != nullptr);
    updateControlEnabling();
    updateStatusLine();
}

void frmDownloader::updateStatusLine()
{
    QString text;
    if (downloadRunning()) {
        switch (cancelState()) {
        case CancelState::Idle: text = QStringLiteral("Press Esc twice to cancel"); break;
        case CancelState::Armed: text = QStringLiteral("Press Esc once more to cancel"); break;
        case CancelState::Cancelled: text = QStringLiteral("Cancelling..."); break;
        default: text = QStringLiteral("The node has taken the download: it can no longer be cancelled"); break;
        }
    }
    if (statusBar()->currentMessage() != text)
        statusBar()->showMessage(text);
}

int frmDownloader::messageListWidth() const
{
    // The longest lines of a download on its usual ways, as the list draws them: the text with
    // the item's margins, the frame, and the vertical scroll bar a long list shows. The longest
    // is the failure after lost communication behind a transceiver assumed in passthrough.
    const QString longLines[] = {
        QString::fromLatin1(runtext::AssumingPassthrough),
        QStringLiteral("No network activity was heard.  Searching for a Serial Transceiver on selected port..."),
        QString::fromLatin1(runtext::DownloadFailed) +
            QStringLiteral("Communication with bootloader has been lost.  ") +
            QString::fromLatin1(runtext::RecyclePower),
    };
    int text = 0;
    for (const QString &line : longLines)
        text = std::max(text, lstMessages->fontMetrics().horizontalAdvance(line));
    QStyle *style = lstMessages->style();
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lstMessages) + 1);
    return text + margins + 2 * lstMessages->frameWidth() +
           style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lstMessages) + 8;
}

void frmDownloader::UsbDetect()
{
    if (m_env.refreshPorts)
        m_env.refreshPorts();
    const int found = m_env.findUsbTransceiverPort ? m_env.findUsbTransceiverPort() : 0;
    m_ports.UsbDetect(m_settings, found, m_env.isDirectUsbPresent);
    RefreshPortDisplay();
}

void frmDownloader::SetComPort(int number)
{
    m_settings.comPort = std::int16_t(number);
    RefreshPortDisplay();
}

void frmDownloader::RefreshPortDisplay()
{
    const PortSelection::Display d = m_ports.Refresh(m_settings);
    const QSignalBlocker block(slPort);
    if (d.remote) {
        opRemote->setChecked(true);
    } else {
        opLocal->setChecked(true);
        slPort->setEnabled(true);
    }
    cboPipeProfiles->setVisible(d.remote);
    cmdPipeProfiles->setVisible(d.remote);
    slPort->setValue(d.comPort);
    if (!d.caption.isEmpty())
        opLocal->setText(d.caption);
    // Detection refreshes the display every second; the picture is drawn again only when it changes.
    if (imPort->property("imageKey").toString() != d.imageKey) {
        imPort->setPixmap(transportPicture(d.imageKey));
        imPort->setProperty("imageKey", d.imageKey);
    }
    mnuSettingsDownload->setEnabled(d.settingsEnabled);
}

int frmDownloader::target() const
{
    return slTarget->value();
}

void frmDownloader::SetTarget(int node)
{
    slTarget->setValue(std::clamp(node, 1, slTarget->maximum()));
    updateTargetDisplay();
}

void frmDownloader::updateTargetDisplay()
{
    const int t = target();
    lblTarget->setText("Currently invalidated or live Node " + QString::number(t));
    const bool change = m_designNodeNumber != 0 && m_designNodeNumber != t;
    imgNodeNumberChange->setVisible(change);
    imgNodeNumberChange->setToolTip(change ? "Node " + QString::number(t) + " will become Node " +
                                                 QString::number(m_designNodeNumber) + " after download"
                                           : QString());
}

void frmDownloader::updateProgressDisplay()
{
    if (!m_sink)
        return;
    const ProgressDisplay &p = m_sink->progress();
    lblFrame->setText(p.frameLabel);
    lblDownload->setText(p.downloadLabel);
    // Value, maximum, value again: the value is kept when it lies beyond the old maximum.
    pbFrame->setValue(p.frameValue);
    pbFrame->setMaximum(std::max(p.frameMaximum, 1));
    pbFrame->setValue(p.frameValue);
    pbDownload->setValue(p.totalValue);
    pbDownload->setMaximum(std::max(p.totalMaximum, 1));
    pbDownload->setValue(p.totalValue);
}

void frmDownloader::setForceUpdateOS(bool on)
{
    const QSignalBlocker a(chForceUpdateOS), b(mnuOptionsForceUpdateOS);
    chForceUpdateOS->setChecked(on);
    mnuOptionsForceUpdateOS->setChecked(on);
}

void frmDownloader::lightLamp(Lamp *lamp, HostTimer &timer)
{
    timer.stop();
    lamp->setColours(LitFill, LitBorder);
    timer.start();
}

void frmDownloader::dimLamp(Lamp *lamp, HostTimer &timer)
{
    lamp->setColours(OpenFill, OpenBorder);
    timer.stop();
}

void frmDownloader::OXComm_NetEventRX()
{
    lightLamp(circRx, TimerRx);
}
void frmDownloader::OXComm_NetEventTX()
{
    lightLamp(circTx, TimerTx);
}

void frmDownloader::OXComm_PortStatusUpdate(bool connected)
{
    const QString grey = connected ? "color: rgb(192,192,192);" : "color: rgb(128,128,128);";
    lblRx->setStyleSheet(grey);
    lblTx->setStyleSheet(grey);
    if (connected) {
        circRx->setColours(OpenFill, OpenBorder);
        circTx->setColours(OpenFill, OpenBorder);
    } else {
        TimerRx.stop();
        TimerTx.stop();
        circRx->setColours(ClosedFill, ClosedBorder);
        circTx->setColours(ClosedFill, ClosedBorder);
    }
}

void frmDownloader::saveSettings()
{
    saveDownloadSettings(m_files.settingsFile, m_settings, *m_sink);
}

void frmDownloader::ShowSettingsDialog()
{
    if (!mnuSettingsDownload->isEnabled())
        return;
    frmSettings dialog(m_settings.baudRateOption, m_settings.bufferSize, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    dialog.model().applyTo(m_settings, accepted);
    saveSettings();
}

void frmDownloader::ShowOSFilesDialog()
{
    if (!m_store)
        return;
    frmOSFiles dialog(*m_store, m_settings.nodeOSFolder, *m_prompts, this, m_env.osFilesHooks);
    dialog.exec();
    m_settings.nodeOSFolder = dialog.currentFolder();
    m_env.designFolder = dialog.defaultDesignFolder();
    // The selected file may now come with another Node OS: select it again (which checks that
    // Node OS and places it), keeping the target the user set.
    if (m_selection && !m_selection->selected().path.isEmpty() &&
        dialog.OSFileChanged(m_selection->selected().nodeType)) {
        const int keep = target();
        SelectChosenFile(m_selection->selected().path, m_selection->selected().kind);
        SetTarget(keep);
    }
    SetupNodeSettingsMenu();
    saveSettings();
}

void frmDownloader::ShowNodeSettingsDialog(int nodeType)
{
    const QString name = m_store ? m_store->types().name(nodeType) : BuiltInNodeTypeName(nodeType);
    frmNodeDefaults::ShowNodeSettings(nodeType, name, m_settings, m_files.nodeDefaultsFile, *m_prompts, m_sink.get(),
                                      this);
    saveSettings();
}

void frmDownloader::ShowModemAutoDetectDialog()
{
    // A running download holds the port, and probing ports meanwhile could reach it.
    if (downloadRunning())
        return;
    // Never an "AT" onto a vehicle network: the USB Transceiver's and the Lumen III USB ports stay out.
    std::set<int> skip;
    for (int n = 1; n <= PortSelection::MaxPort; ++n) {
        const int type = m_ports.PortTypeOf(n, m_settings);
        if (type == PortUsbTransceiver || type == PortDirectUsb)
            skip.insert(n);
    }
    frmModemAutoDetect dialog(*m_host, m_env.makeSerialDevice, skip, this);
    dialog.SetModemInitString(m_settings.modemInitString);
    dialog.SetSelectedPort(m_settings.modemPort);
    dialog.exec();
    if (dialog.Canceled())
        return;
    if (dialog.SelectedPort() > 0)
        m_settings.modemPort = std::int16_t(dialog.SelectedPort());
    m_settings.modemInitString = dialog.ModemInitString();
    saveSettings();
    RefreshPortDisplay();
}

void frmDownloader::ShowInvalidateDialog()
{
    // A running download holds the port, and a modal dialog would stall it.
    if (downloadRunning())
        return;
    frmInvalidate dialog(*m_host, m_env.makeSerialDevice, *m_prompts, m_sink.get(),
                         m_store ? &m_store->types() : nullptr, this, m_env.makeTransports);
    dialog.SetPortNumber(m_settings.comPort);
    dialog.SetPortType(m_settings.portType);
    dialog.SetTargetNode(target());
    dialog.SetModemInitString(m_settings.modemInitString);
    dialog.procedure().SetPortRereader([this] { rereadPorts(); });
    dialog.exec();
}

// A node's USB device back under another path after its restart: the port list is read again,
// though detection is stopped while a download or an invalidation runs.
void frmDownloader::rereadPorts()
{
    if (m_env.refreshPorts)
        m_env.refreshPorts();
    if (m_env.findDirectNodeUsbPorts)
        m_env.findDirectNodeUsbPorts();
}

void frmDownloader::ShowDownloadSystemDialog()
{
    if (downloadRunning() || !m_store)
        return;
    frmDownloadSystem dialog(*this, *m_host, m_env.makeSerialDevice, m_env.versionComments,
                             filedialog::StartFolder(m_settings.lastDesignFolder, m_env.designFolder));
    dialog.exec();
}

void frmDownloader::ViewLogFile()
{
    auto open = m_env.openFile ? m_env.openFile : [](const QString &path) {
        const bool exists = QFileInfo::exists(path);
        const bool opened = exists && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return shellOpenResultOf(exists, opened);
    };
    viewLogFile(m_files.logFile, open, *m_prompts);
}

QString frmDownloader::versionLine() const
{
    BuildVersion version = ThisBuildVersion();
    version.comments = m_env.versionComments;
    return AboutVersionLine(version);
}

void frmDownloader::ShowAbout()
{
    frmAbout about(versionLine(), *m_prompts, this);
    about.exec();
}

QString frmDownloader::chooseFile(const QString &filter)
{
    const QString start = filedialog::StartFolder(m_settings.lastDesignFolder, m_env.designFolder);
    if (m_env.chooseFile)
        return m_env.chooseFile(filedialog::Title, start, filter);
    return chooseOpenFile(this, filedialog::Title, start, filter);
}

bool frmDownloader::SelectChosenFile(const QString &path, int requiredKind)
{
    if (path.isEmpty() || !m_selection)
        return false;
    m_settings.lastDesignFolder = filedialog::FolderOfChosenFile(path);
    if (!m_selection->selectFile(path, requiredKind))
        return false;
    const FileInfo &info = m_selection->selected();
    m_selectedModified = QFileInfo(path).lastModified();
    m_selection->describeSelectedFile(QDate::currentDate());
    lblFile->setText(QDir::toNativeSeparators(path));
    lblFile->setToolTip(info.nodeTypeName);
    imFile->setPixmap(filePicture(true));
    m_designNodeNumber = info.kind == KindDesign ? info.nodeNumber : 0;
    SetTarget(TargetNodeAfterSelection(info, target()));
    if (m_selection->embeddedOSChosen())
        setForceUpdateOS(true);
    return true;
}

void frmDownloader::cmdFile_Click()
{
    SelectChosenFile(chooseFile(filedialog::DesignFilter), KindNone);
}

void frmDownloader::mnuOptionsForceUpdateBB_Click()
{
    SelectChosenFile(chooseFile(filedialog::BootloaderFilter), KindBootloader);
}

void frmDownloader::cmdDownload_Click()
{
    if (!m_run || !m_selection || !m_store)
        return; // start-up could not load the Node OS table: there is nothing to download with
    // Every download opens its own port control; it is closed when the download ends.
    std::unique_ptr<ISerialDevice> serial = m_env.makeSerialDevice ? m_env.makeSerialDevice() : nullptr;
    DownloadRequest request;
    request.selection = m_selection.get();
    request.selectedModified = m_selectedModified;
    request.reselect = [this] { return SelectChosenFile(m_selection->selected().path, KindNone); };
    request.store = m_store.get();
    request.settings = &m_settings;
    request.saveSettings = [this] { saveSettings(); };
    request.remote = opRemote->isChecked();
    if (request.remote)
        request.remoteProfile = chosenProfile();
    request.comPort = slPort->value();
    request.portType = request.remote ? int(PortRemote) : m_ports.PortTypeOf(request.comPort, m_settings);
    request.targetNode = target();
    request.forceFullDownload = chForceUpdateOS->isChecked();
    request.nodeOSOnly = m_osOnly;
    request.serialControl = serial.get();
    request.commsChanged = [this](ORBXComms *comms) { SetDownloadComms(comms); };
    request.forceFullDownloadChanged = [this](bool on) { setForceUpdateOS(on); };
    m_lastDownload = m_run->run(request);
}

ExplanationCaptions frmDownloader::explanationCaptions() const
{
    // The advice names what the user sees: this window's own menus and frame, and the captions
    // of the settings dialog (which takes them from its model).
    ExplanationCaptions c = ExplanationCaptions::MainWindow();
    c.portSection = CaptionText(m_portFrame->title());
    c.settingsMenu = CaptionText(m_settingsMenu->title());
    c.downloadSettingsItem = CaptionText(mnuSettingsDownload->text());
    c.infoMenu = CaptionText(m_infoMenu->title());
    c.logItem = CaptionText(mnuInfoLog->text());
    return c;
}

bool frmDownloader::handleKey(int key)
{
    const bool running = downloadRunning();
    switch (key) {
    case Qt::Key_F9:
        if (!running)
            ShowOSFilesDialog();
        return true;
    case Qt::Key_F10:
        if (!running)
            ShowSettingsDialog();
        return true;
    case Qt::Key_F11:
        if (!running)
            ViewLogFile();
        return true;
    case Qt::Key_F12:
        if (!running)
            ShowAbout();
        return true;
    case Qt::Key_PageUp:
        if (!running)
            return false;
        m_sink->pageUp();
        return true;
    case Qt::Key_PageDown:
        if (!running)
            return false;
        m_sink->pageDown();
        return true;
    case Qt::Key_Escape:
        // The first press arms, the second cancels; once the node has taken the download it
        // does nothing. Idle, the cancel state is 0 already.
        if (running && m_run)
            m_run->Escape();
        updateStatusLine();
        return running;
    default: return false;
    }
}

bool frmDownloader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgNodeNumberChange && event->type() == QEvent::MouseButtonRelease) {
        m_prompts->messageBox(
            {imgNodeNumberChange->toolTip() + ".", productName(), PromptButtons::Ok, PromptIcon::Information, 1});
        return true;
    }
    if (watched == cmdDownload && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton && betaBuild()) {
        m_osOnly = true;
        return true;
    }
    // The window sees keys before its controls do.
    if (event->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::NoModifier && handleKey(key->key()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool frmDownloader::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The layout's needs change with its contents (a longer caption, a file description
    // wrapping over more lines) and, for wrapped text, with the width.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        keepMinimumSize();
    return handled;
}

void frmDownloader::keepMinimumSize()
{
    // Never smaller than at load, nor than the layout needs: a minimum below the layout's would
    // let the message list slide over the controls around it. The minimum size the layout
    // reports leaves out text that wraps, so the central layout is asked for the height it needs
    // at the width it has.
    if (m_minimumSize.isEmpty())
        return;
    QSize need = m_minimumSize.expandedTo(minimumSizeHint());
    QWidget *central = centralWidget();
    if (central && central->layout() && central->layout()->hasHeightForWidth()) {
        const int chrome = height() - central->height(); // the menu bar
        need.setHeight(
            std::max(need.height(), central->layout()->totalMinimumHeightForWidth(central->width()) + chrome));
    }
    if (need != minimumSize())
        setMinimumSize(need);
}

void frmDownloader::closeEvent(QCloseEvent *event)
{
    // The download runs inside this window's event handling: closing now would leave the node
    // half written and the port open with nobody to close it.
    if (downloadRunning()) {
        event->ignore();
        m_sink->addMessage(QStringLiteral("Note: Please wait for the download to end before closing the program."));
        return;
    }
    // Every other window of the program goes with the main window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    QMainWindow::closeEvent(event);
}

} // namespace orbix
