/*
 * Owns the transports of one message layer other than the COM port, keyed by transport type code,
 * and answers the layer's provider calls by forwarding them to the registered transport.
 * MakeTransportSet registers this build's transports. Lookup, selection and commPortOf on a type
 * with no entry give null, zero or nothing.
 */
#include "transports/TransportSet.h"

#include "platform/SerialDevice.h"
#include "remote/RemoteTransport.h"
#include "transports/DirectUSBTransport.h"
#include "transports/ModemTransport.h"

namespace orbix {

TransportSet::TransportSet(TransportServices services) : m_services(std::move(services)) {}

TransportSet::~TransportSet() = default;

void TransportSet::add(std::unique_ptr<ITransport> transport)
{
    if (!transport)
        return;
    const int type = transport->transportType();
    // Assigning to the map slot destroys any transport registered earlier for the same type.
    m_transports[type] = std::move(transport);
}

ITransport *TransportSet::transport(int transportType) const
{
    const auto it = m_transports.find(transportType);
    return it != m_transports.end() ? it->second.get() : nullptr;
}

ITransceiver *TransportSet::transceiverFor(int transportType)
{
    ITransport *t = transport(transportType);
    return t ? t->transceiver() : nullptr;
}

int TransportSet::commPortOf(int transportType) const
{
    const ITransport *t = transport(transportType);
    // Zero is the same "no COM number" a transport gives by default.
    return t ? t->commPort() : 0;
}

void TransportSet::selected(int transportType)
{
    if (ITransport *t = transport(transportType))
        t->selected();
}

void TransportSet::cancel()
{
    // Every registered transport gets the cancel, whether or not its type is the selected one.
    for (auto &entry : m_transports)
        entry.second->cancel();
}

std::unique_ptr<TransportSet> MakeTransportSet(const TransportServices &services)
{
    // Each transport of this build is registered here, one line each.
    auto set = std::make_unique<TransportSet>(services);
    // The modem is only registered when a Host is given; without one, TransportModem has no
    // transceiver.
    if (services.host)
        set->add(std::make_unique<ModemTransport>(services));
    set->add(std::make_unique<DirectUSBTransport>(services));
    set->add(std::make_unique<RemoteTransport>(services));
    return set;
}

} // namespace orbix
