#pragma once

#include "cli/CliOptions.h"
#include "platform/UserPrompts.h"

#include <functional>
#include <vector>

namespace orbix::cli {

class IConsole;

// Which answer of a box goes on with the download, and which is the other one. A box with one
// button has no other; both are its button.
PromptAnswer ProceedAnswer(const MessageBoxRequest &request);
PromptAnswer DeclineAnswer(const MessageBoxRequest &request);
// The box's buttons, left to right.
std::vector<PromptAnswer> ButtonsOf(PromptButtons buttons);
QString AnswerWord(PromptAnswer answer);

// orbix-cli's side of every message box and question.
//
// A box with only OK is shown on stderr and goes on. A question is asked on a terminal with its
// buttons; --yes takes the choice that goes on with the download and --no the other, each
// printing the question and the answer. Without a terminal and without either, the first
// question ends the run: its text and the hint to use --yes or --no are shown, it is answered
// with the choice that stops, and every later question gets the same silently (the download is
// cancelled through onUnanswered).
class CliPrompts : public IUserPrompts {
public:
    // How many times in a row --yes answers Retry to "continue waiting for the node".
    static constexpr int MaxRetriesInARow = 3;

    CliPrompts(IConsole &console, AnswerMode mode);

    PromptAnswer messageBox(const MessageBoxRequest &request) override;
    std::optional<QString> inputBox(const InputBoxRequest &request) override;

    // -q: a box that only informs, and a question that --yes or --no answers, are not shown
    // unless the box marks a warning or an error (its icon). A question that must be asked, or
    // that ends the run unanswered, is shown all the same.
    void setQuiet(bool on) { m_quiet = on; }

    // The number a modem dials (--phone): the question for it is answered so.
    void setPhoneNumber(const QString &number) { m_phoneNumber = number; }

    // What the "goes on" answers are put down to in the output (default "--yes").
    void setProceedReason(const QString &reason) { m_proceedReason = reason; }
    // What the run goes on with when a question is answered so (default "the download").
    void setGoesOnWith(const QString &what) { m_goesOnWith = what; }
    // Words of the program's own that orbix-cli says otherwise in the boxes it shows.
    void setRewording(std::function<QString(const QString &)> reword) { m_reword = std::move(reword); }

    // The transfer moved on: a later "continue waiting" is counted afresh.
    void progressMade() { m_retriesInARow = 0; }
    // From now on every box is answered with the choice that stops, without a word (the user
    // pressed Ctrl-C a second time: the run only winds down).
    void setWindingDown(bool on) { m_windingDown = on; }
    // Called once when a question had to end the run (no terminal, no --yes or --no), and when
    // the user pressed Ctrl-C at a question.
    void setOnUnanswered(std::function<void()> fn) { m_onUnanswered = std::move(fn); }
    void setOnInterrupt(std::function<void()> fn) { m_onInterrupt = std::move(fn); }

    // The user (or --no) chose the answer that stops at some question.
    bool declined() const { return m_declined; }
    // The last question was answered with the choice that stops.
    bool lastDeclined() const { return m_lastDeclined; }
    // A question could not be asked and ended the run.
    bool unanswered() const { return m_unanswered; }

private:
    PromptAnswer askOnTerminal(const MessageBoxRequest &request, const std::vector<PromptAnswer> &buttons);
    PromptAnswer decided(const MessageBoxRequest &request, PromptAnswer answer, bool byUser = true);
    void show(const MessageBoxRequest &request);
    // Shown unless -q leaves it out (see setQuiet).
    bool shownWhenAnswered(const MessageBoxRequest &request) const;

    IConsole &m_console;
    AnswerMode m_mode;
    QString m_proceedReason = QStringLiteral("--yes");
    QString m_goesOnWith = QStringLiteral("the download");
    int m_retriesInARow = 0;
    bool m_windingDown = false;
    bool m_quiet = false;
    bool m_declined = false;
    bool m_lastDeclined = false;
    bool m_unanswered = false;
    std::function<void()> m_onUnanswered;
    std::function<void()> m_onInterrupt;
    std::optional<QString> m_phoneNumber;
    std::function<QString(const QString &)> m_reword;
};

namespace clitext {
inline constexpr const char *ContinueWaiting =
    "A response was not heard from the node.  Would you like to continue waiting for the node to respond?";
// What a question without a terminal says; `what` is what --yes goes on with ("the download").
inline QString NoTerminalHint(const QString &what)
{
    return QStringLiteral("orbix-cli: this question needs an answer and there is no terminal to ask it on; run again "
                          "with --yes (the choice that goes on with %1) or --no (the other choice).")
        .arg(what);
}
} // namespace clitext

} // namespace orbix::cli
