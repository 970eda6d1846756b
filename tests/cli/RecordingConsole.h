/*
 * Captures what orbix-cli writes to stdout, stderr and progress in separate line lists, and
 * answers its questions from a queue of scripted replies. A test fills typed and sets terminal and
 * interruptOnEmpty before a run, then reads the lists and prompts afterwards.
 */
#pragma once

#include "cli/Console.h"

#include <QStringList>

#include <deque>
#include <optional>

namespace orbix::test {

// A console that keeps what orbix-cli wrote and answers questions from a script.
class RecordingConsole : public cli::IConsole {
public:
    void out(const QString &line) override { stdoutLines << line; }
    // Multi-line error text is split into lines, so the first entry of stderrLines is the error's
    // first line.
    void err(const QString &text) override { stderrLines << text.split(QLatin1Char('\n')); }
    void progress(const QString &line) override { progressLines << line; }
    bool interactive() const override { return terminal; }
    bool showsProgress() const override { return terminal; }
    // Each question is recorded. An empty script gives no answer and no interrupt. A scripted
    // empty entry gives no answer either, and it sets interrupted from interruptOnEmpty.
    std::optional<QString> ask(const QString &prompt) override
    {
        prompts << prompt;
        m_interrupted = false;
        if (typed.empty())
            return std::nullopt;
        const bool answered = typed.front().has_value();
        const QString text = answered ? *typed.front() : QString();
        typed.pop_front();
        if (!answered) {
            m_interrupted = interruptOnEmpty;
            return std::nullopt;
        }
        return text;
    }
    bool interrupted() const override { return m_interrupted; }

    bool terminal = false;
    bool interruptOnEmpty = false; // a scripted "nothing" stands for Ctrl-C rather than end of input
    std::deque<std::optional<QString>> typed;
    QStringList stdoutLines;
    QStringList stderrLines;
    QStringList progressLines;
    QStringList prompts;

private:
    bool m_interrupted = false;
};

} // namespace orbix::test
