#include "engine/StepReport.h"

#include "comms/OrbixMessage.h"

#include "platform/CommsError.h"
#include "platform/ReportSink.h"

#include <cstdint>

namespace orbix {

QString StepBanner(const QString &routine)
{
    const QString title = QStringLiteral("Beginning '") + routine + QStringLiteral("' routine");
    const QString rule(title.size(), QLatin1Char('-'));
    return rule + QLatin1Char('\n') + title + QLatin1Char('\n') + rule;
}

void LogStepBanner(IReportSink &sink, const QString &routine)
{
    sink.addLog(StepBanner(routine));
}

QString ErrorNumberText(std::uint32_t number)
{
    return QStringLiteral("0x") + HexText(number);
}

QString ErrorNumberText(const CommsError &error)
{
    return ErrorNumberText(error.number());
}

QString UnexpectedErrorLine(std::uint32_t number, const QString &description, const QString &procedure)
{
    return QStringLiteral("!Error (") + ErrorNumberText(number) + QStringLiteral("): \"") + description +
           QStringLiteral("\" in '") + procedure + QStringLiteral("()'");
}

QString UnexpectedErrorLine(const CommsError &error, const QString &procedure)
{
    return UnexpectedErrorLine(error.number(), error.description(), procedure);
}

} // namespace orbix
