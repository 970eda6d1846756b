#pragma once

#include "remote/CPipeController.h"
#include "remote/CTransPipeServer.h"
#include "transports/TransportSet.h"

#include <memory>

namespace orbix {

class IStreamSocket;

// The Remote Downloader as a transport of the message layer: its transceiver, the pipe
// controller, the connect step (log on, choose the partner, wait for the grant) and the closing
// step (break the pipe and log off, so the partner learns it from frames).
class RemoteTransport : public ITransport {
public:
    explicit RemoteTransport(const TransportServices &services);
    ~RemoteTransport() override;

    int transportType() const override { return TransportRemote; }
    ITransceiver *transceiver() override { return m_trans.get(); }
    ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) override;
    void close(ORBXComms &comms) override;

    CTransPipeServer &pipe() { return *m_trans; }
    CPipeController &controller() { return *m_controller; }

private:
    ConnectResult refuse(const QString &why);
    void stopForwarding();

    TransportServices m_services;
    std::unique_ptr<CTransPipeServer> m_trans;
    std::unique_ptr<CPipeController> m_controller;
    std::unique_ptr<IStreamSocket> m_socket;
};

// Lines of the Remote Downloader's connect step.
namespace remotetext {
inline constexpr const char *Connecting = "Connecting to the Remote Downloader network...";
inline constexpr const char *Cancelled = "The connection to the Remote Downloader network has been cancelled.";
QString WaitingFor(const QString &partner);
QString Granted(const QString &partner);
} // namespace remotetext

} // namespace orbix
