#pragma once

#include "transports/CTransModem.h"
#include "transports/TransportSet.h"

#include <memory>

namespace orbix {

// The modem as a transport of the set: its own serial control, the phone number asked through
// the prompts, the dial, and the hang-up of the closing step.
class ModemTransport : public ITransport {
public:
    explicit ModemTransport(const TransportServices &services);
    ~ModemTransport() override;

    int transportType() const override { return TransportModem; }
    ITransceiver *transceiver() override;
    int commPort() const override { return m_modem->CommPort(); }
    void selected() override;
    void cancel() override { m_modem->Cancel(); }
    ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) override;
    void close(ORBXComms &comms) override;

    CTransModem &modem() { return *m_modem; }
    // Writes the modem traffic to the log.
    void setLogModemData(bool on) { m_modem->SetLogModemData(on); }

private:
    TransportServices m_services;
    std::unique_ptr<ISerialDevice> m_device;
    std::unique_ptr<CTransModem> m_modem;
};

// The line the message list gets when the user does not give a number to dial.
inline constexpr const char *ModemDialCancelled = "** Modem dial cancelled by user **";

} // namespace orbix
