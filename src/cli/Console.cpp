/*
 * Writes message lines to stdout, and progress, prompts and errors to stderr, passing every text
 * through TerminalSafe first. Progress is drawn only when stderr is a terminal and is left without
 * a closing line break. Any later output first calls clearProgress, which erases it with cursor-up
 * and clear-line escapes, guided by m_progressShown and m_progressLineCount. ask waits on stdin
 * and, on Unix, also on the interrupt pipe.
 */
#include "cli/Console.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace orbix::cli {

namespace {

bool isTerminal(FILE *stream)
{
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(stream)) != 0;
#else
    return ::_isatty(::_fileno(stream)) != 0;
#endif
}

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

} // namespace

QString TerminalSafe(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        // Covers C0 controls other than tab and newline, DEL, and the C1 range 0x80–0x9F. For
        // example, ESC (0x1B) becomes "?", so "\x1B[2J" prints as "?[2J".
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7F || (u >= 0x80 && u < 0xA0))
            c = QLatin1Char('?');
    }
    return safe;
}

StdConsole::StdConsole(int signalFd)
    : m_signalFd(signalFd), m_stdinTty(isTerminal(stdin)), m_stderrTty(isTerminal(stderr))
{
}

void StdConsole::clearProgress()
{
    if (!m_progressShown)
        return;
    // The cursor stands at the end of the block's last line: clear it and each line above.
    std::fputs("\r\033[K", stderr);
    // For a three-line block, the last line is cleared in place, then i=1 and i=2 each move up one
    // line and clear it.
    for (int i = 1; i < m_progressLineCount; ++i)
        std::fputs("\033[A\033[K", stderr);
    std::fflush(stderr);
    m_progressShown = false;
    m_progressLineCount = 0;
}

void StdConsole::out(const QString &line)
{
    clearProgress();
    write(stdout, TerminalSafe(line) + QLatin1Char('\n'));
    std::fflush(stdout);
}

void StdConsole::err(const QString &text)
{
    clearProgress();
    write(stderr, TerminalSafe(text) + QLatin1Char('\n'));
    std::fflush(stderr);
}

void StdConsole::progress(const QString &line)
{
    if (!m_stderrTty)
        return;
    if (line.isEmpty()) {
        clearProgress();
        return;
    }
    clearProgress();
    // No line break is written, so the cursor stays on this line and clearProgress can erase it
    // from there.
    write(stderr, TerminalSafe(line));
    std::fflush(stderr);
    m_progressShown = true;
    m_progressLineCount = 1;
}

void StdConsole::progressLines(const QStringList &lines)
{
    if (!m_stderrTty)
        return;
    clearProgress();
    if (lines.isEmpty())
        return;
    QStringList safe;
    for (const QString &line : lines)
        safe << TerminalSafe(line).replace(QLatin1Char('\n'), QLatin1Char(' '));
    write(stderr, safe.join(QLatin1Char('\n')));
    std::fflush(stderr);
    m_progressShown = true;
    m_progressLineCount = int(lines.size());
}

std::optional<QString> StdConsole::ask(const QString &prompt)
{
    clearProgress();
    m_interrupted = false;
    write(stderr, TerminalSafe(prompt));
    std::fflush(stderr);
#ifdef Q_OS_UNIX
    // Wait for a line or for Ctrl-C, whichever comes first; the event loop is not running here.
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_signalFd, POLLIN, 0}};
        // A timeout of -1 waits without limit; without a pipe, only stdin is polled.
        const int n = ::poll(fds, m_signalFd >= 0 ? 2 : 1, -1);
        if (n < 0)
            continue; // interrupted by the signal itself: look again
        if (m_signalFd >= 0 && (fds[1].revents & POLLIN)) {
            // Taken here, so that the download's own watch of the pipe does not see it again.
            char c = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_signalFd, &c, 1);
            m_interrupted = true;
            std::fputs("\n", stderr);
            return std::nullopt;
        }
        // Hang-up and error also end the wait, so that fgetc below reports EOF instead of polling
        // forever.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            break;
    }
#endif
    QByteArray line;
    for (;;) {
        const int c = std::fgetc(stdin);
        // Input that ends without a newline still returns the text read so far; only an empty read
        // gives nothing.
        if (c == EOF) {
            if (line.isEmpty())
                return std::nullopt;
            break;
        }
        if (c == '\n')
            break;
        line.append(char(c));
    }
    return QString::fromLocal8Bit(line).trimmed();
}

} // namespace orbix::cli
