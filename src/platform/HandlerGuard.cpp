/*
 * Reports errors raised in event handlers to the report object installed last, and builds the log
 * lines and message-box text. Each HandlerErrorReport adds itself to a process-wide list when
 * constructed and removes itself when destroyed, so current() returns the newest one still alive.
 * ReportHandlerError goes through current(), or falls back to qWarning when none is installed.
 * Anything thrown while reporting is swallowed.
 */
#include "platform/HandlerGuard.h"

#include "platform/CommsError.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"

#include "buildconfig.h"

#include <QDebug>

#include <vector>

namespace orbix {

namespace {
// Installed reports, newest last; the newest is the one in use.
std::vector<HandlerErrorReport *> &installed()
{
    static std::vector<HandlerErrorReport *> reports;
    return reports;
}

QString hex(std::uint32_t value)
{
    // Upper-case hex with no padding: 255 gives "FF".
    return QString::number(value, 16).toUpper();
}
} // namespace

QString ErrorReportLine(std::uint32_t number, const QString &description, const QString &procedure)
{
    // For example: !Error (0x80040103): "Port is not open" in 'Open()'.
    return QStringLiteral("!Error (0x") + hex(number) + QStringLiteral("): \"") + description +
           QStringLiteral("\" in '") + procedure + QStringLiteral("()'");
}

void ReportRaisedError(IReportSink *log, IUserPrompts *prompts, const CommsError &error, const QString &procedure)
{
    const QString line = ErrorReportLine(error.number(), error.description(), procedure);
    if (log) {
        log->addLog(line);
        // The source is appended in brackets only when the error carries one.
        log->addErrorLog(error.source().isEmpty() ? line
                                                  : line + QStringLiteral(" [") + error.source() + QStringLiteral("]"));
    }
    if (!prompts)
        return;
    QString text = describeCommsError(error);
    // For numbers outside the table the box starts with the bare description. The number and
    // description always follow, and the source follows on its own line when present.
    if (text.isEmpty())
        text = error.description();
    text += QStringLiteral("\n\nError #0x") + hex(error.number()) + QStringLiteral(": ") + error.description();
    if (!error.source().isEmpty())
        text += QStringLiteral("\n") + error.source();
    // The report must not fail in its turn: a box that cannot be shown is left unshown.
    try {
        prompts->messageBox({text, QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Critical, 1});
    } catch (...) {
    }
}

HandlerErrorReport::HandlerErrorReport(IReportSink *log, IUserPrompts *prompts, std::function<bool()> busy)
    : m_log(log), m_prompts(prompts), m_busy(std::move(busy))
{
    installed().push_back(this);
}

HandlerErrorReport::~HandlerErrorReport()
{
    // Removes this object wherever it sits in the list, so destroying an older report leaves the
    // newest one current.
    std::erase(installed(), this);
}

HandlerErrorReport *HandlerErrorReport::current()
{
    return installed().empty() ? nullptr : installed().back();
}

void HandlerErrorReport::report(const CommsError &error, const QString &procedure)
{
    // A box is shown only when prompts exist, this report has no box open, and busy (if given)
    // returns false. Otherwise only the log lines are written.
    const bool box = m_prompts && !m_boxOpen && !(m_busy && m_busy());
    if (box)
        m_boxOpen = true;
    ReportRaisedError(m_log, box ? m_prompts : nullptr, error, procedure);
    if (box)
        m_boxOpen = false;
}

void ReportHandlerError(const CommsError &error, const char *procedure) noexcept
{
    try {
        const QString name = QString::fromLatin1(procedure);
        if (HandlerErrorReport *report = HandlerErrorReport::current())
            report->report(error, name);
        else
            qWarning().noquote() << ErrorReportLine(error.number(), error.description(), name);
    } catch (...) {
    }
}

void ReportHandlerError(const std::exception &error, const char *procedure) noexcept
{
    try {
        // Any other exception becomes error number 0, with its what() text as the description and
        // an empty source.
        ReportHandlerError(CommsError(0, QString::fromLocal8Bit(error.what()), QString()), procedure);
    } catch (...) {
    }
}

} // namespace orbix
