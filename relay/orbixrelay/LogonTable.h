#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace orbix::relay {

// Who may log on to the relay: per line of a logons file, the SHA-256 of a logon ID (64 hex
// digits) and the display name that logon ID may use, separated by white space. Empty lines and
// lines starting with "#" are comments. Without a file every logon ID is accepted (open table).
class LogonTable {
public:
    // Every logon ID is accepted; display names are still checked and kept unique.
    static LogonTable Open() { return LogonTable(); }
    // The table of a logons file's text; null and *error names the line when the text is bad.
    static std::optional<LogonTable> Parse(const QString &text, QString *error);

    bool open() const { return m_open; }
    // The display name bound to the logon ID, or null when the table does not know it. Every
    // entry is compared in full, in time that does not depend on where they differ.
    std::optional<QString> nameFor(const QByteArray &logonIdSha256) const;
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QByteArray sha256; // 32 bytes
        QString name;
    };
    bool m_open = true;
    std::vector<Entry> m_entries;
};

// The SHA-256 of a logon ID as it travels (one byte per character).
QByteArray LogonHash(const QString &logonId);
// The logon ID as a log may name it: "logon #" and the first 8 hex digits of its SHA-256.
QString LogonTag(const QByteArray &logonIdSha256);
// Equal byte strings, compared in time that depends only on their length.
bool SameBytes(const QByteArray &a, const QByteArray &b);

// A display name the relay accepts: not empty, at most 50 characters, no control character.
bool AcceptableName(const QString &name);
// The name a user chose, without the program's kind in brackets ("Alice [Downloader]" is "Alice").
QString BaseName(const QString &listedName);

} // namespace orbix::relay
