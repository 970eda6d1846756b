// Whole downloads through DownloadRun against the in-process simulator, for what decides how
// a download ends: what the steps returned rather than what they said, which errors the run
// itself writes into the log, and where the download's speed starts.
#include "MkFile.h"
#include "engine/DownloadRun.h"
#include "engine/DownloadSteps.h"
#include "platform/CommsError.h"
#include "support/FakeTransport.h"
#include "support/RunBench.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"
#include "transports/PortType.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace orbix;
using namespace orbix::test;

namespace {

const char *const AlreadyUpdatedWords =
    "Node indicates that it has already been updated with this file.  Cancelling Download.";

// The modem transport on a line of its own to the simulator, whose connect step may say a line
// into the download's message list first.
class SayingLineTransport : public SerialLineTransport {
public:
    SayingLineTransport(const TransportServices &services, QString line)
        : SerialLineTransport(TransportModem, services), m_line(std::move(line))
    {
    }
    ConnectResult connect(ORBXComms &comms, const ConnectRequest &request) override
    {
        if (!m_line.isEmpty())
            request.message(m_line);
        return SerialLineTransport::connect(comms, request);
    }

private:
    QString m_line;
};

class RunOutcome : public ::testing::Test, protected RunBench {
protected:
    // Downloads go through the modem transport, on a line of its own to this network.
    void simulateBehindModem(sim::Scenario scenario, const QString &connectLine = {})
    {
        simulator = std::make_unique<sim::Simulator>(host, std::move(scenario));
        makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
            auto d = std::make_unique<VirtualSerialDevice>(host);
            simulator->attach(*d);
            return d;
        };
        makeTransports = [connectLine](const TransportServices &services) {
            auto set = std::make_unique<TransportSet>(services);
            set->add(std::make_unique<SayingLineTransport>(services, connectLine));
            return set;
        };
    }
};

// ------------------------------------------------------------------ the node already had it

struct AlreadyUpdatedCase {
    const char *name;
    bool emptyDesign = false;                // else the sample Design for node 5
    const char *connectLine = nullptr;       // what the transport says while it connects
    std::vector<sim::FaultSpec> faults = {}; // what the network does wrong
    DownloadOutcome outcome = DownloadOutcome::Failed;
};

void PrintTo(const AlreadyUpdatedCase &c, std::ostream *os)
{
    *os << c.name;
}

const AlreadyUpdatedCase alreadyUpdatedCases[] = {
    {.name = "NothingToSend", .emptyDesign = true, .outcome = DownloadOutcome::AlreadyUpdated},
    // The same sentence in the list, said by another part while the download stops early for
    // another reason (the bootloader ignores every baud-rate request): a failure all the same.
    {.name = "SameWordsFromElsewhere",
     .connectLine = AlreadyUpdatedWords,
     .faults = {messageFault(909, sim::FaultAction::Drop, -1), messageFault(908, sim::FaultAction::Drop)},
     .outcome = DownloadOutcome::Failed},
};

class AlreadyUpdated : public RunOutcome, public ::testing::WithParamInterface<AlreadyUpdatedCase> {};

// "Already updated" is what preparing the download returned, not a reading of the message list.
TEST_P(AlreadyUpdated, IsWhatPreparingFoundNotWhatWasSaid)
{
    const AlreadyUpdatedCase &c = GetParam();
    if (c.emptyDesign)
        ASSERT_NO_FATAL_FAILURE(selectEmptyDesign());
    else
        select("Cab_Node 5.bin");
    sim::Scenario scenario = builtinWith("invalidated", sim::TransceiverMode::Absent);
    scenario.faults = c.faults;
    simulateBehindModem(scenario, c.connectLine ? QString::fromLatin1(c.connectLine) : QString());

    const DownloadResult r = download(5, PortModem);

    EXPECT_EQ(r.outcome, c.outcome) << list.lines().join('\n').toStdString();
    EXPECT_EQ(r.status.ErrorCode, 0);
    EXPECT_EQ(list.lines().count(QString::fromLatin1(AlreadyUpdatedWords)), 1) << list.lines().join('\n').toStdString();
    EXPECT_EQ(simulator->node(0).downloads, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, AlreadyUpdated, ::testing::ValuesIn(alreadyUpdatedCases), CaseName());

// ------------------------------------------------------------------ the run's own error line

struct RaisedCase {
    const char *name;
    // The transport's connect step raises this (nothing: the COM port, and the node refuses a
    // frame three times in the transfer).
    std::function<void()> raiseWhileConnecting = {};
    std::uint32_t errorNumber = 0;
    int errorCode = 0;                  // the record's
    const char *runLine = nullptr;      // the run's own line in the log; nullptr: none
    const char *transferLine = nullptr; // the transfer's own line in the log
};

void PrintTo(const RaisedCase &c, std::ostream *os)
{
    *os << c.name;
}

const RaisedCase raisedCases[] = {
    {.name = "ByTheConnectStep",
     .raiseWhileConnecting =
         [] { raiseCommsError(err::ModemNoCarrier, QStringLiteral("no carrier"), QStringLiteral("Test.Dial")); },
     .errorNumber = err::ModemNoCarrier,
     .errorCode = 0,
     .runLine = "!Error (0x80040183): \"no carrier\" in 'DownloadRun()'"},
    {.name = "OtherThanAPortErrorByTheConnectStep",
     .raiseWhileConnecting = [] { throw std::runtime_error("out of handles"); },
     .errorNumber = 0,
     .errorCode = -1,
     .runLine = "!Error: \"out of handles\" in 'DownloadRun()'"},
    // The transfer writes its own line with the frame's place; the run adds none.
    {.name = "InTheTransfer",
     .errorNumber = 0x80040306,
     .errorCode = 0,
     .runLine = nullptr,
     .transferLine = "!Error: An unhandled error has occured at region 3.1.3: The node refused the frame three "
                     "times (Error #0x80040306)"},
};

class RaisedError : public RunOutcome, public ::testing::WithParamInterface<RaisedCase> {};

// An error the steps did not catch themselves is written to the log by the run as an
// unexpected error, once; the transfer's errors carry their own line instead.
TEST_P(RaisedError, GetsTheRunsLineOnlyOutsideTheTransfer)
{
    const RaisedCase &c = GetParam();
    select("Cab_Node 5.bin");
    int portType = PortSerialTransceiver;
    if (c.raiseWhileConnecting) {
        simulate("invalidated");
        makeTransports = [raise = c.raiseWhileConnecting](const TransportServices &services) {
            auto set = std::make_unique<TransportSet>(services);
            auto t = std::make_unique<FakeTransport>(TransportModem);
            t->onConnect = [raise](ORBXComms &, const ConnectRequest &) -> ConnectResult {
                raise();
                return ConnectResult::opened();
            };
            set->add(std::move(t));
            return set;
        };
        portType = PortModem;
    } else {
        sim::Scenario s = builtin("invalidated");
        s.faults = {replyFault(150, sim::FaultAction::Nak, 3, 3)};
        simulate(s);
    }
    prompts.strict = false; // the explanation box is answered with its default

    const DownloadResult r = download(5, portType);

    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(r.errorNumber, c.errorNumber);
    EXPECT_EQ(r.status.ErrorCode, c.errorCode);
    const QStringList runLines = logLines().filter(QStringLiteral("in 'DownloadRun()'"));
    const QStringList expected =
        c.runLine ? QStringList{QStringLiteral("[14:03:07] ") + QString::fromUtf8(c.runLine)} : QStringList{};
    EXPECT_EQ(runLines, expected) << logLines().join('\n').toStdString();
    if (c.transferLine) {
        EXPECT_TRUE(logLines().contains(QStringLiteral("[14:03:07] ") + QString::fromUtf8(c.transferLine)))
            << logLines().join('\n').toStdString();
    }
    EXPECT_EQ(list.lines().last(), QStringLiteral("Done."));
}

INSTANTIATE_TEST_SUITE_P(Where, RaisedError, ::testing::ValuesIn(raisedCases), CaseName());

// ------------------------------------------------------------------ where the speed starts

// A modem runs at 57,600 when the setting asks for more: the download's speed starts from its
// working parameters, and the user's setting is left as it was.
TEST_F(RunOutcome, SpeedStartsFromTheWorkingParametersAndLeavesTheSettingAlone)
{
    select("Cab_Node 5.bin");
    simulateBehindModem(builtinWith("invalidated", sim::TransceiverMode::Absent));
    settings.baudRateOption = 3; // 115,200

    const DownloadResult r = download(5, PortModem);

    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << list.lines().join('\n').toStdString();
    EXPECT_EQ(r.working.baudRateOption, 2);
    EXPECT_EQ(r.baudCode, 2);
    EXPECT_TRUE(list.lines().contains(QStringLiteral("Attempting to switch baud rate to 57600...")))
        << list.lines().join('\n').toStdString();
    EXPECT_FALSE(list.lines().contains(QStringLiteral("Attempting to switch baud rate to 115200...")));
    EXPECT_EQ(settings.baudRateOption, 3);
}

} // namespace
