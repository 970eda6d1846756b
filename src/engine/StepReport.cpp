/*
 * Formats the lines engine steps share: the dashed banner that opens a step, and the number text
 * and log line of an unexpected CommsError.
 */
#include "engine/StepReport.h"

#include "comms/OrbixMessage.h"

#include "platform/CommsError.h"
#include "platform/ReportSink.h"

namespace orbix {

QString StepBanner(const QString &routine)
{
    const QString title = QStringLiteral("Beginning '") + routine + QStringLiteral("' routine");
    // The rule takes its length from the title, so "Beginning 'Submit Regions' routine" (34
    // characters) gets 34 dashes above and below.
    const QString rule(title.size(), QLatin1Char('-'));
    return rule + QLatin1Char('\n') + title + QLatin1Char('\n') + rule;
}

void LogStepBanner(IReportSink &sink, const QString &routine)
{
    sink.addLog(StepBanner(routine));
}

QString ErrorNumberText(const CommsError &error)
{
    return HexNumber(error.number());
}

QString UnexpectedErrorLine(const CommsError &error, const QString &procedure)
{
    return QStringLiteral("!Error (") + ErrorNumberText(error) + QStringLiteral("): \"") + error.description() +
           QStringLiteral("\" in '") + procedure + QStringLiteral("()'");
}

} // namespace orbix
