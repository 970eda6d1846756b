#pragma once

#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace orbix::test {

// Keeps everything reported, so tests can assert the exact lines.
class RecordingSink : public IReportSink {
public:
    void addMessage(const QString &text) override { messages << text; }
    void removeMessage() override
    {
        if (!messages.isEmpty())
            messages.removeLast();
        ++removed;
    }
    void addLog(const QString &text) override { log << text; }
    void updatePhase(int phase, int frame) override { phases.push_back({phase, frame}); }
    void updateProgress(int fv, int fm, int tv, int tm) override { progress.push_back({fv, fm, tv, tm}); }
    void addRawLog(const QString &text) override { rawLog << text; }
    void addErrorLog(const QString &text) override { errorLog << text; }
    void clearMessages() override { messages.clear(); }

    QStringList messages;
    QStringList log;
    QStringList rawLog;
    QStringList errorLog;
    int removed = 0;
    struct Phase {
        int phase, frame;
    };
    struct Progress {
        int frameValue, frameMax, totalValue, totalMax;
    };
    std::vector<Phase> phases;
    std::vector<Progress> progress;
};

// Answers message and input boxes from a script, in order, and keeps every box shown.
//
// A box asked for with no scripted answer left:
// - strict (the default): the test fails with the box's text, and the box gets the answer that
//   lets the program stop (Cancel, No, Abort; an input box is cancelled). Its default button
//   could be Retry or OK-to-try-again, and a fault that keeps asking would then loop for ever.
// - not strict: the box gets its default button, as a user pressing Enter would; the same box
//   answered that way over and over is a loop, which fails the test and gets the stopping answer.
// Either way a program that still keeps asking is ended after MaxUnexpectedBoxes such boxes.
class ScriptedPrompts : public IUserPrompts {
public:
    PromptAnswer messageBox(const MessageBoxRequest &request) override;
    std::optional<QString> inputBox(const InputBoxRequest &request) override;

    void answer(PromptAnswer a) { answers.push_back(a); }
    void input(std::optional<QString> text) { inputs.push_back(std::move(text)); }

    // The answer that ends what asked: Cancel where there is one, else No, Abort or OK.
    static PromptAnswer stoppingAnswer(const MessageBoxRequest &request);

    static constexpr int MaxRepeatedDefaults = 20;
    static constexpr int MaxUnexpectedBoxes = 100;

    bool strict = true;
    std::deque<PromptAnswer> answers;
    std::deque<std::optional<QString>> inputs;
    std::vector<MessageBoxRequest> boxes;
    std::vector<InputBoxRequest> inputBoxes;

private:
    void countUnexpected(const QString &text);

    int m_unexpected = 0;
    int m_repeatedDefaults = 0;
    QString m_lastDefaulted;
};

} // namespace orbix::test
