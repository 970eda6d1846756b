#pragma once

#include "transports/CDirectUSBController.h"
#include "transports/CTransDirectNodeUSB.h"
#include "transports/IDirectUSBController.h"
#include "transports/TransportSet.h"

#include <memory>

namespace orbix {

// A Lumen III's own USB port as a transport: its transceiver on a serial-port control of its
// own, the request/reply controller on top, the connect step that makes sure the node on the
// port is the one to download, and the reconnect after the node's USB device restarted.
class DirectUSBTransport : public ITransport, public IDirectUSBController {
public:
    // How often and how long a reconnect tries to open the port again.
    static constexpr double ReconnectInterval = 0.25;
    static constexpr double ReconnectSeconds = 5.0;
    // The node number an invalidated node waiting in its bootloader identifies as.
    static constexpr int InvalidatedNumber = 99;

    explicit DirectUSBTransport(const TransportServices &services);
    ~DirectUSBTransport() override;

    CTransDirectNodeUSB *port() { return m_trans.get(); }
    CDirectUSBController *controller() { return m_controller.get(); }

    // ITransport
    int transportType() const override { return TransportDirectUsb; }
    ITransceiver *transceiver() override;
    int commPort() const override;
    void selected() override;
    ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) override;
    IDirectUSBController *usbPortController() override { return this; }

    // IDirectUSBController
    bool IdentifyNode(int &nodeType, int &nodeNumber) override;
    bool CheckConnectedNode(int nodeType, int nodeNumber) override;
    void SetDirectNodeAccess(bool on) override;
    bool SendDownloadRegion(std::uint32_t address, const QByteArray &data) override;
    void Reconnect() override;

private:
    bool ensurePort();
    bool tryOpen();

    TransportServices m_services;
    std::unique_ptr<ISerialDevice> m_device;
    std::unique_ptr<CTransDirectNodeUSB> m_trans;
    std::unique_ptr<CDirectUSBController> m_controller;
    int m_comPort = 0;
};

} // namespace orbix
