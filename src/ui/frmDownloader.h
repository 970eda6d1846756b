#pragma once

#include "comms/ORBXComms.h"
#include "engine/CancelState.h"
#include "engine/DownloadRun.h"
#include "files/FileSelection.h"
#include "files/NodeOSStore.h"
#include "log/LogFiles.h"
#include "log/MessageList.h"
#include "log/MessageLogSink.h"
#include "platform/SerialDevice.h"
#include "remote/ProfileStore.h"
#include "remote/RemoteWindows.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/PortSelection.h"
#include "transports/TransportSet.h"
#include "ui/HostTimer.h"
#include "ui/frmOSFiles.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QComboBox;
class QGroupBox;

namespace orbix {

class IUserPrompts;
class Lamp;
class HandlerErrorReport;
class MessageColours;
class CPipeController;
class WindowRemoteFront;
class frmPipeChatDialog;
class frmPipeUsersDialog;

// What the main window needs from the machine: where its files live, how it asks the user,
// and how it finds ports and opens files. The program passes the real ones; tests pass their own.
struct DownloaderEnvironment {
    Host *host = nullptr;                               // the window's timers run on it; null: the Qt event loop
    QString dataFolder;                                 // empty: the platform's data folder
    QString designFolder;                               // empty: the default design folder
    IUserPrompts *prompts = nullptr;                    // null: real message boxes
    std::function<void()> refreshPorts;                 // before each USB detection: look again if changed
    std::function<int()> findUsbTransceiverPort;        // COM number, 0 or less when none
    std::function<QList<int>()> findDirectNodeUsbPorts; // candidate COM numbers
    std::function<bool(int)> isDirectUsbPresent;        // is a node's own USB port there now
    std::function<int(const QString &)> openFile;       // the platform's "open", as a result code
    // The file dialog: title, start folder, filter ("Name (pattern)|pattern"); empty when cancelled.
    std::function<QString(const QString &, const QString &, const QString &)> chooseFile;
    OSFilesDialogHooks osFilesHooks; // the Node OS dialog's file and folder pickers
    // The serial-port control for a message layer: one for every download and for a dialog
    // with a message layer of its own (the invalidate dialog); null: no port can be opened.
    std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice;
    // The transports of a message layer beyond the local COM port; empty: the build's.
    TransportSetFactory makeTransports;
    bool debugBuild = false;
    QString versionComments;
    // The connection profiles' settings file; empty: the user's own (the registry on Windows).
    QString profileStoreFile;
    // Started with --remote: the Remote Downloader is offered beside the local transports.
    bool remoteOption = false;
};

// The program's main window: choose the file, the port and the target node, then download.
// It is also the owner the Remote Downloader's dialogs are shown over.
class frmDownloader : public QMainWindow, public IOwnerWindow {
    Q_OBJECT
    // Declared first: the timers below run on this host.
    std::unique_ptr<Host> m_ownHost;
    Host *m_host = nullptr;

public:
    explicit frmDownloader(DownloaderEnvironment environment, QWidget *parent = nullptr);
    ~frmDownloader() override;

    // Start-up: data folder, settings, ports, the window shown, the Node OS table.
    void Load(bool show = true);

    // Public operations, also reached by keys and menus.
    void ShowOSFilesDialog();
    void ShowSettingsDialog();
    void ShowNodeSettingsDialog(int nodeType);
    void ShowModemAutoDetectDialog();
    void ShowInvalidateDialog();
    void ShowDownloadSystemDialog();
    void ViewLogFile();
    void ShowAbout();
    // "Edit profile": the Remote Downloader Settings dialog on the profiles.
    void ShowRemoteSettingsDialog();

    // Event handlers of the download and the message layer.
    void Download_AddLog(const QString &text) { m_sink->addLog(text); }
    void Download_AddMessage(const QString &text) { m_sink->addMessage(text); }
    void Download_RemoveMessage() { m_sink->removeMessage(); }
    void Download_UpdatePhase(int phase, int frame) { m_sink->updatePhase(phase, frame); }
    void Download_UpdateProgress(int fv, int fm, int tv, int tm) { m_sink->updateProgress(fv, fm, tv, tm); }
    void OXComm_NetEventRX();
    void OXComm_NetEventTX();
    void OXComm_PortStatusUpdate(bool connected);
    // The Remote Downloader's user list changed: every open users window gets it, this client
    // left out.
    void RemoteConnection_UserListChanged();

    // State the tests and the download read.
    DownloadSettings &settings() { return m_settings; }
    const AppDataFiles &files() const { return m_files; }
    PortSelection &ports() { return m_ports; }
    MessageLogSink &sink() { return *m_sink; }
    MessageList &messages() { return m_messages; }
    // The cancel state of the running download: 0 when none runs.
    int cancelState() const { return m_run ? m_run->cancelState() : CancelState::Idle; }
    bool downloadRunning() const { return m_oxComm != nullptr; }
    // How the last download ended; empty before the first.
    const std::optional<DownloadResult> &lastDownload() const { return m_lastDownload; }
    // The captions the explanation of a failed download names, as this window shows them.
    ExplanationCaptions explanationCaptions() const;
    IUserPrompts &prompts() const { return *m_prompts; }
    NodeOSStore *nodeOSStore() const { return m_store.get(); }
    // The connection profiles loaded at start (and saved by the dialog), in the list's order.
    const ProfileCollection &profiles() const { return m_profiles; }
    ProfileStore *profileStore() const { return m_profileStore.get(); }
    // The profile chosen in cboPipeProfiles; none when nothing is chosen.
    std::optional<CPipeProfile> chosenProfile() const;
    FileSelection *selection() const { return m_selection.get(); }
    // The Remote Downloader's dialogs, kept for the window's life.
    frmPipeUsersDialog *pipeUsersDialog() const { return m_pipeUsers.get(); }
    frmPipeChatDialog *pipeChatDialog() const { return m_pipeChat.get(); }
    // Selects a file the user chose (kind -1: any kind) as the file dialogs do.
    bool SelectChosenFile(const QString &path, int requiredKind);
    bool betaBuild() const;
    // Beta builds: the right mouse button on Download asks for the Node OS alone.
    bool downloadOSOnly() const { return m_osOnly; }
    int target() const;
    void SetTarget(int node);
    void SetComPort(int number);
    void UsbDetect();
    void RefreshPortDisplay();
    QString versionLine() const;

    // Controls, named as the user knows them.
    QPushButton *cmdFile = nullptr;
    QLabel *lblFile = nullptr;
    QLabel *imFile = nullptr;
    QRadioButton *opLocal = nullptr;
    QRadioButton *opRemote = nullptr;
    QSlider *slPort = nullptr;
    QLabel *imPort = nullptr;
    QComboBox *cboPipeProfiles = nullptr;
    QPushButton *cmdPipeProfiles = nullptr;
    QSlider *slTarget = nullptr;
    QLabel *lblTarget = nullptr;
    QLabel *imgNodeNumberChange = nullptr;
    QCheckBox *chForceUpdateOS = nullptr;
    QPushButton *cmdDownload = nullptr;
    QListView *lstMessages = nullptr;
    QProgressBar *pbDownload = nullptr;
    QLabel *lblDownload = nullptr;
    QProgressBar *pbFrame = nullptr;
    QLabel *lblFrame = nullptr;
    QLabel *lblRx = nullptr;
    QLabel *lblTx = nullptr;
    Lamp *circRx = nullptr;
    Lamp *circTx = nullptr;
    HostTimer TimerRx;
    HostTimer TimerTx;
    HostTimer TimerUSBDetect;

    QAction *mnuSettingsOS = nullptr;
    QAction *mnuSettingsDownload = nullptr;
    QAction *mnuSettingsModem = nullptr;
    QAction *mnuOptionsForceUpdateBB = nullptr;
    QAction *mnuOptionsForceUpdateOS = nullptr;
    QAction *mnuOptionsInvalidate = nullptr;
    QAction *mnuOptionsDownloadSystem = nullptr;
    QAction *mnuOptionsSkipUnchangedPhases = nullptr;
    std::array<QAction *, 256> mnuOptionsNodeSettings{}; // by node type code; only some exist
    QAction *mnuInfoLog = nullptr;
    QAction *mnuInfoAbout = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Reads the port list again (a node's USB device may come back under another path).
    void rereadPorts();
    void buildControls();
    QGroupBox *buildFileFrame(QWidget *parent);
    QGroupBox *buildPortFrame(QWidget *parent);
    QGroupBox *buildTargetFrame(QWidget *parent);
    QGroupBox *buildDownloadFrame(QWidget *parent);
    void buildMenus();
    bool handleKey(int key);
    void updateTargetDisplay();
    void updateProgressDisplay();
    void updateControlEnabling();
    // The status line: while a download runs, how Esc cancels it, or that it no longer can.
    void updateStatusLine();
    // Wide enough for the longest lines of a download without a scroll bar.
    int messageListWidth() const;
    void keepMinimumSize();
    // A start-up step failed (outside debug builds): one line in the error log.
    void startupStepFailed(const QString &step, const QString &reason);
    void setForceUpdateOS(bool on);
    void saveSettings();
    void cmdDownload_Click();
    void cmdFile_Click();
    void mnuOptionsForceUpdateBB_Click();
    QString chooseFile(const QString &filter);
    // The message layer of a download now exists (the download runs) or is gone again.
    void SetDownloadComms(ORBXComms *comms);
    void SetupNodeSettingsMenu();
    // cboPipeProfiles shows the profiles' names; selected: the entry to select (0-based).
    void fillProfileList(int selected);
    void lightLamp(Lamp *lamp, HostTimer &timer);
    void dimLamp(Lamp *lamp, HostTimer &timer);

    DownloaderEnvironment m_env;
    std::unique_ptr<IUserPrompts> m_ownPrompts;
    IUserPrompts *m_prompts = nullptr;
    AppDataFiles m_files;
    DownloadSettings m_settings;
    PortSelection m_ports;
    MessageList m_messages;
    MessageColours *m_listColours = nullptr; // what lstMessages shows: the lines with their colours
    std::unique_ptr<LogFiles> m_logFiles;
    std::unique_ptr<MessageLogSink> m_sink;
    std::unique_ptr<HandlerErrorReport> m_handlerErrors;
    std::unique_ptr<NodeOSStore> m_store;
    std::unique_ptr<ProfileStore> m_profileStore;
    ProfileCollection m_profiles;
    std::unique_ptr<FileSelection> m_selection;
    QDateTime m_selectedModified; // the file's time when it was selected
    std::unique_ptr<DownloadRun> m_run;
    std::optional<DownloadResult> m_lastDownload;
    QPointer<ORBXComms> m_oxComm;
    QSize m_minimumSize;        // the size at load; empty before
    int m_designNodeNumber = 0; // node number of the selected Design, 0 when none
    bool m_loaded = false;
    bool m_osOnly = false;
    QMenu *m_settingsMenu = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QMenu *m_infoMenu = nullptr;
    QGroupBox *m_fileFrame = nullptr;
    QGroupBox *m_portFrame = nullptr;
    QGroupBox *m_targetFrame = nullptr;
    // The Remote Downloader: its dialogs, the window as its front end, and the controller of the
    // connection a download makes (null when none).
    std::unique_ptr<frmPipeUsersDialog> m_pipeUsers;
    std::unique_ptr<frmPipeChatDialog> m_pipeChat;
    std::unique_ptr<WindowRemoteFront> m_remoteFront;
    QPointer<CPipeController> m_remoteController;
};

} // namespace orbix
