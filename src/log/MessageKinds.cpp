/*
 * Sorts message-list lines into error lines and lost-communication lines, and turns a line into a
 * short failure reason. IsErrorMessage tests in this order: the fixed prefixes, the exact refusal
 * lines, IsLostCommunication, and finally two patterns for lines that carry a node number or end
 * in "no data was sent.". WithoutErrorMarker and FirstSentence are separate text helpers and do
 * not depend on the lists. All matching is case-sensitive and runs against the line exactly as
 * given, so a line with trailing spaces matches no exact entry.
 */
#include "log/MessageKinds.h"

#include <QRegularExpression>

#include <array>

namespace orbix {

namespace {

// Lines that begin so report an error.
constexpr std::array ErrorStarts = {
    "Error", "!Error", ">> ", "Cannot ", "Download failed: ", "Warning: The node did not confirm"};

// Where the far side stopped answering.
constexpr std::array LostLines = {
    "Communication with bootloader has been lost.",
    "Bootloader not detected.  Cannot continue.",
    "Node bootloader did not reply to baud rate request.  Download cannot continue.",
    "Node bootloader did not respond to download initiation.",
    "Error: Bootloader did not respond to frame request.",
    "Error: Bootloader did not acknowledge end of phase.",
    "Error: Unable to determine target node version (no response from node).",
    ">> Data loss was unrecoverable - the download must be aborted.",
};

// The other lines with which a step gives up or refuses.
constexpr std::array RefusalLines = {
    "No Serial Transceiver found.",
    "No live system or invalidated node was detected.  Cannot continue.",
    "The download process has been cancelled.",
    "The selected Design file is not compatible with this version of bootloader.",
    "Node bootloader does not support this type of Design file.",
    "Bootloader did not accept file transfer configuration.",
    "Unable to communicate file transfer configuration to Bootloader.",
    "File transfer configuration has been cancelled.",
    "Downloader has encountered an unknown error during file transfer configuration; aborting.",
    "Unexpected reply when preparing for new region.",
    "Download has been cancelled by the User due to a baud rate discrepency.",
    "Unable to open comm port!",
    "Unable to establish a connection with the node!",
    "COM Port access has been lost!  Download aborted.",
    "Remote User has denied network access!  Download aborted.",
    "A whole system is programmed through the Serial Transceiver or the USB Transceiver only: no data was sent.",
};

// True only when the whole line equals one entry character for character. An empty list gives
// false.
bool oneOf(const QString &line, const auto &lines)
{
    for (const char *l : lines)
        if (line == QLatin1String(l))
            return true;
    return false;
}

} // namespace

bool IsLostCommunication(const QString &line)
{
    // Static, so the pattern is compiled once. The anchors mean nothing may follow the number:
    // "...no reply from node 12" matches, but "...no reply from node 12." does not.
    static const QRegularExpression noReply(QStringLiteral("^Live system detected, but no reply from node \\d+$"));
    return oneOf(line, LostLines) || noReply.match(line).hasMatch();
}

bool IsErrorMessage(const QString &line)
{
    // These are plain prefix tests. "Error" also catches a line such as "Errors found", while ">>
    // " needs its trailing space, so ">>x" is not treated as an error.
    for (const char *start : ErrorStarts)
        if (line.startsWith(QLatin1String(start)))
            return true;
    // Every lost-communication line also counts as an error, so a caller never needs to test both.
    if (oneOf(line, RefusalLines) || IsLostCommunication(line))
        return true;
    // A node that is not there or did not do what was asked (a download's mount, an invalidation).
    static const QRegularExpression notMounted(
        QStringLiteral("^Node \\d+ (could not be mounted\\.|did not accept the invalidation\\.|was not detected in the "
                       "system\\..*)$|^A .+ Node \\d+ was found, but the invalidate process failed\\.$"));
    // The pattern is not anchored at the start, so any text may come before " not available in
    // this version". " yet" is optional, and the line must end exactly with "no data was sent.".
    static const QRegularExpression unavailable(QStringLiteral(" not available in this version( yet)?: no data was "
                                                               "sent\\.$"));
    return notMounted.match(line).hasMatch() || unavailable.match(line).hasMatch();
}

QString WithoutErrorMarker(const QString &line)
{
    // Only one marker at the very start is removed, together with the whitespace after it.
    // "!Error: Port busy" becomes "Port busy". A line starting "Cannot " or "Error" without ":" or
    // " -" is returned unchanged.
    static const QRegularExpression marker(QStringLiteral("^(!?Error( -|:)|>>|Warning:)\\s*"));
    return QString(line).remove(marker);
}

QString FirstSentence(const QString &text)
{
    QString t = text.trimmed();
    // A sentence ends at ., ! or ? followed by whitespace or the end of the text, or at a newline.
    // In "v1.2 ready. Next" it stops after "ready." because the dot in "1.2" has no space after
    // it.
    static const QRegularExpression end(QStringLiteral("[.!?](\\s|$)|\\n"));
    const QRegularExpressionMatch m = end.match(t);
    if (!m.hasMatch())
        return t;
    // When a dot is directly followed by a newline, the match starts at the dot, so that dot is
    // kept. Only a bare newline cuts the text before itself; otherwise the +1 keeps the
    // punctuation mark. Empty text returns empty.
    const bool lineBreak = m.captured(0) == QLatin1String("\n");
    return t.left(m.capturedStart() + (lineBreak ? 0 : 1)).trimmed();
}

} // namespace orbix
