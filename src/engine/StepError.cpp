/*
 * Builds the unexpected-error log line, either from a number and description or from a caught
 * exception sorted into CommsError or any other kind.
 */
#include "engine/StepError.h"

#include "comms/OrbixMessage.h"
#include "platform/CommsError.h"

namespace orbix {

QString UnexpectedErrorLine(std::uint32_t number, const QString &description, const char *procedure)
{
    return QStringLiteral("!Error (0x") + HexText(number) + QStringLiteral("): \"") + description +
           QStringLiteral("\" in '") + QLatin1String(procedure) + QStringLiteral("()'");
}

QString UnexpectedErrorLine(const std::exception &error, const char *procedure)
{
    // The cast yields null for any exception not derived from CommsError, so those take number 0.
    if (const auto *comms = dynamic_cast<const CommsError *>(&error))
        return UnexpectedErrorLine(comms->number(), comms->description(), procedure);
    return UnexpectedErrorLine(0, QString::fromLocal8Bit(error.what()), procedure);
}

} // namespace orbix
