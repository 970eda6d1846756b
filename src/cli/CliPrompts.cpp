/*
 * Turns the engine's message boxes and input boxes into stderr output and terminal answers for
 * orbix-cli. The free functions map a box's button set to its buttons, their words, and the answer
 * that goes on or stops. CliPrompts::messageBox uses them to pick an answer by mode (--yes, --no,
 * or asking). Every answer passes through decided, which keeps the declined, last-declined and
 * Retry-in-a-row state that the caller reads afterwards. Once a question goes unanswered for lack
 * of a terminal, or winding down is set, every later box and input gets the stopping choice
 * without being shown.
 */
#include "cli/CliPrompts.h"

#include "cli/Console.h"
#include "engine/DownloadPreChecks.h"

#include <QStringList>

namespace orbix::cli {

namespace {

bool isQuestion(const MessageBoxRequest &request)
{
    // A box counts as a question only when it offers a choice, so OK alone is not one; every other
    // button set has two or three buttons.
    return ButtonsOf(request.buttons).size() > 1;
}

PromptAnswer defaultOf(const MessageBoxRequest &request)
{
    const std::vector<PromptAnswer> buttons = ButtonsOf(request.buttons);
    // defaultButton is one-based, and anything out of range, including zero, falls back to the
    // first button. Example: YesNoCancel with defaultButton 2 gives index 1, No; defaultButton 5
    // gives Yes.
    const int index =
        request.defaultButton >= 1 && request.defaultButton <= int(buttons.size()) ? request.defaultButton - 1 : 0;
    return buttons[std::size_t(index)];
}

// "Do you need to take a moment to get the target node connected one-on-one?": No goes straight
// on; Yes waits for the node and may still stop.
bool isBootloaderMomentQuestion(const MessageBoxRequest &request)
{
    // The question is recognised by its whole text only, so any other wording gets the ordinary
    // mapping where Yes goes on.
    return request.text == QLatin1String(runtext::BootloaderFile);
}

} // namespace

std::vector<PromptAnswer> ButtonsOf(PromptButtons buttons)
{
    using A = PromptAnswer;
    switch (buttons) {
    case PromptButtons::Ok: return {A::Ok};
    case PromptButtons::OkCancel: return {A::Ok, A::Cancel};
    case PromptButtons::AbortRetryIgnore: return {A::Abort, A::Retry, A::Ignore};
    case PromptButtons::YesNoCancel: return {A::Yes, A::No, A::Cancel};
    case PromptButtons::YesNo: return {A::Yes, A::No};
    case PromptButtons::RetryCancel: return {A::Retry, A::Cancel};
    }
    // Reached only for a value outside the enumerators, which is then treated as a plain OK box.
    return {A::Ok};
}

QString AnswerWord(PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Ok: return QStringLiteral("OK");
    case PromptAnswer::Cancel: return QStringLiteral("Cancel");
    case PromptAnswer::Abort: return QStringLiteral("Abort");
    case PromptAnswer::Retry: return QStringLiteral("Retry");
    case PromptAnswer::Ignore: return QStringLiteral("Ignore");
    case PromptAnswer::Yes: return QStringLiteral("Yes");
    case PromptAnswer::No: return QStringLiteral("No");
    }
    return {};
}

PromptAnswer ProceedAnswer(const MessageBoxRequest &request)
{
    switch (request.buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::OkCancel: return PromptAnswer::Ok;
    case PromptButtons::AbortRetryIgnore: return PromptAnswer::Ignore;
    case PromptButtons::RetryCancel: return PromptAnswer::Retry;
    // For this one question No is what goes on, so the usual Yes and No roles are swapped here and
    // in DeclineAnswer.
    case PromptButtons::YesNo: return isBootloaderMomentQuestion(request) ? PromptAnswer::No : PromptAnswer::Yes;
    case PromptButtons::YesNoCancel: {
        // Yes and No both go on there; the default is the recommended way.
        const PromptAnswer d = defaultOf(request);
        // A default of Cancel would stop, so Yes is taken instead. Example: default 2 gives No;
        // default 3 gives Yes.
        return d == PromptAnswer::Cancel ? PromptAnswer::Yes : d;
    }
    }
    return PromptAnswer::Ok;
}

PromptAnswer DeclineAnswer(const MessageBoxRequest &request)
{
    switch (request.buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::OkCancel: return PromptAnswer::Cancel;
    case PromptButtons::AbortRetryIgnore: return PromptAnswer::Abort;
    case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
    case PromptButtons::YesNo: return isBootloaderMomentQuestion(request) ? PromptAnswer::Yes : PromptAnswer::No;
    // Cancel is the only stopping choice here, since Yes and No both go on.
    case PromptButtons::YesNoCancel: return PromptAnswer::Cancel;
    }
    return PromptAnswer::Ok;
}

CliPrompts::CliPrompts(IConsole &console, AnswerMode mode) : m_console(console), m_mode(mode) {}

void CliPrompts::show(const MessageBoxRequest &request)
{
    // An empty title falls back to the program's name; the rewording hook, when set, changes only
    // the text, never the title.
    const QString title = request.title.isEmpty() ? QStringLiteral("ORBIX Downloader") : request.title;
    m_console.err(QStringLiteral("--- ") + title + QStringLiteral(" ---\n") +
                  (m_reword ? m_reword(request.text) : request.text));
}

bool CliPrompts::shownWhenAnswered(const MessageBoxRequest &request) const
{
    // With -q off every box is shown; with it on, only boxes with a warning or error icon get
    // through.
    return !m_quiet || request.icon == PromptIcon::Critical || request.icon == PromptIcon::Exclamation;
}

PromptAnswer CliPrompts::decided(const MessageBoxRequest &request, PromptAnswer answer, bool byUser)
{
    // Only a person's (or --no's) answer that stops counts as declining: not a choice that goes
    // on either way, and not the Cancel that ends a run of automatic Retries.
    const bool declining =
        byUser && !request.choiceOnly && answer == DeclineAnswer(request) && answer != ProceedAnswer(request);
    if (declining)
        m_declined = true;
    // Only a real question updates lastDeclined, so an OK box or a choice-only question leaves the
    // previous question's result in place.
    if (isQuestion(request) && !request.choiceOnly)
        m_lastDeclined = declining;
    // Any answer other than Retry to the continue-waiting question, and any other box, resets the
    // count, so only consecutive Retries add up.
    if (request.text == QLatin1String(clitext::ContinueWaiting) && answer == PromptAnswer::Retry)
        ++m_retriesInARow;
    else
        m_retriesInARow = 0;
    return answer;
}

PromptAnswer CliPrompts::messageBox(const MessageBoxRequest &request)
{
    // After winding down, or after an unanswered question, nothing more is shown or asked, but
    // decided still counts the stopping answer as declined.
    if (m_windingDown || m_unanswered)
        return decided(request, DeclineAnswer(request));
    if (!isQuestion(request)) {
        if (shownWhenAnswered(request))
            show(request);
        return ButtonsOf(request.buttons).front();
    }

    const std::vector<PromptAnswer> buttons = ButtonsOf(request.buttons);
    switch (m_mode) {
    case AnswerMode::Yes: {
        const bool shown = shownWhenAnswered(request);
        if (shown)
            show(request);
        PromptAnswer answer = ProceedAnswer(request);
        QString why = m_proceedReason;
        // Example: with MaxRetriesInARow at 3, three Retries raise the count to 3, so the fourth
        // consecutive continue-waiting question is answered Cancel.
        if (request.text == QLatin1String(clitext::ContinueWaiting) && answer == PromptAnswer::Retry &&
            m_retriesInARow >= MaxRetriesInARow) {
            answer = PromptAnswer::Cancel;
            why = m_proceedReason + QStringLiteral(" answers Retry at most %1 times in a row").arg(MaxRetriesInARow);
        }
        if (shown)
            m_console.err(QStringLiteral("Answer: ") + AnswerWord(answer) + QStringLiteral(" (") + why +
                          QStringLiteral(")"));
        // byUser is true only when the proceed answer was kept, so the forced Cancel after too
        // many Retries is not counted as declining.
        return decided(request, answer, answer == ProceedAnswer(request));
    }
    case AnswerMode::No: {
        const PromptAnswer answer = DeclineAnswer(request);
        if (shownWhenAnswered(request)) {
            show(request);
            m_console.err(QStringLiteral("Answer: ") + AnswerWord(answer) + QStringLiteral(" (--no)"));
        }
        return decided(request, answer);
    }
    case AnswerMode::Ask: break;
    }

    // Without a terminal the question is always shown with the hint, even under -q. unanswered is
    // set before onUnanswered runs, so the callback already sees it.
    if (!m_console.interactive()) {
        show(request);
        m_console.err(clitext::NoTerminalHint(m_goesOnWith));
        m_unanswered = true;
        const PromptAnswer answer = decided(request, DeclineAnswer(request));
        if (m_onUnanswered)
            m_onUnanswered();
        return answer;
    }
    show(request);
    return decided(request, askOnTerminal(request, buttons));
}

PromptAnswer CliPrompts::askOnTerminal(const MessageBoxRequest &request, const std::vector<PromptAnswer> &buttons)
{
    // The prompt lists the buttons with the default in brackets. Example: YesNo with defaultButton
    // 2 gives "Yes / No [No]? ".
    const PromptAnswer byDefault = defaultOf(request);
    QStringList words;
    for (PromptAnswer b : buttons)
        words << AnswerWord(b);
    const QString prompt =
        words.join(QStringLiteral(" / ")) + QStringLiteral(" [") + AnswerWord(byDefault) + QStringLiteral("]? ");
    for (;;) {
        const std::optional<QString> line = m_console.ask(prompt);
        if (!line) {
            // End of input or Ctrl-C: the choice that stops.
            const PromptAnswer answer = DeclineAnswer(request);
            m_console.err(QStringLiteral("Answer: ") + AnswerWord(answer));
            // onInterrupt runs only when the console reports an interrupt, not on a plain end of
            // input; the stopping answer is returned either way.
            if (m_console.interrupted() && m_onInterrupt)
                m_onInterrupt();
            return answer;
        }
        if (line->isEmpty())
            return byDefault;
        for (PromptAnswer b : buttons) {
            const QString word = AnswerWord(b);
            // A whole word or its first letter is accepted, both case-insensitive; no two buttons
            // in any set share a first letter.
            if (line->compare(word, Qt::CaseInsensitive) == 0 ||
                (line->size() == 1 && line->at(0).toLower() == word.at(0).toLower()))
                return b;
        }
        // Any other reply is refused and the prompt is repeated until an answer, an empty line or
        // end of input.
        m_console.err(QStringLiteral("Please answer ") + words.join(QStringLiteral(", ")) +
                      QStringLiteral(" (or the first letter), or press Enter for ") + AnswerWord(byDefault) + '.');
    }
}

std::optional<QString> CliPrompts::inputBox(const InputBoxRequest &request)
{
    if (m_windingDown || m_unanswered)
        return std::nullopt;
    // --phone answers the number question before anything is shown.
    if (request.kind == InputBoxRequest::Kind::PhoneNumber && m_phoneNumber)
        return m_phoneNumber;
    m_console.err(QStringLiteral("--- ") + request.title + QStringLiteral(" ---\n") + request.prompt);
    // --yes and --no answer questions; a number to dial is asked of the terminal all the same.
    const bool phoneOnTerminal = request.kind == InputBoxRequest::Kind::PhoneNumber && m_console.interactive();
    // Outside a terminal phone prompt, --yes, --no or a missing terminal all give no value and set
    // declined; only in ask mode does this also end the run as unanswered.
    if (!phoneOnTerminal && (m_mode != AnswerMode::Ask || !m_console.interactive())) {
        if (m_mode == AnswerMode::Ask) {
            m_console.err(clitext::NoTerminalHint(m_goesOnWith));
            m_unanswered = true;
            if (m_onUnanswered)
                m_onUnanswered();
        }
        m_declined = true;
        return std::nullopt;
    }
    std::optional<QString> line = m_console.ask(QStringLiteral("[") + request.defaultText + QStringLiteral("]? "));
    if (!line) {
        m_declined = true;
        if (m_console.interrupted() && m_onInterrupt)
            m_onInterrupt();
        return std::nullopt;
    }
    // An empty line takes the default text that was shown in brackets.
    return line->isEmpty() ? request.defaultText : *line;
}

} // namespace orbix::cli
