#pragma once

#include "orbixsim/Scenario.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>

namespace orbix::sim {

class Simulator;

// The far side of a modem line: a Hayes modem on the program's port (AT commands, verbose
// results, echo, "+++" with its guard times) that dials the vehicle, and the vehicle's modem
// module behind the call (its backslash commands, passthrough with 0x5C doubled, the network
// speed). Everything is timed by the simulator's host.
class ModemFarSide {
public:
    ModemFarSide(Simulator &sim, const ModemSpec &spec);

    // Bytes from the program's port.
    void fromHost(const QByteArray &data);
    // Bytes from the network for the program.
    void fromNetwork(const QByteArray &bytes);

    enum class State { Command, Dialling, Online, OnlineCommand };
    State state() const { return m_state; }
    bool passthrough() const { return m_passthrough; }
    int moduleBaud() const { return m_moduleBaud; }
    bool echo() const { return m_echo; }
    int calls() const { return m_calls; }
    const QString &lastDialled() const { return m_lastDialled; }

private:
    // The local modem.
    void commandByte(char c);
    void commandLine(const QString &line);
    void reply(const QString &text);
    void dial(const QString &number);
    void carrierLost(const QString &why);
    void onlineByte(char c, double now);
    void plusGuardEnds(quint64 mark);
    // The vehicle's module, reached through the call.
    void moduleByte(char c);
    void moduleCommand(char command);
    void moduleReply(const QByteArray &text);
    void throughCall(const QByteArray &bytes, bool toVehicle);
    void drainCall(bool toVehicle);
    double callTime(qsizetype bytes) const;

    Simulator &m_sim;
    ModemSpec m_spec;
    State m_state = State::Command;
    bool m_echo = true;
    QString m_line;
    int m_calls = 0;
    QString m_lastDialled;
    quint64 m_callId = 0;

    // "+++": the time of the last byte and the pluses counted since a guard time of silence.
    double m_lastHostByte = -10.0;
    int m_pluses = 0;
    quint64 m_hostBytes = 0;

    bool m_passthrough = false;
    bool m_escape = false;
    bool m_swallowCrLf = false; // a CR LF right after a command is part of it
    int m_moduleBaud = 9600;
    qint64 m_dataBytes = 0;
    double m_toVehicleBusy = 0.0;
    double m_toHostBusy = 0.0;
    // Bytes in the call, each direction in order: when they arrive, and in which call.
    struct InCall {
        double due;
        quint64 call;
        QByteArray bytes;
    };
    std::deque<InCall> m_toVehicle;
    std::deque<InCall> m_toHost;
};

} // namespace orbix::sim
