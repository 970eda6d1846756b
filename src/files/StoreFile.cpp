#include "files/StoreFile.h"

#include "files/ByteReader.h"

#include <QRegularExpression>

namespace orbix {

namespace {

constexpr int MaxUpperCode = 253;

// Sequential reads of the store file; any read outside the bytes fails the whole file.
class Cursor {
public:
    explicit Cursor(const QByteArray &bytes) : m_reader(bytes) {}
    bool ok() const { return m_ok && m_reader.ok(); }
    std::int16_t s16()
    {
        const std::int16_t v = std::int16_t(m_reader.u16(m_at));
        m_at += 2;
        return v;
    }
    // Section positions are stored in 16 bits (read unsigned) and count the first byte as 1.
    int position() { return std::uint16_t(s16()); }
    void seek(int position)
    {
        if (position < 1 || !m_reader.contains(position - 1, 0))
            m_ok = false;
        else
            m_at = position - 1;
    }
    QString text()
    {
        const int length = s16();
        if (length < 0) {
            m_ok = false;
            return {};
        }
        const QByteArray b = m_reader.bytes(m_at, length);
        m_at += length;
        return QString::fromLatin1(b);
    }
    int upperCode()
    {
        const int u = s16();
        if (u < 0 || u > MaxUpperCode)
            m_ok = false;
        return ok() ? u : -1;
    }

private:
    ByteReader m_reader;
    qint64 m_at = 0;
    bool m_ok = true;
};

class Writer {
public:
    void s16(int v)
    {
        if (v < -32768 || v > 65535)
            m_ok = false;
        m_bytes.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    void text(const QString &t)
    {
        const QByteArray b = t.toLatin1();
        if (b.size() > 32767)
            m_ok = false;
        s16(int(b.size()));
        m_bytes.append(b);
    }
    qint64 size() const { return m_bytes.size(); }
    // Goes back to a section head and fills in where the next section begins.
    void patchPosition(qint64 at)
    {
        const qint64 position = m_bytes.size() + 1;
        if (position > 65535)
            m_ok = false;
        m_bytes[at] = char(position & 0xFF);
        m_bytes[at + 1] = char((position >> 8) & 0xFF);
    }
    std::optional<QByteArray> result() const { return m_ok ? std::optional(m_bytes) : std::nullopt; }

private:
    QByteArray m_bytes;
    bool m_ok = true;
};

} // namespace

std::optional<StoreFileData> ParseStoreFile(const QByteArray &bytes)
{
    Cursor c(bytes);
    StoreFileData data;
    data.banner = c.text();

    const int section2 = c.position();
    const int u1 = c.upperCode();
    for (int code = 0; c.ok() && code <= u1; ++code) {
        StoreFileData::Files f;
        f.folder = c.text();
        f.fileName = c.text();
        data.files.push_back(f);
    }
    c.seek(section2);
    const int section3 = c.position();
    const int u2 = c.upperCode();
    for (int code = 0; c.ok() && code <= u2; ++code)
        data.names.push_back(c.text());
    c.seek(section3);
    c.s16();
    const int u3 = c.upperCode();
    for (int code = 0; c.ok() && code <= u3; ++code) {
        StoreFileData::Flags f;
        f.ownNodeOS = c.s16() != 0;
        f.second = c.s16() != 0;
        data.flags.push_back(f);
    }
    if (!c.ok())
        return std::nullopt;
    return data;
}

std::optional<QByteArray> SerializeStoreFile(const StoreFileData &data)
{
    if (data.files.empty() || data.names.empty() || data.flags.empty() || data.files.size() > MaxUpperCode + 1 ||
        data.names.size() > MaxUpperCode + 1 || data.flags.size() > MaxUpperCode + 1)
        return std::nullopt;
    Writer w;
    w.text(data.banner);

    qint64 head = w.size();
    w.s16(0); // section 2's position, filled in when it begins
    w.s16(int(data.files.size()) - 1);
    for (const StoreFileData::Files &f : data.files) {
        w.text(f.folder);
        w.text(f.fileName);
    }
    w.patchPosition(head);

    head = w.size();
    w.s16(0);
    w.s16(int(data.names.size()) - 1);
    for (const QString &name : data.names)
        w.text(name);
    w.patchPosition(head);

    w.s16(0);
    w.s16(int(data.flags.size()) - 1);
    for (const StoreFileData::Flags &f : data.flags) {
        w.s16(f.ownNodeOS ? -1 : 0);
        w.s16(f.second ? -1 : 0);
    }
    return w.result();
}

bool IsUnreadableStoreBanner(const QString &banner)
{
    static const QRegularExpression early(QStringLiteral("\\b6\\.0\\.0\\b.*\\bbeta\\s*([a-g])\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return early.match(banner).hasMatch();
}

} // namespace orbix
