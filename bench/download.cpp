// How close a download comes to the wire: a 64 KiB Design sent to a Lumen III waiting in its
// bootloader, through the program's own serial path (QtSerialDevice, CTransCOMPort, ORBXComms
// under the Qt event loop, QtHost) to orbix-sim on a pseudo-terminal with the line rate
// emulated, at 57,600 and 115,200 baud, with the simulator reacting at once and with an
// adapter latency of 1 ms.
//
// The frame transfer (CDownload::DownloadNode, to the final 108) is measured against what the
// simulator counted on the line during it:
//   elapsed / wire           wire = every byte both ways x 10 / baud
//   elapsed / (wire + turns x latency)   with latency: each turn of direction waits once
//   CPU / elapsed            this process's CPU time (the simulator is another process)
// Preparing the download (baud negotiation, region configuration) is timed too, for reference:
// its fixed listening periods (a second answer to the mount, say) are the protocol's.
//
//   bench-download [--sim PATH] [--runs N] [--baud 57600|115200] [--latency MS]
//                  [--transcript FILE]   (the simulator's, to see where the time goes)
#include "MkFile.h"
#include "engine/DownloadSteps.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "platform/PreciseTimer.h"
#include "platform/QtHost.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "support/CpuTime.h"
#include "support/PtyDownload.h"
#include "support/PtySim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace orbix;
using test::OwnCpuSeconds;

namespace {

// Nobody is asked anything in this download; a box would mean it went wrong.
class NoPrompts : public IUserPrompts {
public:
    PromptAnswer messageBox(const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(request.text));
        return defaultAnswer(request);
    }
    std::optional<QString> inputBox(const InputBoxRequest &) override { return std::nullopt; }
};

// Keeps the last message, to say what went wrong.
class LastLine : public NullReportSink {
public:
    void addMessage(const QString &text) override { last = text; }
    QString last;
};

struct Line {
    std::map<int, qint64> from, to;
    qint64 turnarounds = 0;
};

Line lineOf(const QJsonObject &summary)
{
    Line l;
    const QJsonObject line = summary["line"].toObject();
    for (auto [key, out] : {std::pair{"fromProgram", &l.from}, std::pair{"toProgram", &l.to}}) {
        const QJsonObject counts = line[QLatin1String(key)].toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            (*out)[it.key().toInt()] = it.value().toInteger();
    }
    l.turnarounds = line["turnarounds"].toInteger();
    return l;
}

// Seconds on the wire of the bytes counted in `after` but not yet in `before`.
double wireBetween(const Line &before, const Line &after, qint64 *bytes)
{
    double seconds = 0.0;
    *bytes = 0;
    for (auto [b, a] : {std::pair{&before.from, &after.from}, std::pair{&before.to, &after.to}})
        for (const auto &[baud, count] : *a) {
            const qint64 n = count - (b->count(baud) ? b->at(baud) : 0);
            *bytes += n;
            seconds += double(n) * 10.0 / double(baud);
        }
    return seconds;
}

// Asks the simulator for its summary and waits for it.
std::optional<QJsonObject> snapshot(const QProcess &sim, const QString &path)
{
    QFile::remove(path);
    ::kill(pid_t(sim.processId()), SIGUSR1);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path)) {
        if (waited.elapsed() > 5000)
            return std::nullopt;
        QThread::msleep(2);
    }
    return test::ReadJsonObject(path);
}

bool run(const QString &simPath, const QString &folder, const QString &design, int baudCode, int latencyMs,
         const QString &transcript)
{
    const QString scenarioPath = folder + QStringLiteral("/scenario.json");
    const QString summaryPath = folder + QStringLiteral("/summary.json");
    {
        QFile f(scenarioPath);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(R"({"name": "bench", "replyDelay": 0, "transceiver": {"mode": "absent"},
                    "nodes": [{"number": 5, "type": 7, "live": false, "quillonVersion": "3.2",
                               "protocolRevision": 3, "finalBusySeconds": 0}]})");
    }
    test::PtySim sim;
    QStringList simArgs{QStringLiteral("--scenario"), scenarioPath,
                        QStringLiteral("--summary"),  summaryPath,
                        QStringLiteral("--latency"),  QString::number(latencyMs)};
    if (!transcript.isEmpty())
        simArgs << QStringLiteral("--transcript") << transcript;
    if (!sim.start(simPath, simArgs)) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return false;
    }

    LastLine sink;
    NoPrompts prompts;
    const ParseResult parsed = ParseFile(design, sink);
    PhaseTable phases;
    AddFileToPhases(phases, {design, 7, false, 0}, sink, nullptr);

    QtHost host;
    bool ok = false;
    {
        test::PtyComms line(host, 1, sim.device());
        ORBXComms &comms = line.comms;

        NetworkStatus status;
        status.InvalidNodeFound = true;
        test::PtySession download(parsed.info, phases, folder, baudCode, comms, prompts, sink);
        download.session.setTargetNode(5);

        QElapsedTimer wall;
        wall.start();
        const bool prepared = PrepareForDownload(download.session, status) == Preparation::Ready;
        const double prepareSeconds = double(wall.nsecsElapsed()) / 1e9;
        const std::optional<QJsonObject> before = snapshot(sim.process(), summaryPath);
        if (!prepared || !before) {
            std::fprintf(stderr, "preparation failed: %s\n", qPrintable(sink.last));
        } else {
            // The program's own share of each turn: from a reply taken into the inbox to the
            // next byte handed to the driver (its wake-up by the system comes before that).
            double lastReply = -1.0;
            std::vector<double> reactions;
            const auto taken =
                QObject::connect(&comms, &ORBXComms::NetEventRX, [&] { lastReply = PreciseTimer::now(); });
            const auto sent = QObject::connect(comms.LocalPortTransceiver(), &ITransceiver::DataSent, [&] {
                if (lastReply >= 0.0)
                    reactions.push_back(PreciseTimer::now() - lastReply);
                lastReply = -1.0;
            });
            const double cpu0 = OwnCpuSeconds();
            wall.restart();
            TransferOutcome outcome = TransferOutcome::Cancelled;
            try {
                outcome = test::TransferAfterPreparation(download.session, status);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "transfer failed: %s\n", e.what());
            }
            const double elapsed = double(wall.nsecsElapsed()) / 1e9;
            const double cpu = OwnCpuSeconds() - cpu0;
            QObject::disconnect(taken);
            QObject::disconnect(sent);
            const std::optional<QJsonObject> after = snapshot(sim.process(), summaryPath);
            if (outcome == TransferOutcome::Completed && after) {
                const Line a = lineOf(*before), b = lineOf(*after);
                qint64 bytes = 0;
                const double wire = wireBetween(a, b, &bytes);
                const qint64 turns = b.turnarounds - a.turnarounds;
                std::printf("%6d baud, latency %d ms: transfer %.3f s for %lld bytes (wire %.3f s, %lld turns)"
                            " | elapsed/wire %.3f",
                            baudRateOfOption(baudCode), latencyMs, elapsed, static_cast<long long>(bytes), wire,
                            static_cast<long long>(turns), elapsed / wire);
                if (latencyMs > 0)
                    std::printf(" | elapsed/(wire+turns x latency) %.3f",
                                elapsed / (wire + double(turns) * latencyMs / 1000.0));
                std::printf(" | CPU %.3f s = %.1f %% of elapsed | preparation %.2f s\n", cpu, 100.0 * cpu / elapsed,
                            prepareSeconds);
                if (!reactions.empty()) {
                    std::sort(reactions.begin(), reactions.end());
                    double sum = 0.0;
                    for (double r : reactions)
                        sum += r;
                    std::printf(
                        "        program's own time per turn (reply taken -> next byte sent): %zu turns, median "
                        "%.0f us, 90th percentile %.0f us, total %.3f s = %.1f %% of elapsed\n",
                        reactions.size(), reactions[reactions.size() / 2] * 1e6,
                        reactions[reactions.size() * 9 / 10] * 1e6, sum, 100.0 * sum / elapsed);
                }
                std::fflush(stdout);
                ok = true;
            } else {
                std::fprintf(stderr, "transfer did not complete: %s\n", qPrintable(sink.last));
            }
        }
        comms.ClosePort();
    }
    sim.stop();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString simPath = QStringLiteral(ORBIX_SIM);
    int runs = 1;
    std::vector<int> codes{2, 3};
    std::vector<int> latencies{0, 1};
    QString transcript;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim"))
            simPath = args[++i];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--baud"))
            codes = {args[++i].toInt() == 57600 ? 2 : 3};
        else if (args[i] == QLatin1String("--latency"))
            latencies = {args[++i].toInt()};
        else if (args[i] == QLatin1String("--transcript"))
            transcript = args[++i];
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    mkfile::Spec spec;
    spec.kind = mkfile::Kind::Design;
    spec.nodeNumber = 5;
    spec.nodeType = 7;
    spec.regions = {mkfile::Region::inPhase(3, 0, 65536)};
    const QString design = dir.filePath(QStringLiteral("Bench_Node 5.bin"));
    QString error;
    if (!mkfile::Write(design, spec, &error)) {
        std::fprintf(stderr, "cannot write the Design: %s\n", qPrintable(error));
        return 1;
    }

    bool ok = true;
    for (int r = 0; r < runs; ++r)
        for (const int code : codes)
            for (const int latency : latencies)
                ok = run(simPath, dir.path(), design, code, latency, transcript) && ok;
    return ok ? 0 : 1;
}
