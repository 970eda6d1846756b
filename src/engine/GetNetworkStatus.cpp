// The first step of a download: is there a way onto the network, a live system, an invalidated
// node? Only the transceiver and the nodes are pinged; nothing that changes a node is sent.
#include "engine/DownloadSteps.h"

#include "comms/NodeQueries.h"
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "engine/DownloadPreChecks.h"
#include "engine/DownloadSession.h"
#include "engine/SessionComms.h"
#include "engine/StepReport.h"
#include "platform/CommsError.h"
#include "platform/ReportSink.h"
#include "settings/DownloadSettings.h"
#include "transports/PortSelection.h"

namespace orbix {

namespace {

// The top speed of a node's own USB port: 115,200 baud.
constexpr int DirectUSBMaxBaudCode = 3;

QString num(qint64 n)
{
    return QString::number(n);
}

class NetworkSearch {
public:
    explicit NetworkSearch(DownloadSession &session)
        : m_session(session), m_sink(session.sink()), m_comms(SessionComms(session, "GetNetworkStatus"))
    {
    }

    NetworkStatus run();

private:
    // Asks a transceiver that answered for its version and for passthrough; false when it
    // refused passthrough (the record then says so).
    bool requestPassthrough();
    // Listens for a live system and pings the invalidated-node address; false when the search
    // found a fault that ends the step, or was cancelled.
    bool listen();
    // The user cancelled: every wait has ended at once, so what it heard (nothing) says nothing
    // about the network, and the step ends without a finding or an error.
    bool cancelled() const { return m_session.cancelState().cancelled(); }

    DownloadSession &m_session;
    IReportSink &m_sink;
    ORBXComms &m_comms;
    NetworkStatus m_status;
};

NetworkStatus NetworkSearch::run()
{
    const int node = m_session.targetNode();
    const int portType = m_session.portType();
    m_sink.addLog(QStringLiteral("User intends to download to live node ") + num(node) + QStringLiteral("."));

    // A transceiver is looked for once per download: on a serial port at once; on the other
    // ports that may have one only when the network stays silent.
    bool transceiverSearched = false;
    if (portType != PortSerialTransceiver) {
        m_status.TransceiverFound = false;
        m_status.MaxBaudCode = portType == PortDirectUsb ? DirectUSBMaxBaudCode : -1;
    } else {
        m_sink.addMessage(QStringLiteral("Attempting to establish network communication..."));
        m_sink.addLog(QStringLiteral("Pinging Serial Transceiver on ") + m_comms.PortName() + QStringLiteral("..."));
        transceiverSearched = true;
        m_status.TransceiverFound = m_comms.TransceiverPing();
        if (cancelled())
            return m_status;
        if (!m_status.TransceiverFound) {
            // Already in passthrough from an earlier download: it no longer answers its ping.
            m_sink.addMessage(QString::fromLatin1(runtext::AssumingPassthrough));
            m_status.MaxBaudCode = -1;
        } else if (!requestPassthrough()) {
            return m_status;
        }
    }

    for (;;) {
        if (!listen())
            return m_status;
        const bool mayHaveTransceiver =
            portType == PortSerialTransceiver || portType == PortRemote || portType == PortUsbTransceiver;
        if (m_status.LiveSystem || m_status.InvalidNodeFound || transceiverSearched || !mayHaveTransceiver)
            return m_status;

        // A silent network behind a transceiver that still waits for its handshake: look for
        // it once, and listen once more behind it.
        m_sink.addMessage(
            QStringLiteral("No network activity was heard.  Searching for a Serial Transceiver on selected port..."));
        m_status.TransceiverFound = m_comms.TransceiverPing();
        if (cancelled())
            return m_status;
        if (!m_status.TransceiverFound) {
            m_sink.addMessage(QStringLiteral("No Serial Transceiver found."));
            return m_status;
        }
        transceiverSearched = true;
        if (!requestPassthrough())
            return m_status;
    }
}

bool NetworkSearch::requestPassthrough()
{
    m_sink.addLog(QStringLiteral("Serial Transceiver detected; requesting passthrough mode..."));
    std::uint8_t major = 0, minor = 0;
    QDate date;
    const bool versionRead = m_comms.TransceiverGetVersionInfo(major, minor, date);
    m_status.TransceiverVersionMajor = major;
    m_status.TransceiverVersionMinor = minor;
    m_status.TransceiverVersionDate = date;
    const QString version = num(major) + QLatin1Char('.') + num(minor) + QStringLiteral(", dated ") +
                            date.toString(QStringLiteral("MM/dd/yy"));
    if (versionRead)
        m_sink.addLog(QStringLiteral("Serial Transceiver version ") + version);
    else
        m_sink.addLog(QStringLiteral("!Warning: Timeout during Serial Transceiver version query: Version ") + version);

    m_status.MaxBaudCode = std::int16_t(m_comms.TransceiverPassthroughInit());
    if (cancelled())
        return false;
    if (m_status.MaxBaudCode < 1) {
        m_sink.addLog(QStringLiteral("!Error: Passthrough mode failed."));
        m_status.MaxBaudCode = 0;
        m_status.ErrorCode = 1;
        return false;
    }
    const QString topSpeed = num(baudRateOfOption(m_status.MaxBaudCode));
    m_sink.addLog(QStringLiteral("Passthrough mode confirmed with support for up to ") + topSpeed +
                  QStringLiteral(" baud."));
    m_sink.addMessage(
        QStringLiteral("Network communication has been established and the Serial Transceiver has been initialized."));
    // Only a note: preparing the download keeps the speed within what the transceiver carries.
    if (m_session.selectedBaudCode() > m_status.MaxBaudCode)
        m_sink.addMessage(QStringLiteral("Note: Your Serial Transceiver only supports a baud rate up to ") + topSpeed +
                          QStringLiteral("."));
    return true;
}

bool NetworkSearch::listen()
{
    const int node = m_session.targetNode();
    m_sink.addMessage(QStringLiteral("Listening for a live ORBIX 2000 System..."));
    const OrbixMsg heard = m_comms.IsLiveSystem(node, m_session.file().nodeNumberCopy);
    if (cancelled())
        return false;
    m_sink.addLog(QStringLiteral("'Is Live System' routine returns: ") + HexNumber(std::uint32_t(heard)));
    m_status.LiveSystem = heard != NoMsg;

    std::int32_t replyData = 0;
    if (m_status.LiveSystem) {
        m_sink.addMessage(QStringLiteral("Live ORBIX 2000 System detected."));
        bool single = true;
        const bool answered = m_comms.PingNode(node, replyData, 2, 2.0f, single);
        if (cancelled())
            return false;
        if (answered) {
            m_status.TargetAnswered = true;
            m_sink.addLog(QStringLiteral("Ping reply data: ") + HexNumber(std::uint32_t(replyData)));
        } else if (!single) {
            m_sink.addMessage(QStringLiteral("Error: Multiple live nodes detected: Node ") + num(node));
            m_sink.addLog(QStringLiteral("Ping reply data: ") + HexNumber(std::uint32_t(replyData)));
            m_status.TargetAnswered = true;
            m_status.ErrorCode = 11;
            return false;
        }
        m_sink.addMessage(QStringLiteral("Checking network status..."));
    } else {
        m_sink.addMessage(QStringLiteral("No live ORBIX 2000 System detected.  Checking for invalidated node..."));
    }

    replyData = 0;
    bool single = true;
    const bool found = m_comms.PingNode(InvalidatedNodeAddress, replyData, 2, 2.5f, single);
    if (cancelled())
        return false;
    if (found) {
        m_status.InvalidNodeFound = true;
    } else if (!single) {
        m_sink.addMessage(QStringLiteral("Error: Multiple invalid nodes detected."));
        m_status.InvalidNodeFound = true;
        m_status.ErrorCode = 13;
        return false;
    }

    if (!m_status.LiveSystem && m_status.InvalidNodeFound) {
        m_sink.addMessage(QStringLiteral("Invalidated node found!"));
    } else if (m_status.LiveSystem && !m_status.InvalidNodeFound) {
        m_sink.removeMessage();
        m_sink.addMessage(QStringLiteral("Checking network status...OK"));
    }
    // A live system beside an invalidated node keeps "Checking network status...": invoking
    // the bootloader decides what that means.
    m_sink.addLog(QStringLiteral("Note: ") + (m_status.InvalidNodeFound ? QString() : QStringLiteral("No ")) +
                  QStringLiteral("Quillon detected in system."));
    return true;
}

} // namespace

NetworkStatus GetNetworkStatus(DownloadSession &session)
{
    IReportSink &sink = session.sink();
    LogStepBanner(sink, QStringLiteral("Get Network Status"));
    try {
        return NetworkSearch(session).run();
    } catch (const CommsError &e) {
        sink.addLog(QStringLiteral("!Error: GetNetworkStatus() error #") + ErrorNumberText(e));
        // Nothing found is trusted: a fresh record, with only the error set.
        NetworkStatus failed;
        failed.ErrorCode = -1;
        return failed;
    }
}

} // namespace orbix
