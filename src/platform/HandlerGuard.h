#pragma once

#include "platform/CommsError.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>

namespace orbix {

class IReportSink;
class IUserPrompts;

// The log line of an error raised in a procedure: "!Error (0x<number>): "<description>" in
// '<procedure>()'". The error log gets the same line with the error's source behind it.
QString ErrorReportLine(std::uint32_t number, const QString &description, const QString &procedure);

// The program's error report of a raised error: the log line, the error-log line and, with
// prompts, a box with what the number means, the number and the source.
void ReportRaisedError(IReportSink *log, IUserPrompts *prompts, const CommsError &error, const QString &procedure);

// Where errors raised inside event handlers are reported. A serial, socket or timer
// notification has no caller that could catch what it raises (in Qt it would end the
// program), so every such handler runs through Guarded(), which reports here. The front end
// keeps one for as long as its window or command runs; while none is installed, a caught error
// only goes to the program's debug output.
class HandlerErrorReport {
public:
    // busy tells whether a download runs: the box is shown only when none does.
    HandlerErrorReport(IReportSink *log, IUserPrompts *prompts, std::function<bool()> busy = {});
    ~HandlerErrorReport();
    HandlerErrorReport(const HandlerErrorReport &) = delete;
    HandlerErrorReport &operator=(const HandlerErrorReport &) = delete;

    static HandlerErrorReport *current();
    void report(const CommsError &error, const QString &procedure);

private:
    IReportSink *m_log;
    IUserPrompts *m_prompts;
    std::function<bool()> m_busy;
    bool m_boxOpen = false; // a box shows: a second error meanwhile is only logged
};

// Reports an error caught in an event handler (see HandlerErrorReport).
void ReportHandlerError(const CommsError &error, const char *procedure) noexcept;
void ReportHandlerError(const std::exception &error, const char *procedure) noexcept;

// Runs an event handler so that nothing it raises goes further: an error is reported and the
// event loop runs on. False when the handler raised.
template <class F> bool Guarded(const char *procedure, F &&handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const CommsError &e) {
        ReportHandlerError(e, procedure);
    } catch (const std::exception &e) {
        ReportHandlerError(e, procedure);
    } catch (...) {
        ReportHandlerError(std::runtime_error("unknown error"), procedure);
    }
    return false;
}

} // namespace orbix
