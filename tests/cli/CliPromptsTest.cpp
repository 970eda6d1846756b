// How orbix-cli answers message boxes: the way on and the other way for every kind of box, the
// --yes / --no / terminal / no-terminal rules, and the limit on "continue waiting".
#include "cli/CliPrompts.h"
#include "RecordingConsole.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

using A = PromptAnswer;
using B = PromptButtons;

// Builds every box with the Exclamation icon, so under -q each box from here counts as a warning
// and is shown. defaultButton is the 1-based place of the default among the box's buttons: with
// YesNoCancel, 2 prints "[No]" at a terminal, and with RetryCancel, 1 makes Enter give Retry.
MessageBoxRequest box(const char *text, B buttons, int defaultButton = 1, const char *title = "ORBIX Downloader")
{
    // Brace order must follow MessageBoxRequest's fields: text, title, buttons, icon, default.
    // Both strings are read as UTF-8.
    return {QString::fromUtf8(text), QString::fromUtf8(title), buttons, PromptIcon::Exclamation, defaultButton};
}

// Of the YesNo boxes in these tests, only this text reverses the answers: going on is No and
// stopping is Yes. Others with the same buttons and default, such as "Go?" or "Other?", go on with
// Yes. The text must match the engine's box exactly.
const char *const BootloaderQuestion =
    "You have selected a bootloader file.\n\nIt is not recommended that you download a bootloader file while the "
    "target node is in a live network.  If there is a problem during the download, you may have to ship the node "
    "back to Arvent to be reprogrammed.\n\nDo you need to take a moment to get the target node connected one-on-one?";
// The RetryCancel box that --yes answers with Retry, but not more than three times running (see
// YesWaitsForTheNodeAtMostThreeTimesInARow).
const char *const ContinueWaiting =
    "A response was not heard from the node.  Would you like to continue waiting for the node to respond?";

// One row per kind of box: the request, the answer that goes on with the download (ProceedAnswer)
// and the answer that stops it (DeclineAnswer).
struct PolicyCase {
    const char *name;
    MessageBoxRequest request;
    A proceed;
    A decline;
};

// gtest finds this overload by argument-dependent lookup and prints a failing row by its name
// instead of dumping its bytes.
void PrintTo(const PolicyCase &c, std::ostream *os)
{
    *os << c.name;
}

class AnswerPolicy : public ::testing::TestWithParam<PolicyCase> {};

// Both functions depend on the request alone, with no console or answer mode, so --yes, --no and a
// stopped prompt can each be checked against one table.
TEST_P(AnswerPolicy, GoesOnOrStops)
{
    EXPECT_EQ(ProceedAnswer(GetParam().request), GetParam().proceed);
    EXPECT_EQ(DeclineAnswer(GetParam().request), GetParam().decline);
}

// An Ok-only box has no way to stop, so both columns are Ok. A YesNoCancel box goes on with its
// default unless the default is Cancel (the third row, default 3), where it falls back to Yes.
// AbortRetryIgnore goes on with Ignore and stops with Abort.
const PolicyCase policyCases[] = {
    {"OkOnly", box("Design Out of Date", B::Ok), A::Ok, A::Ok},
    {"OkCancel", box("Click OK after the target node has been connected one-on-one.", B::OkCancel), A::Ok, A::Cancel},
    {"RetryCancel", box(ContinueWaiting, B::RetryCancel), A::Retry, A::Cancel},
    {"YesNo", box("Do you want to continue the download?", B::YesNo, 2), A::Yes, A::No},
    // No goes straight on; Yes stops to wait for the node to be connected.
    {"BootloaderMoment", box(BootloaderQuestion, B::YesNo), A::No, A::Yes},
    // Yes and No both go on; the default is the recommended way, Cancel stops.
    {"YesNoCancelDefaultYes", box("Click 'Yes' to update the Node OS (recommended).", B::YesNoCancel, 1), A::Yes,
     A::Cancel},
    {"YesNoCancelDefaultNo",
     box("Click 'No' to continue without updating the Node OS (recommended).", B::YesNoCancel, 2), A::No, A::Cancel},
    {"YesNoCancelDefaultCancel", box("odd", B::YesNoCancel, 3), A::Yes, A::Cancel},
    {"AbortRetryIgnore", box("odd", B::AbortRetryIgnore), A::Ignore, A::Abort},
};

INSTANTIATE_TEST_SUITE_P(Boxes, AnswerPolicy, ::testing::ValuesIn(policyCases), CaseName());

// --yes takes ProceedAnswer even though the default is No (2). The title is framed as "--- title
// ---", the text is split at each newline, and the answer line names the flag that chose it. All
// of it goes to stderr.
TEST(CliPromptsTest, YesPrintsQuestionAndAnswer)
{
    RecordingConsole console;
    CliPrompts prompts(console, AnswerMode::Yes);
    EXPECT_EQ(prompts.messageBox(box("Keep going?\nClick 'Yes' to go on.", B::YesNo, 2, "Node OS Version Mismatch")),
              A::Yes);
    EXPECT_EQ(console.stderrLines, (QStringList{"--- Node OS Version Mismatch ---", "Keep going?",
                                                "Click 'Yes' to go on.", "Answer: Yes (--yes)"}));
    // declined() stays false because the answer given was the one that goes on.
    EXPECT_FALSE(prompts.declined());
    EXPECT_TRUE(console.stdoutLines.isEmpty());
}

// --no takes DeclineAnswer: for the bootloader question that is Yes, and for OkCancel it is
// Cancel.
TEST(CliPromptsTest, NoTakesTheOtherChoice)
{
    RecordingConsole console;
    CliPrompts prompts(console, AnswerMode::No);
    EXPECT_EQ(prompts.messageBox(box(BootloaderQuestion, B::YesNo)), A::Yes);
    EXPECT_EQ(prompts.messageBox(box("Click OK after the target node has been connected one-on-one.", B::OkCancel)),
              A::Cancel);
    EXPECT_EQ(console.stderrLines.last(), QStringLiteral("Answer: Cancel (--no)"));
    // declined() records that any question was declined, and lastDeclined() records whether the
    // latest one was; both are true after two declines.
    EXPECT_TRUE(prompts.declined());
    EXPECT_TRUE(prompts.lastDeclined());
}

// -q: what only informs, or asks what --yes or --no answers anyway, is left out; a warning or
// an error is shown, and so is a question that ends the run unanswered. The answer is the same.
TEST(CliPromptsTest, QuietShowsOnlyWarningsErrorsAndWhatEndsTheRun)
{
    // One quiet-mode row: the mode, the box's buttons and icon, the answer expected, and the exact
    // stderr lines expected.
    struct Case {
        const char *name;
        AnswerMode mode;
        B buttons;
        PromptIcon icon;
        A answer;
        QStringList shown; // on stderr
    };
    const QString text = QStringLiteral("Would you like to set this node's Date and Time?");
    const QString head = QStringLiteral("--- ORBIX Downloader ---");
    const QString hint =
        QStringLiteral("orbix-cli: this question needs an answer and there is no terminal to ask it on; run again "
                       "with --yes (the choice that goes on with the download) or --no (the other choice).");
    // Question, None and Information boxes are hidden when the mode answers them. Exclamation and
    // Critical boxes are shown with their answer line; an Ok-only Critical box has no answer line.
    // In Ask mode with no terminal the question is shown with the hint and answered No, the
    // declining answer.
    const Case cases[] = {
        {"a question --yes answers", AnswerMode::Yes, B::YesNo, PromptIcon::Question, A::Yes, {}},
        {"a question --no answers", AnswerMode::No, B::YesNo, PromptIcon::Question, A::No, {}},
        {"a question without an icon", AnswerMode::Yes, B::OkCancel, PromptIcon::None, A::Ok, {}},
        {"a box that informs", AnswerMode::Yes, B::Ok, PromptIcon::Information, A::Ok, {}},
        {"a warning --yes answers",
         AnswerMode::Yes,
         B::YesNo,
         PromptIcon::Exclamation,
         A::Yes,
         {head, text, "Answer: Yes (--yes)"}},
        {"a warning --no answers",
         AnswerMode::No,
         B::YesNo,
         PromptIcon::Exclamation,
         A::No,
         {head, text, "Answer: No (--no)"}},
        {"an error box", AnswerMode::No, B::Ok, PromptIcon::Critical, A::Ok, {head, text}},
        {"a question no one answers", AnswerMode::Ask, B::YesNo, PromptIcon::Question, A::No, {head, text, hint}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConsole console;
        CliPrompts prompts(console, c.mode);
        prompts.setQuiet(true);
        // The title literal becomes a QString, and default 1 (Yes or Ok) is used for every row, so
        // only the mode decides the answer.
        EXPECT_EQ(prompts.messageBox({text, "ORBIX Downloader", c.buttons, c.icon, 1}), c.answer);
        EXPECT_EQ(console.stderrLines, c.shown);
        EXPECT_TRUE(console.stdoutLines.isEmpty());
    }
}

// A box with only Ok needs no choice, so even Ask mode without a terminal prints it in full,
// answers Ok and counts it neither as unanswered nor as declined.
TEST(CliPromptsTest, BoxWithOnlyOkIsShownAndGoesOnInEveryMode)
{
    for (AnswerMode mode : {AnswerMode::Ask, AnswerMode::Yes, AnswerMode::No}) {
        RecordingConsole console;
        CliPrompts prompts(console, mode);
        EXPECT_EQ(prompts.messageBox(box("The file is gone.", B::Ok, 1, "Design Out of Date")), A::Ok);
        EXPECT_EQ(console.stderrLines, (QStringList{"--- Design Out of Date ---", "The file is gone."}));
        EXPECT_FALSE(prompts.unanswered());
        EXPECT_FALSE(prompts.declined());
    }
}

// Without a terminal and without --yes or --no the first question ends the run; what follows is
// answered the same way without a word.
TEST(CliPromptsTest, NoTerminalEndsAtTheFirstQuestion)
{
    // No terminal is set and the mode is Ask, so the first real question cannot be put to anyone.
    RecordingConsole console;
    CliPrompts prompts(console, AnswerMode::Ask);
    int ended = 0;
    // The handler lets the run end; the test counts its calls to prove it fires once, at the first
    // question only.
    prompts.setOnUnanswered([&] { ++ended; });
    // No is the declining answer for this YesNo box, and it is printed after the title, the text
    // and the hint.
    EXPECT_EQ(prompts.messageBox(box("Set the clock?", B::YesNo, 1, "Set Node Date/Time")), A::No);
    EXPECT_EQ(console.stderrLines,
              (QStringList{"--- Set Node Date/Time ---", "Set the clock?",
                           "orbix-cli: this question needs an answer and there is no terminal to ask it on; run again "
                           "with --yes (the choice that goes on with the download) or --no (the other choice)."}));
    EXPECT_TRUE(prompts.unanswered());
    EXPECT_EQ(ended, 1);

    // Cleared so that anything the later boxes print would show up.
    console.stderrLines.clear();
    // After the run has been ended, later boxes get their declining answer silently: Cancel here.
    // An Ok-only box, shown in every mode otherwise, is not printed either.
    EXPECT_EQ(prompts.messageBox(box(ContinueWaiting, B::RetryCancel)), A::Cancel);
    EXPECT_EQ(prompts.messageBox(box("Info only", B::Ok)), A::Ok);
    EXPECT_TRUE(console.stderrLines.isEmpty());
    EXPECT_EQ(ended, 1);
    // console.prompts collects each prompt string a read was made with; empty means no input was
    // read.
    EXPECT_TRUE(console.prompts.isEmpty()) << "nothing was asked";
}

TEST(CliPromptsTest, TerminalAsksWithTheButtons)
{
    RecordingConsole console;
    console.terminal = true;
    // Each read takes the next typed line: "maybe" is refused, and "N" is taken as No by its first
    // letter.
    console.typed = {QStringLiteral("maybe"), QStringLiteral("N")};
    CliPrompts prompts(console, AnswerMode::Ask);
    EXPECT_EQ(prompts.messageBox(box("Update?", B::YesNoCancel, 2)), A::No);
    // The prompt lists the buttons joined by " / ", with the default in brackets. It appears twice
    // because the refused answer is asked again, after the hint line on stderr.
    EXPECT_EQ(console.prompts, (QStringList{"Yes / No / Cancel [No]? ", "Yes / No / Cancel [No]? "}));
    EXPECT_EQ(console.stderrLines,
              (QStringList{"--- ORBIX Downloader ---", "Update?",
                           "Please answer Yes, No, Cancel (or the first letter), or press Enter for No."}));

    // An empty line is Enter, which takes the default: default 1 of RetryCancel is Retry.
    console.typed = {QString()};
    EXPECT_EQ(prompts.messageBox(box("Retry?", B::RetryCancel)), A::Retry) << "Enter takes the default";
    console.typed = {QStringLiteral("cancel")};
    // A full word in lower case is accepted too; Cancel is the declining answer of RetryCancel, so
    // lastDeclined() turns true.
    EXPECT_EQ(prompts.messageBox(box("Retry?", B::RetryCancel)), A::Cancel);
    EXPECT_TRUE(prompts.lastDeclined());
    console.typed = {QStringLiteral("ok")};
    EXPECT_EQ(prompts.messageBox(box("Go?", B::OkCancel)), A::Ok);
    // An Ok that goes on clears lastDeclined(), while declined() keeps the earlier Cancel.
    EXPECT_FALSE(prompts.lastDeclined());
    EXPECT_TRUE(prompts.declined()) << "an earlier question was declined";
}

TEST(CliPromptsTest, EndOfInputOrCtrlCAtAQuestionStops)
{
    RecordingConsole console;
    console.terminal = true;
    CliPrompts prompts(console, AnswerMode::Ask);
    int interrupts = 0;
    prompts.setOnInterrupt([&] { ++interrupts; });
    // Nothing is typed, so the read meets end of input; the box takes its declining answer, No,
    // without calling the interrupt handler.
    EXPECT_EQ(prompts.messageBox(box("Go?", B::YesNo)), A::No);
    EXPECT_EQ(interrupts, 0) << "end of input is no Ctrl-C";
    // interruptOnEmpty makes the empty read come back as an interrupt, which the handler counts
    // once.
    console.interruptOnEmpty = true;
    console.typed = {std::nullopt};
    // Stopping the bootloader question gives its declining answer, Yes. With no flag involved the
    // answer line has no "(--yes)" suffix, and a user's stop is not counted as unanswered.
    EXPECT_EQ(prompts.messageBox(box(BootloaderQuestion, B::YesNo)), A::Yes);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(console.stderrLines.last(), QStringLiteral("Answer: Yes"));
    EXPECT_FALSE(prompts.unanswered());
}

// --yes counts Retry answers in a row. Traced: Retry, Retry, Retry, then the fourth gets Cancel
// with the reason printed. Calling progressMade() or answering a different question sets the count
// back to zero.
TEST(CliPromptsTest, YesWaitsForTheNodeAtMostThreeTimesInARow)
{
    RecordingConsole console;
    CliPrompts prompts(console, AnswerMode::Yes);
    const MessageBoxRequest waiting = box(ContinueWaiting, B::RetryCancel);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(prompts.messageBox(waiting), A::Retry) << i;
    EXPECT_EQ(prompts.messageBox(waiting), A::Cancel);
    EXPECT_EQ(console.stderrLines.last(),
              QStringLiteral("Answer: Cancel (--yes answers Retry at most 3 times in a row)"));

    // A frame that got through, or another question, starts the count again.
    CliPrompts again(console, AnswerMode::Yes);
    EXPECT_EQ(again.messageBox(waiting), A::Retry);
    EXPECT_EQ(again.messageBox(waiting), A::Retry);
    // Reset after two Retries, so the next three are allowed again.
    again.progressMade();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.messageBox(waiting), A::Retry) << i;
    // A different question also resets the count, so three more Retries pass before the fourth is
    // refused.
    EXPECT_EQ(again.messageBox(box("Other?", B::YesNo)), A::Yes);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.messageBox(waiting), A::Retry) << i;
    EXPECT_EQ(again.messageBox(waiting), A::Cancel);
}

// While winding down every box takes its declining answer (Cancel for RetryCancel, Ok for an
// Ok-only box) and nothing is printed, even under --yes.
TEST(CliPromptsTest, WindingDownStopsSilently)
{
    RecordingConsole console;
    CliPrompts prompts(console, AnswerMode::Yes);
    prompts.setWindingDown(true);
    EXPECT_EQ(prompts.messageBox(box(ContinueWaiting, B::RetryCancel)), A::Cancel);
    EXPECT_EQ(prompts.messageBox(box("The target node has stopped communicating.", B::Ok)), A::Ok);
    EXPECT_TRUE(console.stderrLines.isEmpty());
}

} // namespace
