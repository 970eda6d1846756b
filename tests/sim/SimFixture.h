#pragma once

#include "comms/NodeQueries.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

namespace orbix::test {

// The program's message layer on a virtual COM port with the simulator at the far end, and the
// first exchanges of a download.
class SimFixture : public SimulatedLine {
protected:
    // Ping and passthrough, as the download begins; returns the baud-rate code of the path.
    int passthrough()
    {
        EXPECT_TRUE(comms.TransceiverPing());
        return comms.TransceiverPassthroughInit();
    }

    // One bootloader command and the first reply that carries the Extended flag.
    OrbixMsg command(int cmd, int sub, int data, float timeout = 1.0f)
    {
        return comms.ExchangeMsg(BuildCommandMsg(cmd, sub, false, data), 0x40000, 0x3FFBFFFF, timeout);
    }
};

} // namespace orbix::test
