/*
 * Builds and raises the communication error type and turns its numbers into sentences for the
 * user. The constructor composes the what() text once from the number, description and source.
 * reraisedFrom keeps the number, description and extra text and only wraps the source. Both
 * raiseCommsError overloads end in a single throw. describeCommsError looks the number up in a
 * fixed table of reasons and joins the reason to an optional lead-in.
 */
#include "platform/CommsError.h"

#include "buildconfig.h"

namespace orbix {

namespace {
QString remoteNetwork(const char *lead)
{
    // Callers pass a lead ending in "the Remote ", so the result reads "... the Remote Downloader
    // network".
    return QString::fromLatin1(lead) + "Downloader" + " network";
}
} // namespace

CommsError::CommsError(std::uint32_t number, QString description, QString source, QString extra)
    : m_number(number), m_description(std::move(description)), m_source(std::move(source)), m_extra(std::move(extra))
{
    // For example, number 0x80040103, description "x" and source "S" give "Error 0x80040103: x
    // (S)" (lower-case hex digits). The text is kept as bytes in the object, so the pointer
    // returned by what() lives as long as the error.
    m_what = QStringLiteral("Error 0x%1: %2 (%3)").arg(m_number, 0, 16).arg(m_description, m_source).toLocal8Bit();
}

CommsError CommsError::reraisedFrom(const QString &outerSource) const
{
    // An inner source "T.Port.Open" re-raised from "T.Link.Start" becomes "T.Link.Start
    // [T.Port.Open]"; each further re-raise adds another level.
    return CommsError(m_number, m_description, outerSource + " [" + m_source + "]", m_extra);
}

QString errorSource(const char *className, const char *procedure)
{
    // For example, class "Port" and procedure "Open" give "<title>.Port.Open", with the title
    // taken from the build configuration.
    return QStringLiteral(ORBIX_APP_TITLE) + '.' + QLatin1String(className) + '.' + QLatin1String(procedure);
}

void raiseCommsError(std::uint32_t number, const QString &description, const QString &source, const QString &extra)
{
    raiseCommsError(CommsError(number, description, source, extra));
}

void raiseCommsError(const CommsError &error)
{
    // Throws a copy of the error. Every path through both overloads ends here, which is what their
    // [[noreturn]] relies on.
    throw error;
}

static QString reasonFor(std::uint32_t number, const QString &extra)
{
    // Five numbers share the generic reason. Any number not listed yields an empty string, and
    // describeCommsError returns empty in that case.
    switch (number) {
    case 0x80040100:
    case 0x80040140:
    case 0x80040180:
    case 0x80040200:
    case 0x80040240: return "an unknown error has occurred";
    case 0x80040101: return "nothing has been assigned to control this communication Port";
    case 0x80040102: return "the communication Port was not set to the desired state";
    case 0x80040103: return "the communication Port is not open";
    case 0x80040104: return "the communication Port is already open";
    case 0x80040105: return "the right to transmit on this communication Port has not been granted";
    case 0x80040106:
        return "the transmission timed out before the Port was able to verify that the data was successfully sent";
    case 0x80040141: return "the incoming Frame had an invalid preamble";
    case 0x80040181: return "no modem is detected on the specified port";
    case 0x80040182: return "the modem has detected no dial tone";
    case 0x80040183: return "the modem has detected no carrier";
    case 0x80040184: return "the remote modem did not answer";
    case 0x80040185: return "the modem has detected the line is busy";
    case 0x80040186: {
        QString reason = "the modem did not receive a connection confirmation";
        // Only this number uses the extra text. The final '.' that describeCommsError adds closes
        // the modem's quoted words.
        if (!extra.isEmpty())
            reason += ".  The modem reports: " + extra;
        return reason;
    }
    case 0x80040187: return "the provided phone number is invalid";
    case 0x80040188: return "the remote modem module did not respond as expected";
    case 0x80040201: return "no Transceiver object has been successfully initialized";
    case 0x80040241: return "authentication has timed out";
    case 0x80040242: return remoteNetwork("you are not logged on to the Remote ");
    case 0x80040243: return "no list of Users is available";
    case 0x80040244: return remoteNetwork("there are currently no other Users logged on to the Remote ");
    case 0x80040245: return remoteNetwork("the User is not currently logged on to the Remote ");
    case 0x80040246: return "no user list window is available";
    case 0x80040247: return "you are already connected to another User";
    case 0x80040248: return "the User with whom you are attempting to connect is already connected to another User";
    case 0x80040249: return "no acknowledgement was received for the request";
    default: return {};
    }
}

QString describeCommsError(std::uint32_t number, const QString &leadIn, const QString &extra)
{
    const QString reason = reasonFor(number, extra);
    if (reason.isEmpty())
        return {};
    // With lead-in "Could not send" and 0x80040103 the result is "Could not send because the
    // communication Port is not open."; with no lead-in it is "The communication Port is not
    // open.". The text is never empty here, so text[0] exists.
    QString text = leadIn.isEmpty() ? reason : leadIn + " because " + reason;
    text[0] = text[0].toUpper();
    return text + '.';
}

QString describeCommsError(const CommsError &error, const QString &leadIn)
{
    return describeCommsError(error.number(), leadIn, error.extra());
}

} // namespace orbix
