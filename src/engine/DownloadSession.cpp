/*
 * Holds the state that one download's steps share, built from the user's file selection or from a
 * file record and its phase table. The session keeps references to the phase table, store,
 * settings, prompts and sink it is given, so they must outlive it. Its setters write through to
 * that shared state: the phase table's Node OS entry, the caller's settings and the Force Full
 * Download listener.
 */
#include "engine/DownloadSession.h"

#include "files/FileSelection.h"
#include "settings/DownloadSettings.h"
#include "transports/PortType.h"

#include "buildconfig.h"

namespace orbix {

DownloadSession::DownloadSession(FileSelection &selection, NodeOSStore &store, DownloadSettings &settings,
                                 IUserPrompts &prompts, IReportSink &sink)
    : DownloadSession(selection.selected(), selection.phases(), store, settings, prompts, sink)
{
    // The delegated constructor leaves this flag false, so it is set only after delegation, from
    // whether the user chose the Design's embedded Node OS.
    m_ignoreMinimumOS = selection.embeddedOSChosen();
}

// The working parameters start as a Serial Transceiver download to node 1 on the settings' COM
// port. m_selectedBaudCode is read from m_working, so m_working must stay declared before it.
DownloadSession::DownloadSession(const FileInfo &file, PhaseTable &phases, NodeOSStore &store,
                                 DownloadSettings &settings, IUserPrompts &prompts, IReportSink &sink)
    : m_file(file), m_phases(phases), m_store(store), m_settings(settings), m_prompts(prompts), m_sink(sink),
      m_working(
          WorkingParametersFor(PortSerialTransceiver, false, settings.comPort, 1, false, file.nodeType, settings)),
      m_selectedBaudCode(m_working.baudRateOption), m_productName(QStringLiteral(ORBIX_PRODUCT_NAME)),
      m_supportAddress(QStringLiteral(ORBIX_SUPPORT_URL))
{
}

void DownloadSession::setWorking(const WorkingParameters &working)
{
    m_working = working;
    // Any baud code chosen earlier is replaced by the new parameters' option.
    m_selectedBaudCode = working.baudRateOption;
}

void DownloadSession::adoptBaudCodeAsSetting(int code)
{
    m_selectedBaudCode = code;
    // This also writes to the caller's DownloadSettings, not only to this download.
    m_settings.baudRateOption = code;
}

bool DownloadSession::nodeOSPhaseHasFile() const
{
    return m_phases.phases[NodeOSPhase].inUse;
}

bool DownloadSession::nodeOSPhaseSelected() const
{
    return m_phases.phases[NodeOSPhase].selected;
}

void DownloadSession::selectNodeOSPhase(bool selected)
{
    m_phases.phases[NodeOSPhase].selected = selected;
}

void DownloadSession::setForceFullDownload(bool on)
{
    // Setting the current value again does not call the listener.
    if (on == m_forceFullDownload)
        return;
    m_forceFullDownload = on;
    if (m_onForceFullDownload)
        m_onForceFullDownload(on);
}

} // namespace orbix
