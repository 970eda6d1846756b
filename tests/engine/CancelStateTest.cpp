// The one cancel of a run: what Esc, the cancel command, committing and aborting do in each
// state, and the flag that ends the run's waits.
#include "engine/CancelState.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "support/Recorders.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orbix;

namespace {

// One step of a case; the loop in the test turns each into one call on CancelState, passing Note
// as the text for CancelNoted and Abort.
enum class Do { Begin, Escape, Cancel, CancelNoted, Commit, Abort, End };

struct CancelCase {
    const char *name;
    std::vector<Do> steps;
    int state;                   // afterwards
    bool waitsEnd;               // the message layer's flag is raised
    QStringList messages = {};   // in the message list
    QStringList log = {};        // in the log
    // Stays false in cases with no Cancel step, since took starts false and only Cancel and
    // CancelNoted assign it.
    bool lastCancelTook = false; // what the last Cancel returned
};

// Lets gtest print a case as its name alone instead of dumping the struct's bytes.
void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

// The line a plain cancel adds to the sink's messages when it lands during a run; a cancel given a
// text logs that text instead and adds no message.
const QString CancelledLine = QStringLiteral("** Download cancelled by user **");
const QString Note = QStringLiteral("Note: A question could not be asked.");

// Cases to note: a cancel before begin still raises the message layer's flag once begin hands it
// over, but tells the sink nothing; one after end moves the state yet never reaches the layer;
// committing blocks Esc and Cancel but not Abort, which ends the waits and logs its text while the
// state stays Committed.
const CancelCase cancelCases[] = {
    {.name = "EscOnceArms", .steps = {Do::Begin, Do::Escape}, .state = CancelState::Armed, .waitsEnd = false},
    {.name = "EscTwiceCancels",
     .steps = {Do::Begin, Do::Escape, Do::Escape},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .messages = {CancelledLine}},
    {.name = "EscAfterACancelChangesNothing",
     .steps = {Do::Begin, Do::Cancel, Do::Escape, Do::Escape, Do::Escape},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .messages = {CancelledLine},
     .lastCancelTook = true},
    {.name = "TheCommandCancelsAtOnce",
     .steps = {Do::Begin, Do::Cancel},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .messages = {CancelledLine},
     .lastCancelTook = true},
    {.name = "ANotedCancelLogsTheNoteInsteadOfTheLine",
     .steps = {Do::Begin, Do::CancelNoted},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .log = {Note},
     .lastCancelTook = true},
    {.name = "CommittedRefusesEscAndCancel",
     .steps = {Do::Begin, Do::Commit, Do::Escape, Do::Escape, Do::Cancel},
     .state = CancelState::Committed,
     .waitsEnd = false},
    {.name = "AbortEndsTheWaitsEvenWhenCommitted",
     .steps = {Do::Begin, Do::Commit, Do::Abort},
     .state = CancelState::Committed,
     .waitsEnd = true,
     .log = {Note}},
    {.name = "ACancelBeforeTheRunBeganStands",
     .steps = {Do::Cancel, Do::Begin},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .lastCancelTook = true},
    {.name = "CommittingAfterACancelKeepsTheCancel",
     .steps = {Do::Begin, Do::Cancel, Do::Commit},
     .state = CancelState::Cancelled,
     .waitsEnd = true,
     .messages = {CancelledLine},
     .lastCancelTook = true},
    {.name = "EscOutsideARunDisarms",
     .steps = {Do::Begin, Do::Escape, Do::End, Do::Escape},
     .state = CancelState::Idle,
     .waitsEnd = false},
    {.name = "ANewRunStartsAfresh",
     .steps = {Do::Begin, Do::Commit, Do::End, Do::Begin},
     .state = CancelState::Idle,
     .waitsEnd = false},
    {.name = "AfterTheRunNothingReachesItsLayer",
     .steps = {Do::Begin, Do::End, Do::Cancel},
     .state = CancelState::Cancelled,
     .waitsEnd = false,
     .lastCancelTook = true},
};

class CancelStateTable : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelStateTable, DecidesWhatEachRequestMeans)
{
    const CancelCase &c = GetParam();
    VirtualHost host;
    // The comms gets its own VirtualHost; its Cancelled() flag is what waitsEnd is checked
    // against.
    ORBXComms comms(host, nullptr);
    test::RecordingSink sink;
    // A fresh CancelState for each case, so nothing carries over between cases; after a begin it
    // reads Idle again, as ANewRunStartsAfresh shows.
    CancelState cancel;
    bool took = false;
    for (Do step : c.steps) {
        switch (step) {
        case Do::Begin: cancel.begin(&comms, &sink); break;
        case Do::Escape: cancel.escape(); break;
        case Do::Cancel: took = cancel.cancel(); break;
        case Do::CancelNoted: took = cancel.cancel(Note); break;
        case Do::Commit: cancel.commit(); break;
        case Do::Abort: cancel.abort(Note); break;
        case Do::End: cancel.end(); break;
        }
    }
    // All five checks run after the last step, so a case shows only where the steps end, not each
    // step on the way.
    EXPECT_EQ(cancel.value(), c.state);
    EXPECT_EQ(comms.Cancelled(), c.waitsEnd);
    EXPECT_EQ(sink.messages, c.messages);
    EXPECT_EQ(sink.log, c.log);
    EXPECT_EQ(took, c.lastCancelTook);
}

INSTANTIATE_TEST_SUITE_P(Requests, CancelStateTable, ::testing::ValuesIn(cancelCases), test::CaseName());

} // namespace
