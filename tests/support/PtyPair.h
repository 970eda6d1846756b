#pragma once

// A pseudo-terminal for the tests of the real serial path: the program opens `path` as its
// serial device, the test plays the far end on `master` (raw, non-blocking).

#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace orbix::test {

class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            termios t{};
            ::tcgetattr(master, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(master, TCSANOW, &t);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master = -1, slave = -1;
    QString path; // empty when no pseudo-terminal could be had
};

} // namespace orbix::test
