/*
 * Simulates the far side of a dial-up line: a Hayes modem on the program's port, and the vehicle's
 * modem module reached through the call. Host bytes enter through fromHost and are dispatched on
 * m_state. In command mode they build AT lines; during a dial any byte aborts it; online they are
 * watched for "+++" and queued, timed by the line rate, toward the module. The module reads
 * backslash commands and, in passthrough, forwards data to the bus. Network bytes come back
 * through fromNetwork with 0x5C doubled and are queued toward the host. Every hang-up, abort or
 * drop increments m_callId, so timers and queued bytes tagged with an older id are discarded.
 */
#include "orbixsim/ModemFarSide.h"

#include "orbixsim/Simulator.h"

#include <algorithm>

namespace orbix::sim {

namespace {

// Silence a modem needs before and after "+++" to take it as an escape rather than data.
constexpr double GuardSeconds = 1.0;

// Keeps only the digits, so dial strings and scenario numbers compare alike: "555-1234" and
// "5551234" both give "5551234". A text with no digits gives an empty string.
QString digitsOf(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out.append(c);
    return out;
}

// A received text as the transcript shows it: printable characters, the rest in hex.
QString shown(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto b = std::uint8_t(c);
        // Bytes 0x20..0x7E are shown as they are; any other byte is shown as two hex digits in
        // angle brackets, so CR becomes "<0d>".
        if (b >= 0x20 && b < 0x7F)
            out.append(QChar(b));
        else
            out.append(QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')));
    }
    return out;
}

} // namespace

// The spec is held by value, so later changes to the scenario do not reach this modem.
ModemFarSide::ModemFarSide(Simulator &sim, const ModemSpec &spec) : m_sim(sim), m_spec(spec) {}

double ModemFarSide::callTime(qsizetype bytes) const
{
    // Each byte costs 10 bits on the line (start, 8 data, stop): 3 bytes at 28800 bps take
    // 30/28800 ≈ 1.04 ms. The max(1, …) keeps a zero or negative lineRate from dividing by zero.
    return double(bytes) * 10.0 / double(std::max(1, m_spec.lineRate));
}

void ModemFarSide::fromHost(const QByteArray &data)
{
    for (char c : data) {
        // The clock is read per byte because the state can change mid-buffer: a CR in command mode
        // starts a dial, and the next byte in the same buffer then aborts it.
        const double now = m_sim.clock();
        switch (m_state) {
        case State::Command:
        case State::OnlineCommand: commandByte(c); break;
        case State::Dialling:
            // Any character ends a dial that is under way.
            ++m_callId;
            // The increment above stales the id captured by the dial's pending timers, so its
            // intermediate and final lines are never sent.
            m_state = State::Command;
            m_sim.record(QStringLiteral("modem"), QStringLiteral("dial aborted by a character from the program"));
            reply(QStringLiteral("NO CARRIER"));
            break;
        case State::Online: onlineByte(c, now); break;
        }
    }
}

// ---------------------------------------------------------------- the local modem

void ModemFarSide::reply(const QString &text)
{
    // Verbose result codes are framed by CR LF on both sides.
    m_sim.toHost(QByteArray("\r\n") + text.toLatin1() + QByteArray("\r\n"));
}

void ModemFarSide::commandByte(char c)
{
    // The echo is sent before the byte is handled, so an echoed CR reaches the host before the
    // command's result.
    if (m_echo)
        m_sim.toHost(QByteArray(1, c));
    if (c == '\r') {
        const QString line = m_line;
        m_line.clear();
        commandLine(line);
        return;
    }
    // LF is ignored, so lines ended by CR LF work the same as lines ended by CR alone.
    if (c == '\n')
        return;
    if (c == '\b') {
        m_line.chop(1);
        return;
    }
    // A line holds at most 256 characters; any beyond that are dropped until the next CR.
    if (m_line.size() < 256)
        m_line.append(QChar(std::uint8_t(c)));
}

void ModemFarSide::commandLine(const QString &line)
{
    // "AT" is found anywhere in the line, in any case; text before it is skipped, and a non-empty
    // line without it is only recorded.
    const qsizetype at = line.toUpper().indexOf(QStringLiteral("AT"));
    if (at < 0) {
        if (!line.isEmpty())
            m_sim.record(QStringLiteral("modem"), QStringLiteral("ignored (no AT): %1").arg(shown(line.toLatin1())));
        return;
    }
    const QString cmd = line.mid(at + 2).toUpper();
    m_sim.record(QStringLiteral("modem"), QStringLiteral("AT%1").arg(cmd));
    QStringList out;
    qsizetype i = 0;
    // Consumes the digits at i and advances the shared index; it returns an empty string when no
    // digit follows.
    const auto number = [&cmd, &i] {
        QString n;
        while (i < cmd.size() && cmd[i].isDigit())
            n.append(cmd[i++]);
        return n;
    };
    while (i < cmd.size()) {
        const QChar c = cmd[i++];
        if (c == QLatin1Char(' '))
            continue;
        if (c == QLatin1Char('E')) {
            // Only "E0" turns echo off; "E" with no digits gives an empty number, which is not
            // "0", so echo goes on.
            m_echo = number() != QStringLiteral("0");
        } else if (c == QLatin1Char('I')) {
            if (number() == QStringLiteral("3"))
                out << m_spec.identity;
        } else if (c == QLatin1Char('Z')) {
            number();
            m_echo = true;
        } else if (c == QLatin1Char('&')) {
            if (i < cmd.size() && cmd[i++] == QLatin1Char('F'))
                m_echo = true;
            number();
        } else if (c == QLatin1Char('H')) {
            // H ends a held call only in online command mode; in plain command mode it is a no-op
            // answered with OK.
            number();
            if (m_state == State::OnlineCommand) {
                ++m_callId;
                m_passthrough = false;
                m_state = State::Command;
                m_sim.record(QStringLiteral("modem"), QStringLiteral("call ended by ATH"));
            }
        } else if (c == QLatin1Char('D')) {
            // The rest of the line is the dial string, reduced to digits, so "ATDT 555-1234" dials
            // "5551234". There is no OK here: the result comes later from dial's timers.
            dial(digitsOf(cmd.mid(i)));
            return;
        } else if (c == QLatin1Char('S')) {
            number();
            // "S7=60" and "S7?" are both consumed; nothing is stored, and a query gets only OK.
            if (i < cmd.size() && (cmd[i] == QLatin1Char('=') || cmd[i] == QLatin1Char('?')))
                ++i;
            number();
        } else if (QStringLiteral("VQXMLCBNW").contains(c)) {
            number();
        } else {
            // An unknown letter answers ERROR alone: queued info lines are dropped, though earlier
            // letters such as E0 have already taken effect.
            reply(QStringLiteral("ERROR"));
            return;
        }
    }
    for (const QString &l : out)
        reply(l);
    reply(QStringLiteral("OK"));
}

void ModemFarSide::dial(const QString &number)
{
    m_lastDialled = number;
    ++m_calls;
    m_state = State::Dialling;
    const quint64 id = ++m_callId;
    // With duplicate numbers the last matching entry wins; an unlisted number gets otherResult.
    QString result = m_spec.otherResult;
    for (const ModemNumber &n : m_spec.numbers)
        if (digitsOf(n.number) == number)
            result = n.result;
    m_sim.record(QStringLiteral("modem"), QStringLiteral("dialling %1").arg(number));
    // Intermediate lines are spread evenly before the result: with dialDelay 2 and two lines they
    // come at 0.667 s and 1.333 s, and the result at 2 s.
    const auto steps = double(m_spec.intermediate.size() + 1);
    for (std::size_t k = 0; k < m_spec.intermediate.size(); ++k) {
        const QString line = m_spec.intermediate[k];
        m_sim.post(m_spec.dialDelay * double(k + 1) / steps, [this, id, line] {
            if (id == m_callId && m_state == State::Dialling)
                reply(line);
        });
    }
    m_sim.post(m_spec.dialDelay, [this, id, result] {
        if (id != m_callId || m_state != State::Dialling)
            return;
        reply(result);
        // Only a result starting with "CONNECT", in any case, goes online; any other result
        // returns the modem to command mode.
        if (!result.toUpper().startsWith(QStringLiteral("CONNECT"))) {
            m_state = State::Command;
            return;
        }
        m_state = State::Online;
        m_passthrough = false;
        m_escape = false;
        m_swallowCrLf = false;
        // Each call starts with the module at 9600 baud, out of passthrough, and with a zero data
        // count.
        m_moduleBaud = 9600;
        m_dataBytes = 0;
        m_pluses = 0;
        // Taking the connect time as the last host byte means "+++" needs a full guard second of
        // silence after connecting.
        m_lastHostByte = m_sim.clock();
        m_sim.event(QStringLiteral("call connected: %1").arg(result));
        if (m_spec.dropAfterSeconds >= 0)
            m_sim.post(m_spec.dropAfterSeconds, [this, id] {
                // The drop still fires while the call is held in online command mode; only a call
                // that has already ended is spared.
                if (id == m_callId && m_state != State::Command)
                    carrierLost(
                        QStringLiteral("the carrier dropped %1 s after connecting").arg(m_spec.dropAfterSeconds));
            });
    });
}

void ModemFarSide::carrierLost(const QString &why)
{
    // The new id makes the call's queued bytes and pending timers stale.
    ++m_callId;
    m_state = State::Command;
    m_passthrough = false;
    m_sim.record(QStringLiteral("modem"), why);
    reply(QStringLiteral("NO CARRIER"));
}

void ModemFarSide::onlineByte(char c, double now)
{
    const double gap = now - m_lastHostByte;
    // The first plus needs at least a guard second of silence (1e-6 allows for clock rounding);
    // each later plus must follow within a second. Any other byte, or a late plus, resets the
    // count.
    if (c == '+' && ((m_pluses == 0 && gap >= GuardSeconds - 1e-6) || (m_pluses > 0 && gap < GuardSeconds)))
        ++m_pluses;
    else
        m_pluses = 0;
    m_lastHostByte = now;
    // Every online byte is counted; plusGuardEnds compares this count with its mark to see whether
    // anything followed the pluses.
    ++m_hostBytes;
    if (m_pluses == 3) {
        m_pluses = 0;
        const quint64 mark = m_hostBytes;
        // The escape takes effect only after another guard second of silence. A byte arriving in
        // that time changes m_hostBytes, and the escape is cancelled.
        m_sim.post(GuardSeconds, [this, mark] { plusGuardEnds(mark); });
    }
    // The pluses are also passed on as data; escaping does not remove them from the call.
    throughCall(QByteArray(1, c), true);
}

void ModemFarSide::plusGuardEnds(quint64 mark)
{
    // The call may have ended, or the escape been overtaken, during the guard time.
    if (m_hostBytes != mark || m_state != State::Online)
        return;
    m_state = State::OnlineCommand;
    m_sim.record(QStringLiteral("modem"), QStringLiteral("\"+++\" escape: command mode, call held"));
    reply(QStringLiteral("OK"));
}

void ModemFarSide::throughCall(const QByteArray &bytes, bool toVehicle)
{
    // Each direction is a queue drained in order: timers of nearly the same moment may fire in
    // any order, bytes through a call may not.
    const double now = m_sim.clock();
    double &busy = toVehicle ? m_toVehicleBusy : m_toHostBusy;
    // Bytes start when the direction's line is free, or now if later: at now 5.0 with busy at
    // 5.002, one byte at 28800 is due at about 5.002347.
    busy = std::max(now, busy) + callTime(bytes.size());
    auto &queue = toVehicle ? m_toVehicle : m_toHost;
    queue.push_back({busy, m_callId, bytes});
    // Each chunk schedules its own drain; an early drain takes everything already due.
    m_sim.post(busy - now, [this, toVehicle] { drainCall(toVehicle); });
}

void ModemFarSide::drainCall(bool toVehicle)
{
    auto &queue = toVehicle ? m_toVehicle : m_toHost;
    const double now = m_sim.clock();
    // A timer may fire a little early: what is due within a millisecond goes now.
    while (!queue.empty() && queue.front().due <= now + 0.001) {
        const InCall item = queue.front();
        queue.pop_front();
        // Items from an ended call are dropped unread.
        if (item.call != m_callId)
            continue;
        if (toVehicle) {
            for (char c : item.bytes)
                if (item.call == m_callId)
                    moduleByte(c);
        } else if (m_state == State::Online) {
            m_sim.toHost(item.bytes);
        }
    }
    // The next drain is at least 1 ms ahead, so an item that is slightly late cannot reschedule at
    // zero delay over and over.
    if (!queue.empty())
        m_sim.post(std::max(0.001, queue.front().due - now), [this, toVehicle] { drainCall(toVehicle); });
}

// ---------------------------------------------------------------- the vehicle's module

void ModemFarSide::moduleByte(char c)
{
    // After a command, CRs are swallowed until an LF; any other byte ends the swallowing and is
    // handled normally.
    if (m_swallowCrLf) {
        if (c == '\r')
            return;
        if (c == '\n') {
            m_swallowCrLf = false;
            return;
        }
        m_swallowCrLf = false;
    }
    if (m_escape) {
        m_escape = false;
        // Backslash followed by any other byte is a module command; a doubled backslash is one
        // 0x5C of data.
        if (c != '\\') {
            m_swallowCrLf = true;
            moduleCommand(c);
            return;
        }
        if (m_passthrough)
            m_sim.event(QStringLiteral("module: \"\\\\\" is data 0x5c"));
    } else if (c == '\\') {
        m_escape = true;
        return;
    }
    // Outside passthrough every data byte, including an escaped 0x5C, is only recorded.
    if (!m_passthrough) {
        m_sim.record(QStringLiteral("module"),
                     QStringLiteral("ignored outside passthrough: %1").arg(shown(QByteArray(1, c))));
        return;
    }
    ++m_dataBytes;
    // On a speed mismatch the byte still counts as data but never reaches the bus.
    if (m_moduleBaud != m_sim.networkBaud()) {
        m_sim.violation(QStringLiteral("1 byte lost: the module sends at %1 baud, the network runs at %2")
                            .arg(m_moduleBaud)
                            .arg(m_sim.networkBaud()));
    } else {
        m_sim.toBus(std::uint8_t(c));
    }
    // Lost bytes count too. With dropAfterBytes 100, the 100th data byte drops the carrier. In
    // online command mode there is no drop, but the next byte once back Online triggers it,
    // because the test is >=.
    if (m_spec.dropAfterBytes >= 0 && m_dataBytes >= m_spec.dropAfterBytes && m_state == State::Online)
        carrierLost(QStringLiteral("the carrier dropped after %1 data bytes").arg(m_dataBytes));
}

void ModemFarSide::moduleCommand(char command)
{
    const QString name = QStringLiteral("\\") + QChar(std::uint8_t(command));
    // With no module, no command is answered and passthrough can never be set.
    if (m_spec.module == ModemModuleMode::Absent) {
        m_sim.record(QStringLiteral("module"), QStringLiteral("%1: no module answers").arg(name));
        return;
    }
    switch (command) {
    case 'v':
        m_sim.record(QStringLiteral("module"), name + QStringLiteral(" version"));
        if (m_spec.module != ModemModuleMode::SilentToVersion)
            moduleReply(m_spec.moduleVersion.toLatin1() + "\r\n");
        return;
    case 'p':
        m_sim.record(QStringLiteral("module"), name + QStringLiteral(" passthrough"));
        // A refusing module answers NAK and stays out of passthrough, so its data is ignored.
        if (m_spec.module == ModemModuleMode::RefusesPassthrough) {
            moduleReply("NAK\r\n");
            return;
        }
        m_passthrough = true;
        moduleReply("ACK\r\n");
        return;
    case 'h':
        m_sim.record(QStringLiteral("module"), name + QStringLiteral(" hang up"));
        carrierLost(QStringLiteral("the module hung up"));
        return;
    case '1':
    case '3':
    case '4':
        // Speed codes are 1 → 9600, 3 → 57600 and 4 → 115200; other digits fall to unknown. The
        // ACK travels back through the call like any other reply.
        m_moduleBaud = command == '1' ? 9600 : command == '3' ? 57600 : 115200;
        m_sim.record(QStringLiteral("module"), QStringLiteral("%1 network speed %2").arg(name).arg(m_moduleBaud));
        moduleReply("ACK\r\n");
        return;
    default:
        m_sim.record(QStringLiteral("module"), QStringLiteral("%1: unknown command").arg(shown(name.toLatin1())));
        return;
    }
}

void ModemFarSide::moduleReply(const QByteArray &text)
{
    // Module replies take line time and reach the host only if the call is still Online when they
    // are due.
    throughCall(text, false);
}

void ModemFarSide::fromNetwork(const QByteArray &bytes)
{
    // Without an online call in passthrough, the network's bytes are dropped.
    if (m_state != State::Online || !m_passthrough) {
        m_sim.event(QStringLiteral("network reply not passed on: no call in passthrough"));
        return;
    }
    // A speed mismatch loses the whole chunk, not just one byte.
    if (m_moduleBaud != m_sim.networkBaud()) {
        m_sim.violation(
            QStringLiteral("%1 byte(s) from the network lost: the module runs at %2 baud, the network at %3")
                .arg(bytes.size())
                .arg(m_moduleBaud)
                .arg(m_sim.networkBaud()));
        return;
    }
    // 0x5C is doubled so the program can tell data from module escapes: 41 5C goes out as 41 5C
    // 5C.
    QByteArray out;
    for (char c : bytes) {
        out.append(c);
        if (c == '\\')
            out.append(c);
    }
    throughCall(out, false);
}

} // namespace orbix::sim
