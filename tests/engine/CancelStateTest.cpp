#include "engine/CancelState.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

using namespace orbix;

TEST(CancelState, EscapeTwiceCancels)
{
    VirtualHost host;
    ORBXComms comms(host, nullptr);
    test::RecordingSink sink;
    CancelState cancel;

    struct Step {
        bool running;
        int before, after;
        bool cancelsNow;
    };
    const Step steps[] = {
        // Once cancelled, Esc changes nothing until the download ends.
        {false, 1, 0, false}, {true, 0, 1, false}, {true, 3, 3, false}, {true, 2, 2, false}, {true, 1, 2, true},
    };
    for (const auto &s : steps) {
        cancel.set(s.before);
        sink.messages.clear();
        const bool wasCancelled = comms.Cancelled();
        cancel.Escape(s.running, &comms, &sink);
        EXPECT_EQ(cancel.value(), s.after) << s.before;
        EXPECT_EQ(comms.Cancelled() && !wasCancelled, s.cancelsNow) << s.before;
        EXPECT_EQ(sink.messages, s.cancelsNow ? QStringList{"** Download cancelled by user **"} : QStringList{});
    }
}
