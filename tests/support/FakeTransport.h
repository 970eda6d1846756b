#pragma once

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualSerialDevice.h"
#include "transports/TransportSet.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace orbix::test {

// A transceiver with nothing behind it: it records what is written, opens when asked, and
// says how many listeners its received bytes have.
class FakeTransceiver : public ITransceiver {
public:
    explicit FakeTransceiver(int type) : m_type(type) {}

    int TransceiverType() const override { return m_type; }
    bool PortOpen() const override { return open; }
    void SetPortOpen(bool state) override
    {
        if (open == state)
            return;
        open = state;
        if (state)
            emit PortOpened();
        else
            emit PortClosed();
    }
    bool PortOpenForRx() const override { return open && rx; }
    bool PortOpenForTx() const override { return open && tx; }
    void WriteDataOut(const QByteArray &data, bool) override
    {
        written += data;
        emit DataSent(int(data.size()));
    }
    std::int32_t BaudRate() const override { return baud; }
    void SetBaudRate(std::int32_t b) override { baud = b; }

    // Bytes arrive from the network.
    void receive(const QByteArray &data) { emit DataArrived(data); }
    // How many handlers listen to the bytes it receives.
    int listeners() const { return receivers(SIGNAL(DataArrived(QByteArray))); }

    bool open = false;
    bool rx = true, tx = true;
    std::int32_t baud = 0;
    QByteArray written;

private:
    int m_type;
};

// A transport of the set with a fake transceiver: one for the life of the set, or (freshEach) a
// new one at every selection, as a node's own USB port has. Its connect step answers as told.
class FakeTransport : public ITransport {
public:
    FakeTransport(int type, bool freshEach = false) : m_type(type), m_freshEach(freshEach) {}

    int transportType() const override { return m_type; }
    ITransceiver *transceiver() override
    {
        if (made.empty() || m_freshEach)
            made.push_back(std::make_unique<FakeTransceiver>(m_type));
        return made.back().get();
    }
    int commPort() const override { return port; }
    void selected() override { ++selections; }
    void cancel() override
    {
        ++cancels;
        if (onCancel)
            onCancel();
    }
    ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) override
    {
        ++connects;
        lastRequest = request;
        if (onConnect)
            return onConnect(comms, request);
        made.back()->SetPortOpen(true);
        return ConnectResult::opened();
    }
    void close(ORBXComms &comms) override
    {
        ++closes;
        comms.ClosePort();
    }

    FakeTransceiver *current() const { return made.empty() ? nullptr : made.back().get(); }

    int port = 0;
    int selections = 0, cancels = 0, connects = 0, closes = 0;
    ConnectRequest lastRequest;
    // What a test learns through these outlives the transport (which goes with its layer).
    std::function<ConnectResult(ORBXComms &, const ConnectRequest &)> onConnect;
    std::function<void()> onCancel;
    std::vector<std::unique_ptr<FakeTransceiver>> made;

private:
    int m_type;
    bool m_freshEach;
};

// A transport that reaches the network through a serial control of its own (from the
// services), as a modem or a node's own USB port does. When it goes, `writtenAtEnd` (if given)
// gets the bytes its control had taken, for a control that keeps them.
class SerialLineTransport : public ITransport {
public:
    SerialLineTransport(int type, const TransportServices &services, qint64 *writtenAtEnd = nullptr)
        : m_type(type), m_services(services), m_writtenAtEnd(writtenAtEnd)
    {
    }
    ~SerialLineTransport() override
    {
        if (auto *line = qobject_cast<VirtualSerialDevice *>(m_device.get()); line && m_writtenAtEnd)
            *m_writtenAtEnd = line->written().size();
    }

    int transportType() const override { return m_type; }
    ITransceiver *transceiver() override
    {
        if (!m_port) {
            m_device = m_services.makeSerialDevice();
            m_port = std::make_unique<CTransCOMPort>(*m_services.host, nullptr);
            m_port->AttachComm(m_device.get());
        }
        return m_port.get();
    }
    int commPort() const override { return m_port ? m_port->CommPort() : 0; }
    ConnectResult connect(ORBXComms &, const ConnectRequest &request) override
    {
        m_port->Connect(request.comPort);
        return ConnectResult::opened();
    }

private:
    int m_type;
    TransportServices m_services;
    qint64 *m_writtenAtEnd;
    std::unique_ptr<ISerialDevice> m_device;
    std::unique_ptr<CTransCOMPort> m_port;
};

// A set factory that registers the given transports' makers; `last` points at what each made.
struct FakeTransportFactory {
    std::vector<std::function<std::unique_ptr<ITransport>()>> makers;

    TransportSetFactory factory() const
    {
        return [makers = makers](const TransportServices &services) {
            auto set = std::make_unique<TransportSet>(services);
            for (const auto &make : makers)
                set->add(make());
            return set;
        };
    }
};

} // namespace orbix::test
