/*
 * Answers the program's message and input boxes from queued scripts, recording each request before
 * answering it. When a script has run dry, countUnexpected tallies the box and ends the process
 * once there have been more than MaxUnexpectedBoxes of them. A strict instance then fails the test
 * and gives the stopping answer. A lenient one gives the box's default answer until the same text
 * comes more than MaxRepeatedDefaults times in a row.
 */
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace orbix::test {

namespace {

// Names an answer for failure messages only; a value outside the enumeration prints as "?".
const char *nameOf(PromptAnswer a)
{
    switch (a) {
    case PromptAnswer::Ok: return "OK";
    case PromptAnswer::Cancel: return "Cancel";
    case PromptAnswer::Abort: return "Abort";
    case PromptAnswer::Retry: return "Retry";
    case PromptAnswer::Ignore: return "Ignore";
    case PromptAnswer::Yes: return "Yes";
    case PromptAnswer::No: return "No";
    }
    return "?";
}

} // namespace

PromptAnswer ScriptedPrompts::stoppingAnswer(const MessageBoxRequest &request)
{
    // Cancel wherever the buttons offer it, No for Yes/No, Abort for Abort/Retry/Ignore, and OK
    // when OK is the only button; the final return covers values outside the enumeration.
    switch (request.buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
    case PromptButtons::AbortRetryIgnore: return PromptAnswer::Abort;
    case PromptButtons::YesNo: return PromptAnswer::No;
    }
    return PromptAnswer::Cancel;
}

void ScriptedPrompts::countUnexpected(const QString &text)
{
    // Strict or not, every unscripted box counts, so the 101st ends the process with status 3.
    if (++m_unexpected <= MaxUnexpectedBoxes)
        return;
    // The stopping answers did not stop it: whatever asks does not listen, and the test would
    // only grow its records until the machine gives out.
    std::fprintf(stderr, "ScriptedPrompts: %d boxes nobody scripted; the last one: %s\nStopping the test.\n",
                 m_unexpected, text.toLocal8Bit().constData());
    // The streams are flushed by hand because _Exit skips the exit handlers and the stdio flush,
    // and the message would otherwise be lost.
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(3);
}

PromptAnswer ScriptedPrompts::messageBox(const MessageBoxRequest &request)
{
    boxes.push_back(request);
    if (!answers.empty()) {
        // A scripted answer breaks any run of defaulted boxes, so a loop is counted only across
        // consecutive unscripted ones.
        m_repeatedDefaults = 0;
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    countUnexpected(request.text);
    if (strict) {
        ADD_FAILURE() << "Unexpected message box (answered " << nameOf(stoppingAnswer(request))
                      << " to stop): " << request.text.toStdString();
        return stoppingAnswer(request);
    }
    // The same text three times in a row counts 1, 2, 3, and a different text starts again at 1;
    // the 21st identical box in a row is taken as a loop.
    m_repeatedDefaults = request.text == m_lastDefaulted ? m_repeatedDefaults + 1 : 1;
    m_lastDefaulted = request.text;
    if (m_repeatedDefaults > MaxRepeatedDefaults) {
        ADD_FAILURE() << "The same message box " << m_repeatedDefaults << " times in a row (answered "
                      << nameOf(stoppingAnswer(request)) << " to stop): " << request.text.toStdString();
        return stoppingAnswer(request);
    }
    return defaultAnswer(request);
}

std::optional<QString> ScriptedPrompts::inputBox(const InputBoxRequest &request)
{
    inputBoxes.push_back(request);
    if (!inputs.empty()) {
        // An empty optional in the script cancels the box, while a given string, even an empty
        // one, is returned as typed.
        const bool given = inputs.front().has_value();
        const QString text = inputs.front().value_or(QString());
        inputs.pop_front();
        return given ? std::optional<QString>(text) : std::nullopt;
    }
    countUnexpected(request.prompt);
    if (strict)
        ADD_FAILURE() << "Unexpected input box (cancelled): " << request.prompt.toStdString();
    // Unscripted input boxes are cancelled in both modes; only strict mode adds a failure, and
    // only countUnexpected limits their number.
    return std::nullopt;
}

} // namespace orbix::test
