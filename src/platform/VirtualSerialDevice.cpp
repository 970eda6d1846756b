/*
 * Simulates a serial port whose far end is an ISerialPeer in this process, timing every transfer
 * on the host's clock. Each direction keeps a busy-until time, so transfers made back to back
 * queue behind each other. Host events then drain the out count and hand the bytes to the peer or
 * to the input buffer. Closing or unplugging drops what is buffered, and events already posted do
 * nothing once the port is closed.
 */
#include "platform/VirtualSerialDevice.h"

#include "platform/Host.h"

#include <QPointer>

#include <algorithm>

namespace orbix {

VirtualSerialDevice::VirtualSerialDevice(Host &host, QObject *parent) : ISerialDevice(parent), m_host(host) {}

double VirtualSerialDevice::transferTime(qsizetype bytes) const
{
    if (!m_lineRate)
        return 0.0;
    // At 9600 baud, 960 bytes take 1.0 s. An unreadable baud of 0 counts as 1.
    return double(bytes) * 10.0 / std::max(1, baud());
}

void VirtualSerialDevice::setOpen(bool open)
{
    // Opening a device that is not present leaves it closed; the caller reads isOpen() back.
    if (open && !m_present)
        return;
    m_open = open;
    if (!open) {
        m_in.clear();
        m_outPending = 0;
    }
}

QString VirtualSerialDevice::settingsNote() const
{
    if (!m_refusesLines || (m_flowControl == FlowControl::None && !m_rts))
        return {};
    return QStringLiteral("flow control and RTS are not supported by this line");
}

void VirtualSerialDevice::unplug(const QString &reason)
{
    m_present = false;
    if (!m_open)
        return;
    setOpen(false);
    emit deviceLost(reason);
}

void VirtualSerialDevice::setSettings(const QString &settings)
{
    const int before = baud();
    m_settings = settings;
    // The peer hears only real baud changes, not edits to the other fields.
    if (m_peer && baud() != before)
        m_peer->baudChanged(baud());
}

QByteArray VirtualSerialDevice::read(int maxBytes)
{
    const qsizetype n = maxBytes <= 0 ? m_in.size() : std::min<qsizetype>(maxBytes, m_in.size());
    QByteArray out = m_in.left(n);
    m_in.remove(0, n);
    return out;
}

void VirtualSerialDevice::write(const QByteArray &data)
{
    if (!m_open || data.isEmpty())
        return;
    m_written += data;
    m_outPending += int(data.size());
    const double now = m_host.steadySeconds();
    // A write made while the line is still busy starts when the earlier one ends.
    const double start = std::max(now, m_txBusyUntil);
    m_txBusyUntil = start + transferTime(data.size());
    const double arrive = m_txBusyUntil + m_latency;
    const auto size = int(data.size());
    QPointer<VirtualSerialDevice> self(this);
    // The out count drops when the last byte has left. The peer gets the data one latency later,
    // and only if the port is still open.
    m_host.post(m_txBusyUntil - now, [self, size] {
        if (self)
            self->m_outPending = std::max(0, self->m_outPending - size);
    });
    m_host.post(arrive - now, [self, data] {
        if (self && self->m_peer && self->m_open)
            self->m_peer->bytesFromHost(data);
    });
}

void VirtualSerialDevice::deliver(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    const double now = m_host.steadySeconds();
    const double start = std::max(now, m_rxBusyUntil);
    m_rxBusyUntil = start + transferTime(data.size());
    QPointer<VirtualSerialDevice> self(this);
    auto arrive = [self, data] {
        if (!self || !self->m_open)
            return;
        self->m_in += data;
        emit self->dataReceived();
    };
    m_host.post(m_rxBusyUntil + m_latency - now, arrive);
}

} // namespace orbix
