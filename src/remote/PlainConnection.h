#pragma once

#include <QString>

namespace orbix {

class CPipeProfile;
class IReportSink;
class IUserPrompts;
class ProfileStore;

// A connection without TLS carries the logon ID and the Design data in clear. To a server on
// this computer that harms nobody; to any other it is made only when the profile allows it.
// Whether a server is this computer is IsLoopbackHost's answer (platform/StreamSocket.h): by the
// text alone, no name is looked up.

// "The connection to SERVER is not encrypted: the logon ID and the Design data travel in clear."
QString PlainConnectionSentence(const QString &server);
// The sentence and "  Connect anyway?": the window's question.
QString PlainConnectionQuestion(const QString &server);
// The log line of every plain connection to a server that is not a loopback address.
QString PlainConnectionWarning(const CPipeProfile &profile);

enum class PlainConnection {
    Secure,   // the profile asks for TLS
    Loopback, // plain, to this computer
    Allowed,  // plain, to another computer, as the profile (or the user, just now) allows
    Refused,  // plain, to another computer, not allowed: nothing may be sent
};

// The one decision, before anyone is asked: TLS, a loopback server, or plain to another computer
// allowed (or not) by "Insecure" or the user's explicit leave.
PlainConnection PlainConnectionOf(const QString &server, bool tls, bool allowed);
PlainConnection PlainConnectionOf(const CPipeProfile &profile, bool allowedAnyway = false);

// The window's check when a download is about to connect by this profile. A plain profile for
// another computer without "Insecure" asks once; Yes sets Insecure in the profile and keeps it in
// the store (when one is given), No refuses. Every allowed plain connection to another computer
// logs the warning.
PlainConnection CheckPlainConnection(CPipeProfile &profile, IUserPrompts &prompts, IReportSink &sink,
                                     ProfileStore *store);

// orbix-cli's check: --insecure (insecureOption) or the profile's "Insecure" allows a plain
// connection to another computer, with the warning logged; nothing asks.
PlainConnection CheckPlainConnection(const CPipeProfile &profile, bool insecureOption, IReportSink &sink);

} // namespace orbix
