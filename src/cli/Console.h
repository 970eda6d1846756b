#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orbix::cli {

// Where orbix-cli writes and reads: stdout for the message lines and the JSON object, stderr for
// boxes, explanations and the progress bar, and the terminal for answers. Tests use a recorder.
class IConsole {
public:
    virtual ~IConsole() = default;
    // One line on stdout.
    virtual void out(const QString &line) = 0;
    // Text on stderr, ended with a line break.
    virtual void err(const QString &text) = 0;
    // The progress bar's line on stderr, drawn over the previous one; an empty text takes it away.
    virtual void progress(const QString &line) = 0;
    // Several status lines drawn over the previous ones (one per port of a station); none takes
    // them away. Without its own drawing a console shows them as one progress line.
    virtual void progressLines(const QStringList &lines) { progress(lines.join(QStringLiteral("  |  "))); }
    // Questions can be asked: input comes from a terminal.
    virtual bool interactive() const = 0;
    // A progress bar is shown: stderr is a terminal.
    virtual bool showsProgress() const = 0;
    // Shows the prompt and reads one line typed; nothing at the end of input or when Ctrl-C was
    // pressed instead (interrupted() then tells).
    virtual std::optional<QString> ask(const QString &prompt) = 0;
    // Ctrl-C ended the last ask().
    virtual bool interrupted() const { return false; }
};

// Replaces control characters that a terminal would act on (other than tab) by "?": text from
// files and devices never reaches the terminal as commands.
QString TerminalSafe(const QString &text);

// The process's own standard streams. signalFd, when not -1, is the read end of the pipe that
// Ctrl-C writes to: a question waiting for its answer ends when Ctrl-C is pressed (the byte is
// taken, and interrupted() tells).
class StdConsole : public IConsole {
public:
    explicit StdConsole(int signalFd = -1);

    void out(const QString &line) override;
    void err(const QString &text) override;
    void progress(const QString &line) override;
    void progressLines(const QStringList &lines) override;
    // Questions need a terminal to read the answer from and one to show the question on.
    bool interactive() const override { return m_stdinTty && m_stderrTty; }
    bool showsProgress() const override { return m_stderrTty; }
    std::optional<QString> ask(const QString &prompt) override;
    bool interrupted() const override { return m_interrupted; }

private:
    void clearProgress();

    int m_signalFd;
    bool m_stdinTty;
    bool m_stderrTty;
    bool m_progressShown = false;
    int m_progressLineCount = 0; // lines of the status block shown
    bool m_interrupted = false;
};

} // namespace orbix::cli
