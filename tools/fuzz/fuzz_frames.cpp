// Fuzzes the receive path of the message layer: any byte stream, in frame or byte mode, with
// mode changes and inbox searches in between. Every message it yields must be a real one
// (bits 31-30 clear in frame mode, 0-255 in byte mode) that frames back to itself, and the
// inbox counts must stay inside the ring.
#include "comms/ORBXComms.h"
#include "comms/OrbixMessage.h"
#include "platform/VirtualHost.h"

#include <cstdint>
#include <cstdlib>

using namespace orbix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    VirtualHost host;
    ORBXComms comms(host, nullptr);
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        switch (op % 8) {
        case 0: // a run of received bytes
        case 1:
        case 2:
        case 3: {
            const std::size_t n = std::min<std::size_t>(size - i, (op >> 3) + 1);
            for (std::size_t k = 0; k < n; ++k)
                comms.SubmitByte(data[i + k]);
            i += n;
            break;
        }
        case 4: comms.ChangeByteMode((op >> 3) % 7); break;
        case 5: comms.SetRetainInbox(op & 0x80); break;
        case 6: {
            if (size - i < 8)
                return 0;
            std::int32_t reply = 0, mask = 0;
            for (int k = 0; k < 4; ++k) {
                reply |= std::int32_t(data[i + k]) << (8 * k);
                mask |= std::int32_t(data[i + 4 + k]) << (8 * k);
            }
            i += 8;
            const OrbixMsg m = comms.GetMsg(reply, mask);
            if (m == NoMsg)
                break;
            if (comms.BytesPerMsg() == 1 && m >= 0 && m <= 255)
                break; // a byte, or a frame completed before the switch
            if ((std::uint32_t(m) >> 30) != 0)
                std::abort();
            const auto frame = FrameBytes(m);
            if (MsgFromFrame(frame.data()) != m)
                std::abort();
            break;
        }
        default: comms.FlushInputBuffer(); break;
        }
        if (comms.PendingIn() < 0 || comms.PendingIn() >= ORBXComms::InboxSize)
            std::abort();
    }
    return 0;
}
