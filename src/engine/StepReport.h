#pragma once

#include <QString>

namespace orbix {

class CommsError;
class IReportSink;

// The lines every engine step writes in the same shape.

// The banner that opens a step in the log: a rule of dashes as long as its middle line,
// "Beginning '<routine>' routine", and the rule again. One text with line breaks, so the log
// writes it without a time stamp.
QString StepBanner(const QString &routine);
void LogStepBanner(IReportSink &sink, const QString &routine);

// The error number as the log shows it: HexNumber of it ("0x80040201").
QString ErrorNumberText(const CommsError &error);

// The log line of an error that ended a step unexpectedly:
// !Error (<number>): "<description>" in '<procedure>()'
QString UnexpectedErrorLine(const CommsError &error, const QString &procedure);

} // namespace orbix
