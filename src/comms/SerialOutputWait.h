#pragma once

#include <QString>

namespace orbix {

class Deadline;
class Host;
class IReportSink;
class ISerialDevice;
enum class WaitResult;

// The wait of a serial transceiver for the bytes it wrote to leave the computer, bounded so a
// stuck driver fails the send instead of holding the program: every serial transceiver (the
// COM port, the modem, a node's own USB port) waits through one of these.
class SerialOutputWait {
public:
    // className and procedure name the send in the error it raises.
    SerialOutputWait(Host &host, const char *className, const char *procedure);

    // Before a send: bytes of an earlier send that did not wait get the time they need at the
    // port's speed plus the usual limit. True once they left (or there were none), false when
    // the user cancelled; a driver that holds them longer is stuck: the log gets "!Error: The
    // output buffer of COM Port N did not empty within X seconds (K bytes still waiting)." and
    // the send raises 0x80040106.
    bool earlierBytes(ISerialDevice *control, const bool *cancel, IReportSink *log);
    // After a write: true once the bytes left, false when the user cancelled; raises 0x80040106
    // when they did not leave within the limit.
    bool sent(ISerialDevice *control, const bool *cancel);

private:
    WaitResult outputEmpty(ISerialDevice *control, const Deadline &deadline, const bool *cancel);
    [[noreturn]] void raiseTimeout() const;

    Host &m_host;
    const char *m_class;
    const char *m_procedure;
};

} // namespace orbix
