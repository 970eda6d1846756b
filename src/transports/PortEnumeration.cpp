#include "transports/PortEnumeration.h"

#include "transports/PortSelection.h"

#include <algorithm>
#include <optional>

namespace orbix {

namespace {

constexpr int kMaxPort = ComPortNumbering::kMaxPort;

// The number at the start of a text the way a user reads "12" in "COM12": blanks before it are
// skipped and it ends at the first other character. -1 when there is no digit; large values
// are capped so they stay out of range instead of overflowing.
int leadingNumber(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    int value = -1;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = std::min((value < 0 ? 0 : value) * 10 + (text.at(i).unicode() - '0'), 100000);
    return value;
}

// A value that is a number: an integral number, or a text that reads as one. nullopt otherwise.
std::optional<double> numericValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

QString Hex4(std::int64_t number)
{
    const QString hex = QString::number(std::uint32_t(number), 16).toUpper();
    return hex.size() >= 4 ? hex.right(4) : hex.rightJustified(4, QLatin1Char('0'));
}

QString PortLabel(int portType, int comNumber)
{
    const QString n = QString::number(comNumber);
    switch (portType) {
    case PortUsbTransceiver: return QStringLiteral("USB Transceiver (Virtual COM Port ") + n + QLatin1Char(')');
    case PortSerialTransceiver: return QStringLiteral("Serial Transceiver (COM") + n + QLatin1Char(')');
    case PortDirectUsb: return QStringLiteral("Lumen III USB Direct (Virtual COM Port ") + n + QLatin1Char(')');
    case PortModem: return QStringLiteral("Modem (COM") + n + QLatin1Char(')');
    default: return {};
    }
}

PortEnumerator::PortEnumerator(const ISerialPortSource &source, ComPortNumbering &numbering)
    : m_source(source), m_numbering(numbering)
{
}

QList<NumberedPort> PortEnumerator::ports() const
{
    return m_numbering.update(m_source.ports());
}

bool PortEnumerator::IsComPortPresent(int portNumber) const
{
    if (portNumber < 1 || portNumber > kMaxPort)
        return false;
    for (const NumberedPort &p : ports())
        if (p.number == portNumber)
            return p.present;
    return false;
}

int PortEnumerator::ParsePortNumber(const QVariant &value, bool check) const
{
    if (!value.isValid() || value.isNull())
        return 0;
    int number = 0;
    if (const auto numeric = numericValue(value)) {
        // Only a whole number in range names a port. The range comes first: it also turns away
        // "nan", "inf" and huge values, which must never reach the integer conversion.
        if (!(*numeric >= 0 && *numeric <= kMaxPort) || *numeric != double(int(*numeric)))
            return 0;
        number = int(*numeric);
    } else if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("COM"))) {
        number = leadingNumber(value.toString().mid(3));
    } else {
        return 0;
    }
    if (number < 1 || number > kMaxPort)
        return 0;
    if (check && !IsComPortPresent(number))
        return 0;
    return number;
}

int PortEnumerator::FindUSBTransceiverPort() const
{
    for (const NumberedPort &p : ports())
        if (p.present && p.isUsbDevice(kUsbTransceiverUsbId))
            return p.number;
    return 0;
}

QList<int> PortEnumerator::FindDirectNodeUSBPorts(bool check) const
{
    QList<int> result;
    for (const NumberedPort &p : ports())
        if (p.isUsbDevice(kDirectNodeUsbId))
            result << ((check && !p.present) ? 0 : p.number);
    return result;
}

bool PortEnumerator::IsDirectNodeUSBPortPresent(int portNumber) const
{
    for (const NumberedPort &p : ports())
        if (p.number == portNumber)
            return p.present && p.isUsbDevice(kDirectNodeUsbId);
    return false;
}

} // namespace orbix
