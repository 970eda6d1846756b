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
// A box asked for with no scripted answer left gets its default button (and fails the test
// when strict).
class ScriptedPrompts : public IUserPrompts {
public:
    PromptAnswer messageBox(const MessageBoxRequest &request) override;
    std::optional<QString> inputBox(const InputBoxRequest &request) override;

    void answer(PromptAnswer a) { answers.push_back(a); }
    void input(std::optional<QString> text) { inputs.push_back(std::move(text)); }

    bool strict = true;
    std::deque<PromptAnswer> answers;
    std::deque<std::optional<QString>> inputs;
    std::vector<MessageBoxRequest> boxes;
    std::vector<InputBoxRequest> inputBoxes;
};

} // namespace orbix::test
