/*
 * Reads a logon list and answers which display name a logon belongs to. Each line of the list
 * holds a SHA-256 of a logon id in hex, whitespace, then a display name; blank lines and lines
 * starting with # are skipped. Parse stops at the first bad line and returns nothing, with the
 * 1-based line number in the error. nameFor matches a hash with SameBytes, which does not stop at
 * the first differing byte, and LogonTag labels a hash without showing all of it.
 */
#include "orbixrelay/LogonTable.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

namespace orbix::relay {

std::optional<LogonTable> LogonTable::Parse(const QString &text, QString *error)
{
    LogonTable table;
    // A parsed table is never open, even when the file lists no entries.
    table.m_open = false;
    // trimmed() below also removes a trailing \r, so files with CRLF endings parse as well.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto fail = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        };
        const qsizetype gap = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (gap < 0)
            return fail(QStringLiteral("a SHA-256 and a display name are needed"));
        // Lowered so that upper-case hex digits are accepted.
        const QString hex = line.left(gap).toLower();
        const QString name = line.mid(gap).trimmed();
        static const QRegularExpression sha(QStringLiteral("^[0-9a-f]{64}$"));
        if (!sha.match(hex).hasMatch())
            return fail(QStringLiteral("the SHA-256 is not 64 hex digits"));
        if (!AcceptableName(name))
            return fail(QStringLiteral("the display name is empty, too long or holds a control character"));
        // New names are checked against the base of earlier ones, case-insensitively. For example,
        // an earlier "Ann [lab]" makes a later "ann" a duplicate.
        for (const Entry &e : table.m_entries) {
            if (BaseName(e.name).compare(name, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("the display name %1 is given twice").arg(name));
        }
        table.m_entries.push_back({QByteArray::fromHex(hex.toLatin1()), name});
    }
    return table;
}

std::optional<QString> LogonTable::nameFor(const QByteArray &logonIdSha256) const
{
    std::optional<QString> found;
    for (const Entry &e : m_entries) {
        // Duplicate hashes are not rejected at parse time, so the first listed name wins; the loop
        // still visits every entry.
        if (SameBytes(e.sha256, logonIdSha256) && !found)
            found = e.name;
    }
    return found;
}

QByteArray LogonHash(const QString &logonId)
{
    return QCryptographicHash::hash(logonId.toLatin1(), QCryptographicHash::Sha256);
}

QString LogonTag(const QByteArray &logonIdSha256)
{
    // For example, a hash starting with bytes 1a 2b 3c 4d becomes "logon #1a2b3c4d".
    return QStringLiteral("logon #") + QString::fromLatin1(logonIdSha256.left(4).toHex());
}

bool SameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte pair is XORed into diff, so the loop runs to the end wherever the first
    // difference lies; only a size mismatch returns early.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool AcceptableName(const QString &name)
{
    // The limit of 50 counts UTF-16 code units. The loop below rejects C0 controls, DEL and the C1
    // range 0x7F to 0x9F.
    if (name.trimmed().isEmpty() || name.size() > 50)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
    }
    return true;
}

QString BaseName(const QString &listedName)
{
    QString name = listedName.trimmed();
    if (name.endsWith(QLatin1Char(']'))) {
        // "Ann [lab]" gives "Ann". A name with nothing before the bracket, such as "[lab]", has no
        // " [" past index 0 and is returned whole.
        const qsizetype open = name.lastIndexOf(QStringLiteral(" ["));
        if (open > 0)
            return name.left(open).trimmed();
    }
    return name;
}

} // namespace orbix::relay
