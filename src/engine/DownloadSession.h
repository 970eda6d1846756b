#pragma once

#include "engine/CancelState.h"
#include "engine/WorkingParameters.h"
#include "files/FileInfo.h"
#include "files/PhaseTable.h"

#include <QString>

#include <functional>

namespace orbix {

class FileSelection;
class IDirectUSBController;
class IReportSink;
class IUserPrompts;
class NodeOSStore;
class ORBXComms;
struct DownloadSettings;
struct NetworkStatus;

// The state of one download that its steps read and change, and the services they report
// through. The download run makes one when Download is pressed and reads back what the steps
// changed: the Force Full Download switch, the Node OS phase, the baud rate.
class DownloadSession {
public:
    // A download of the file the user selected; the session works on the selection's phase table
    // (what the checks select or drop there is what the transfer sends).
    DownloadSession(FileSelection &selection, NodeOSStore &store, DownloadSettings &settings, IUserPrompts &prompts,
                    IReportSink &sink);
    // The same from parts: a file record and the phase table built from it.
    DownloadSession(const FileInfo &file, PhaseTable &phases, NodeOSStore &store, DownloadSettings &settings,
                    IUserPrompts &prompts, IReportSink &sink);

    // The selected file and its download phases.
    const FileInfo &file() const { return m_file; }
    PhaseTable &phases() { return m_phases; }
    const PhaseTable &phases() const { return m_phases; }
    // The Node OS phase has a source file.
    bool nodeOSPhaseHasFile() const;
    bool nodeOSPhaseSelected() const;
    void selectNodeOSPhase(bool selected);

    // "Reprogram Node Operating System (Full Download)". The checks switch it; whoever shows
    // it (check box and menu tick) is told through the listener, which is called on a change.
    bool forceFullDownload() const { return m_forceFullDownload; }
    void setForceFullDownload(bool on);
    void setForceFullDownloadListener(std::function<void(bool)> listener)
    {
        m_onForceFullDownload = std::move(listener);
    }

    // The Design and Node OS version checks passed (or the user accepted them): they are asked
    // once per download.
    bool versionsApproved() const { return m_versionsApproved; }
    void setVersionsApproved(bool approved) { m_versionsApproved = approved; }

    // When set, the Design's minimum Node OS version counts as 0.0 while the Node OS store has no
    // version for the Design's node type. Set for a Design whose embedded Node OS the user chose:
    // the store's file is not what will be written then, so its absence says nothing.
    bool ignoreMinimumOSWithoutStoreVersion() const { return m_ignoreMinimumOS; }
    void setIgnoreMinimumOSWithoutStoreVersion(bool ignore) { m_ignoreMinimumOS = ignore; }

    // The baud-rate code this download runs at (-1: fastest available). The session is its one
    // owner while the download runs: it starts from the working parameters' option, the
    // bootloader-risk check and the negotiation change it, and the result reads it at the end.
    int selectedBaudCode() const { return m_selectedBaudCode; }
    void setSelectedBaudCode(int code) { m_selectedBaudCode = code; }
    // The one way a download changes the user's settings: the user chose to go on at this code
    // (the bootloader-risk check's switch from 9,600 to 57,600), so this download runs at it and
    // the saved baud-rate option becomes it too.
    void adoptBaudCodeAsSetting(int code);
    // The user's settings, to read (the node defaults, the Node OS options).
    const DownloadSettings &settings() const { return m_settings; }

    NodeOSStore &store() { return m_store; }
    const NodeOSStore &store() const { return m_store; }
    IUserPrompts &prompts() { return m_prompts; }
    IReportSink &sink() { return m_sink; }

    // The message layer the download talks through; null until the port is open.
    ORBXComms *comms() const { return m_comms; }
    void setComms(ORBXComms *comms) { m_comms = comms; }

    // What this download runs with, set once when it begins: the port type, the COM port, the
    // target node, the buffer size, modem pacing and the node default options of the type
    // downloaded. This is the one copy of them in a download; the steps, the transport and the
    // transfer read them here. Setting them starts the baud-rate code from their option.
    // Until then a session runs with what a download to node 1 through the Serial Transceiver
    // would run with under the settings.
    const WorkingParameters &working() const { return m_working; }
    void setWorking(const WorkingParameters &working);

    // Where and to whom this download goes, read from the working parameters: the node number
    // the user chose (1..32) and the port type (-1 USB Transceiver, 0 Serial Transceiver,
    // 1 Remote Downloader, 2 Lumen III USB Direct, 3 modem). The setters change those fields.
    int targetNode() const { return m_working.targetNode; }
    void setTargetNode(int node) { m_working.targetNode = std::int16_t(node); }
    int portType() const { return m_working.portType; }
    void setPortType(int portType) { m_working.portType = std::int16_t(portType); }

    // The Lumen III's own USB port when the download goes through it (port type 2): who is on
    // it, direct access to that node, its blocks and reconnecting after the node's USB device
    // restarted. Null on every other port.
    IDirectUSBController *directUSB() const { return m_directUSB; }
    void setDirectUSB(IDirectUSBController *port) { m_directUSB = port; }

    // A check without a download (orbix-cli --check): the steps stop where the node would first
    // be changed. Each such place asks stopBeforeChangingNode(), which is true (and marks the
    // check complete) only for a check; the checks before it have all passed by then.
    void setCheckOnly(bool on) { m_checkOnly = on; }
    bool checkOnly() const { return m_checkOnly; }
    bool stopBeforeChangingNode()
    {
        m_checkComplete = m_checkOnly;
        return m_checkOnly;
    }
    bool checkComplete() const { return m_checkComplete; }

    // Esc twice cancels until the bootloader has taken the download; the steps read and set it.
    CancelState &cancelState() { return m_cancelState; }
    const CancelState &cancelState() const { return m_cancelState; }

    // The node settings applied while the regions are configured (clock, startup commands,
    // backlight and display). Empty until node maintenance provides them.
    void setNodeSettingsHook(std::function<void(NetworkStatus &)> hook) { m_nodeSettings = std::move(hook); }
    void applyNodeSettings(NetworkStatus &status)
    {
        if (m_nodeSettings)
            m_nodeSettings(status);
    }

    // The names the program gives itself in boxes and texts: the product name (box titles) and
    // the maker's support web address. Both come from the build.
    const QString &productName() const { return m_productName; }
    const QString &supportAddress() const { return m_supportAddress; }
    void setSupportAddress(const QString &address) { m_supportAddress = address; }

private:
    FileInfo m_file;
    PhaseTable &m_phases;
    NodeOSStore &m_store;
    DownloadSettings &m_settings;
    IUserPrompts &m_prompts;
    IReportSink &m_sink;
    ORBXComms *m_comms = nullptr;
    IDirectUSBController *m_directUSB = nullptr;
    bool m_forceFullDownload = false;
    std::function<void(bool)> m_onForceFullDownload;
    bool m_versionsApproved = false;
    bool m_ignoreMinimumOS = false;
    bool m_checkOnly = false;
    bool m_checkComplete = false;
    WorkingParameters m_working;
    int m_selectedBaudCode = -1;
    QString m_productName;
    QString m_supportAddress;
    CancelState m_cancelState;
    std::function<void(NetworkStatus &)> m_nodeSettings;
};

} // namespace orbix
