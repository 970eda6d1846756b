/*
 * Turns pipe frames into bytes and back. The pipe helpers encode single items little-endian, and
 * EncodeFrame puts a six-byte header of magic, type and length in front of the data. FrameReader
 * buffers stream arrivals and cuts whole frames out of them as CPipeFrame values, whose typed
 * getters then read the data by index or by a shared cursor.
 */
#include "remote/CPipeFrame.h"

#include <QtEndian>

#include <limits>

namespace orbix {

void CPipeFrame::Init(std::int16_t frameType, const QByteArray &frameData)
{
    m_type = frameType;
    // The frame keeps its own copy of the bytes, and any earlier read position is forgotten.
    m_data = QByteArray(frameData.constData(), frameData.size());
    m_cursor = 0;
}

const char *CPipeFrame::span(int at, int size) const
{
    // The sum is taken in qsizetype so that a large at plus size cannot overflow int; a zero size
    // at the very end still succeeds.
    if (at < 0 || size < 0 || qsizetype(at) + size > m_data.size())
        return nullptr;
    return m_data.constData() + at;
}

void CPipeFrame::advance(int by)
{
    const int next = int(m_cursor) + by;
    // The cursor is 16-bit, so it stops at 32767: from 32760 an advance of 10 leaves it at 32767
    // rather than wrapping negative.
    m_cursor = std::int16_t(std::min(next, int(std::numeric_limits<std::int16_t>::max())));
}

std::optional<std::uint8_t> CPipeFrame::GetDataByte(std::optional<int> index)
{
    const char *p = span(index.value_or(m_cursor), 1);
    // Advancing before the check means a failed read still moves the cursor.
    advance(1);
    if (!p)
        return std::nullopt;
    return std::uint8_t(*p);
}

std::optional<std::int16_t> CPipeFrame::GetDataInteger(std::optional<int> index)
{
    const char *p = span(index.value_or(m_cursor), 2);
    advance(2);
    if (!p)
        return std::nullopt;
    return qFromLittleEndian<qint16>(p);
}

std::optional<std::int32_t> CPipeFrame::GetDataLong(std::optional<int> index)
{
    const char *p = span(index.value_or(m_cursor), 4);
    advance(4);
    if (!p)
        return std::nullopt;
    return qFromLittleEndian<qint32>(p);
}

QString CPipeFrame::GetDataString(std::optional<int> index, int length)
{
    const int at = index.value_or(m_cursor);
    if (at < 0 || at >= m_data.size())
        return {};
    const qsizetype left = m_data.size() - at;
    // With 10 bytes of data and at 4, a length of 0 or 20 reads the 6 bytes left, and a length of
    // 3 reads 3.
    const qsizetype n = (length < 1 || length > left) ? left : length;
    advance(int(n));
    return QString::fromLatin1(m_data.constData() + at, n);
}

namespace pipe {

QByteArray Byte(std::uint8_t value)
{
    return QByteArray(1, char(value));
}

QByteArray Integer(std::int16_t value)
{
    QByteArray out(2, '\0');
    qToLittleEndian<qint16>(value, out.data());
    return out;
}

QByteArray Long(std::int32_t value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(value, out.data());
    return out;
}

QByteArray Text(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
    return out;
}

QByteArray FixedText(const QString &text, int width)
{
    QByteArray out = Text(text.left(width));
    if (out.size() < width)
        out.append(QByteArray(width - out.size(), ' '));
    return out;
}

std::optional<QByteArray> EncodeFrame(std::int16_t type, const QByteArray &data, QString *error)
{
    if (data.size() > kMaxData) {
        if (error)
            *error =
                QStringLiteral("%1 bytes of data are more than a frame can carry (%2)").arg(data.size()).arg(kMaxData);
        return std::nullopt;
    }
    QByteArray out = Integer(kMagic) + Integer(type) + Integer(std::int16_t(data.size()));
    out += data;
    return out;
}

QByteArray LogonRecord(const QString &logonId, const QString &userName)
{
    // The parts come to 50 + 50 + 15 + 50 = 165 bytes, kLogonBytes; FixedText pads or cuts the
    // user name with its suffix to 50.
    return QByteArray(50, '\0') + FixedText(logonId, 50) + FixedText(QStringLiteral("OEMClient"), 15) +
           FixedText(userName + QStringLiteral(" [") + QStringLiteral("Downloader") + QStringLiteral("]"), 50);
}

FrameReader::Result FrameReader::feed(const QByteArray &arrival)
{
    Result result;
    m_buffer += arrival;
    qsizetype at = 0;
    // at walks over the frames already taken; the buffer is trimmed only once, after the loop.
    while (m_buffer.size() - at >= kHeaderBytes) {
        const char *p = m_buffer.constData() + at;
        const std::int16_t magic = qFromLittleEndian<qint16>(p);
        const std::int16_t type = qFromLittleEndian<qint16>(p + 2);
        const std::int16_t length = qFromLittleEndian<qint16>(p + 4);
        if (magic != kMagic || length < 0) {
            result.badValue = magic != kMagic ? magic : length;
            m_buffer.clear();
            return result;
        }
        // A partly arrived frame stays held: with 10 bytes held and a length of 8 the frame needs
        // 14, so the loop stops and waits for the next arrival.
        if (m_buffer.size() - at < kHeaderBytes + length)
            break;
        result.frames.emplace_back(type, m_buffer.mid(at + kHeaderBytes, length));
        at += kHeaderBytes + length;
    }
    m_buffer.remove(0, at);
    return result;
}

} // namespace pipe

} // namespace orbix
