#pragma once

// Replays a fixed program-side input into the simulator on a virtual clock and writes down all it
// sends back: the bytes with their times, and its transcript. Uses only the simulator's own
// interface, so the same replay runs against any build of it.

#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orbix::test::replay {

// One thing the program did at a virtual time (seconds since the line was made): sent bytes, or
// set its port to another speed (baud above 0).
struct InputEvent {
    double time = 0;
    int baud = 0;
    QByteArray bytes;
};

struct Input {
    std::vector<InputEvent> events;
    double end = 0; // the replay listens until this time
};

// One line per event: "T bytes HEX", "T baud N", and a last "T end".
inline QByteArray formatInput(const Input &input)
{
    QByteArray text;
    for (const InputEvent &e : input.events) {
        text += QByteArray::number(e.time, 'f', 9);
        if (e.baud > 0)
            text += " baud " + QByteArray::number(e.baud);
        else
            text += " bytes " + e.bytes.toHex();
        text += '\n';
    }
    text += QByteArray::number(input.end, 'f', 9) + " end\n";
    return text;
}

// Reads formatInput's text; nothing when a line is not one of its forms.
inline std::optional<Input> parseInput(const QByteArray &text)
{
    Input input;
    bool ended = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        bool ok = false;
        const double time = words.value(0).toDouble(&ok);
        if (!ok || ended)
            return std::nullopt;
        if (words.size() == 2 && words[1] == "end") {
            input.end = time;
            ended = true;
        } else if (words.size() == 3 && words[1] == "baud") {
            InputEvent e{time, words[2].toInt(&ok), {}};
            if (!ok || e.baud <= 0)
                return std::nullopt;
            input.events.push_back(e);
        } else if (words.size() == 3 && words[1] == "bytes") {
            const QByteArray bytes = QByteArray::fromHex(words[2]);
            if (bytes.isEmpty() || bytes.toHex() != words[2].toLower())
                return std::nullopt;
            input.events.push_back({time, 0, bytes});
        } else {
            return std::nullopt;
        }
    }
    if (!ended)
        return std::nullopt;
    return input;
}

// The program's end of the line during a replay: keeps what arrives, at the speed the input set.
class RecordingLink : public sim::ISimLink {
public:
    explicit RecordingLink(VirtualHost &host) : m_host(host) {}
    void sendToHost(const QByteArray &bytes) override
    {
        lines << QStringLiteral("%1 out %2").arg(m_host.elapsed(), 0, 'f', 6).arg(QString::fromLatin1(bytes.toHex()));
    }
    int hostBaud() const override { return baud; }

    int baud = 9600;
    QStringList lines;

private:
    VirtualHost &m_host;
};

// Everything the simulator of that scenario sent back for the input, one line per event, in
// order: "T out HEX" for bytes to the program, "T transcript LINE" for its transcript.
inline QString replayInput(const sim::Scenario &scenario, const Input &input)
{
    VirtualHost host;
    RecordingLink link(host);
    sim::Simulator simulator(host, scenario);
    simulator.setLink(&link);
    simulator.setTranscript([&](const QString &line) {
        link.lines << QStringLiteral("%1 transcript %2").arg(host.elapsed(), 0, 'f', 6).arg(line);
    });
    for (const InputEvent &e : input.events) {
        if (e.time > host.elapsed())
            host.advance(e.time - host.elapsed());
        if (e.baud > 0) {
            link.baud = e.baud;
            simulator.baudChanged(e.baud);
        } else {
            simulator.bytesFromHost(e.bytes);
        }
    }
    if (input.end > host.elapsed())
        host.advance(input.end - host.elapsed());
    return link.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

inline QByteArray digest(const QString &output)
{
    return QCryptographicHash::hash(output.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace orbix::test::replay
