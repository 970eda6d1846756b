/*
 * Turns orbix-relay's command-line words into a RelaySetup and holds the usage text.
 * ParseRelayArguments reads the options in one pass and stops at the first bad one, leaving setup
 * null and error set. It then checks the options against each other. Help and version skip those
 * checks, so a caller should look at them before anything else.
 */
#include "orbixrelay/RelayCommandLine.h"

#include "platform/StreamSocket.h"

#include <QHostAddress>

namespace orbix::relay {

QString RelayUsage()
{
    return QStringLiteral(
        "Usage: orbix-relay [options]\n"
        "The Remote Server of the Remote Downloader network: it logs clients on, lists them and joins\n"
        "two of them into a pipe. It runs until SIGINT or SIGTERM.\n"
        "\n"
        "  --listen ADDRESS:PORT   Where to listen (default 127.0.0.1:48051); with port 0 the first\n"
        "                          line printed is the port chosen.\n"
        "  --logons FILE           Who may log on: per line the SHA-256 of a logon ID (hex) and the\n"
        "                          display name it may use. Without it (loopback only) anyone may.\n"
        "  --tls-cert FILE         The relay's certificate (PEM): clients connect with TLS.\n"
        "  --tls-key FILE          The certificate's private key (PEM).\n"
        "  --insecure              Listen off this computer without TLS (logon IDs travel in clear).\n"
        "  --publish-addresses     Show each user's address in the user list.\n"
        "  --max-clients N         Connections at most (default 64).\n"
        "  --log FILE              Append connections, logons and pipes to FILE.\n"
        "  --transcript FILE       Append every frame, decoded, to FILE (logon IDs as hashes).\n"
        "  -h, --help              Show this help.\n"
        "  --version               Show the version.\n");
}

ParsedRelayArguments ParseRelayArguments(const QStringList &arguments)
{
    ParsedRelayArguments out;
    RelaySetup setup;
    // Every failure goes through here. The returned copy has error set and setup still empty,
    // because setup is only stored once every check has passed.
    const auto fail = [&out](const QString &why) {
        out.error = why;
        return out;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // Takes the word after an option as its value and moves i past it. A missing next word
        // counts as no value, and so does an empty one, so '--log ""' fails just as '--log' does
        // at the end.
        const auto value = [&](QString *into) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return false;
            *into = arguments[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            setup.help = true;
        } else if (arg == QLatin1String("--version")) {
            setup.version = true;
        } else if (arg == QLatin1String("--listen")) {
            if (!value(&text))
                return fail(QStringLiteral("--listen needs ADDRESS:PORT"));
            // The last colon splits off the port, so IPv6 works: '[::1]:48051' gives the address
            // '[::1]', which loses its brackets to become '::1', and the port 48051. With no
            // colon, or a colon at the start (':48051'), ok stays false and the option fails.
            const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
            QString address = colon > 0 ? text.left(colon) : QString();
            if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
                address = address.mid(1, address.size() - 2);
            if (!ok || port > 65535 || QHostAddress(address).isNull())
                return fail(QStringLiteral("--listen %1 is not an address and a port (127.0.0.1:48051)").arg(text));
            setup.address = address;
            setup.port = quint16(port);
        } else if (arg == QLatin1String("--logons")) {
            if (!value(&setup.logonsFile))
                return fail(QStringLiteral("--logons needs a file"));
        } else if (arg == QLatin1String("--tls-cert")) {
            if (!value(&setup.tlsCertificate))
                return fail(QStringLiteral("--tls-cert needs a file"));
        } else if (arg == QLatin1String("--tls-key")) {
            if (!value(&setup.tlsKey))
                return fail(QStringLiteral("--tls-key needs a file"));
        } else if (arg == QLatin1String("--insecure")) {
            setup.insecure = true;
        } else if (arg == QLatin1String("--publish-addresses")) {
            setup.publishAddresses = true;
        } else if (arg == QLatin1String("--max-clients")) {
            bool ok = false;
            // A missing value leaves ok false, so it fails just as '0' or 'ten' would.
            const int n = value(&text) ? text.toInt(&ok) : 0;
            if (!ok || n < 1)
                return fail(QStringLiteral("--max-clients needs a number of 1 or more"));
            setup.maxClients = n;
        } else if (arg == QLatin1String("--log")) {
            if (!value(&setup.logFile))
                return fail(QStringLiteral("--log needs a file"));
        } else if (arg == QLatin1String("--transcript")) {
            if (!value(&setup.transcriptFile))
                return fail(QStringLiteral("--transcript needs a file"));
        } else {
            // Only option words are expected, so a stray word ends the parse. An example is 'yes'
            // after '--insecure', which takes no value.
            return fail(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    // Help and version are returned as they stand, without the checks below. An unknown option or
    // a bad value earlier in the list still fails.
    if (setup.help || setup.version) {
        out.setup = setup;
        return out;
    }
    // One of the two without the other is an error.
    if (setup.tlsCertificate.isEmpty() != setup.tlsKey.isEmpty())
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    const bool tls = !setup.tlsCertificate.isEmpty();
    // A listener that is not on a loopback host needs a logons file. It also needs either TLS or
    // --insecure, and --insecure only adds a warning.
    if (!IsLoopbackHost(setup.address)) {
        if (setup.logonsFile.isEmpty())
            return fail(
                QStringLiteral("listening on %1 needs --logons: without it anyone could log on").arg(setup.address));
        if (!tls && !setup.insecure)
            return fail(
                QStringLiteral("listening on %1 needs --tls-cert and --tls-key (or --insecure)").arg(setup.address));
        // --insecure given together with TLS is no error: TLS is used and no warning is printed.
        if (!tls)
            out.warnings << QStringLiteral("orbix-relay: warning: listening on %1 without TLS: logon IDs and "
                                           "Design data travel in clear")
                                .arg(setup.address);
    }
    out.setup = setup;
    return out;
}

} // namespace orbix::relay
