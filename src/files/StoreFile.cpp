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
    qint64 offset() const { return m_at; }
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

StoreFileRead ReadStoreFile(const QByteArray &bytes)
{
    StoreFileRead read;
    StoreFileData &data = read.data;
    Cursor c(bytes);
    data.banner = c.text();
    if (!c.ok())
        return read; // without the banner nothing after it can be found

    // Each section is read with a cursor of its own, so that a damaged one leaves the others
    // readable; only its head tells where the next section begins.
    int section2 = 0;
    {
        Cursor s(c);
        section2 = s.position();
        const int u1 = s.upperCode();
        // Writers put every section after the one before it; a position that points back
        // into this head or before it is damaged.
        if (section2 - 1 < s.offset())
            section2 = 0;
        std::vector<StoreFileData::Files> files;
        for (int code = 0; s.ok() && code <= u1; ++code) {
            StoreFileData::Files f;
            f.folder = s.text();
            f.fileName = s.text();
            files.push_back(f);
        }
        if (s.ok())
            data.files = std::move(files);
        else if (u1 < 0)
            section2 = 0; // the head itself is damaged: its position is not to be trusted
    }
    int section3 = 0;
    bool endsWithFlags = false;
    if (section2 > 0) {
        Cursor s(c);
        s.seek(section2);
        section3 = s.position();
        const int u2 = s.upperCode();
        if (section3 - 1 < s.offset())
            section3 = 0;
        std::vector<QString> names;
        for (int code = 0; s.ok() && code <= u2; ++code)
            names.push_back(s.text());
        if (s.ok())
            data.names = std::move(names);
        else if (u2 < 0)
            section3 = 0;
    }
    if (section3 > 0) {
        Cursor s(c);
        s.seek(section3);
        s.s16();
        const int u3 = s.upperCode();
        std::vector<StoreFileData::Flags> flags;
        for (int code = 0; s.ok() && code <= u3; ++code) {
            StoreFileData::Flags f;
            f.ownNodeOS = s.s16() != 0;
            f.second = s.s16() != 0;
            flags.push_back(f);
        }
        if (s.ok()) {
            data.flags = std::move(flags);
            // The store is written anew each time and ends with its flags; bytes after them
            // are not ours.
            endsWithFlags = s.offset() == bytes.size();
        }
    }
    read.whole = !data.files.empty() && !data.names.empty() && !data.flags.empty() && endsWithFlags;
    return read;
}

std::optional<StoreFileData> ParseStoreFile(const QByteArray &bytes)
{
    StoreFileRead read = ReadStoreFile(bytes);
    if (!read.whole)
        return std::nullopt;
    return std::move(read.data);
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
