#pragma once

#include "comms/ORBXComms.h"
#include "platform/CommsError.h"
#include "transports/PortType.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orbix {

class CPipeProfile;
class Host;
class IDirectUSBController;
class IRemoteFront;
class IReportSink;
class IStreamSocket;
struct StreamSecurity;
class ISerialDevice;
class IUserPrompts;

// What a transport's connect step is told: the port the user chose and, for the steps that talk
// to the user (a phone number, the partner on the Remote Downloader network), where to say it.
struct ConnectRequest {
    int portType = PortSerialTransceiver;
    int comPort = 1;
    int targetNode = 1;
    QString modemInitString;
    // The download's baud rate option (1: 9,600 bit/s, 2: 57,600, -1: fastest); a modem sets its
    // own line rate from it.
    int baudOption = 2;
    // The port is opened to invalidate a node, not to download one.
    bool invalidating = false;
    // Shows one line of what the step is doing ("Dialing the remote system ..."); may be empty.
    std::function<void(const QString &)> message;
    // The Remote Downloader: the connection profile chosen for this download (null: none).
    const CPipeProfile *remoteProfile = nullptr;
};

// How a connect step ended.
struct ConnectResult {
    enum Kind {
        Opened,    // the link is up; the common checks follow
        NotOpened, // it could not be opened: systemReason says why, error is what was raised
        Refused,   // it opened but must not be used: message and errorCode say why
        Cancelled, // the user cancelled while it connected
    };
    Kind kind = Opened;
    QString systemReason;            // NotOpened: as the system said it (may be empty)
    std::optional<CommsError> error; // NotOpened: the error the transport raised, if any
    QString message;                 // Refused: the line that tells the user
    int errorCode = 0;               // Refused: the code whose explanation the failure gets

    static ConnectResult opened() { return {}; }
    static ConnectResult cancelled()
    {
        ConnectResult r;
        r.kind = Cancelled;
        return r;
    }
};

// One transport other than the local COM port (a modem, a node's own USB port, the Remote
// Downloader): its transceiver, how it is connected and how it is closed. Each lives in a
// TransportSet, as long as the message layer it serves.
class ITransport {
public:
    virtual ~ITransport() = default;

    // The message layer's type code of this transport (TransportRemote, ...).
    virtual int transportType() const = 0;
    // The transceiver that becomes current when the type is selected. Asked at every selection:
    // a transport that needs a new transceiver each time makes it here.
    virtual ITransceiver *transceiver() = 0;
    // The COM number PortName shows for it (0: none).
    virtual int commPort() const { return 0; }
    // The type was selected (the transceiver is current now).
    virtual void selected() {}
    // The user cancelled: a wait of the transport's own (a dial) ends.
    virtual void cancel() {}
    // Brings the link up on the selected transceiver.
    virtual ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) = 0;
    // The closing step: ends the link as this transport must (a remote port logs off first).
    virtual void close(ORBXComms &comms) { comms.ClosePort(); }
    // A node's own USB port as a download and an invalidation use it; null for the others.
    virtual IDirectUSBController *usbPortController() { return nullptr; }
};

// What a front end hands the transports to make what they need.
struct TransportServices {
    Host *host = nullptr;
    // A serial-port control of its own for a transport that needs one (the window's or
    // orbix-cli's; a simulated line in tests). Two transceivers never share one.
    std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice;
    IReportSink *sink = nullptr;
    IUserPrompts *prompts = nullptr;
    // Reads the list of ports again, so a COM number names the device that carries it now (a
    // USB device that came back under another path keeps its number); empty: nothing to read.
    std::function<void()> rereadPorts;
    // The Remote Downloader: a stream socket of its own (empty: a real TCP or TLS socket), the
    // front end's users and chat windows (null: none), and the hook that passes every message
    // shown to the partner while the pipe stands (given an empty function, it stops).
    std::function<std::unique_ptr<IStreamSocket>(const StreamSecurity &)> makeStreamSocket;
    IRemoteFront *remoteFront = nullptr;
    std::function<void(std::function<void(const QString &)>)> setRemoteMessageForwarder;
};

// The transports of one message layer, made with it and gone with it. The message layer asks
// it for the transceiver of a type it selects; a type nobody registered has none, and
// selecting it leaves the layer without a transport.
class TransportSet : public ITransportProvider {
public:
    explicit TransportSet(TransportServices services);
    ~TransportSet() override;
    TransportSet(const TransportSet &) = delete;
    TransportSet &operator=(const TransportSet &) = delete;

    const TransportServices &services() const { return m_services; }
    // Registers a transport for its type; one registered before for that type is replaced.
    void add(std::unique_ptr<ITransport> transport);
    // The transport registered for a message-layer type, or null.
    ITransport *transport(int transportType) const;

    ITransceiver *transceiverFor(int transportType) override;
    int commPortOf(int transportType) const override;
    void selected(int transportType) override;
    void cancel() override;

private:
    TransportServices m_services;
    std::map<int, std::unique_ptr<ITransport>> m_transports;
};

// Makes a message layer's transport set from the services.
using TransportSetFactory = std::function<std::unique_ptr<TransportSet>(const TransportServices &)>;

// The transport set with every transport this build has.
std::unique_ptr<TransportSet> MakeTransportSet(const TransportServices &services);

} // namespace orbix
