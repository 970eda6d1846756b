// Fuzzes the reading of the Remote Server's stream: the input is cut into arrivals (each led by
// its length byte) and fed to a frame reader. Every frame it yields carries at most 32,767 bytes,
// writes back to bytes that read as the same frame, and can be read anywhere without leaving its
// data; the reader never holds a whole frame or more.
#include "remote/CPipeFrame.h"

#include <cstdint>
#include <cstdlib>

using namespace orbix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pipe::FrameReader reader;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(size - i - 1, std::size_t(data[i]) * 16 + 1);
        const QByteArray arrival(reinterpret_cast<const char *>(data + i + 1), qsizetype(n));
        i += n + 1;
        const pipe::FrameReader::Result got = reader.feed(arrival);
        if (reader.held() >= pipe::kHeaderBytes + pipe::kMaxData)
            std::abort();
        for (const CPipeFrame &frame : got.frames) {
            if (frame.frameSize() > pipe::kMaxData)
                std::abort();
            const std::optional<QByteArray> again = pipe::EncodeFrame(frame.frameType(), frame.frameData());
            if (!again)
                std::abort();
            pipe::FrameReader fresh;
            const pipe::FrameReader::Result back = fresh.feed(*again);
            if (back.badValue || back.frames.size() != 1 || back.frames[0].frameType() != frame.frameType() ||
                back.frames[0].frameData() != frame.frameData() || fresh.held() != 0)
                std::abort();
            CPipeFrame f = frame;
            for (int at = -2; at < frame.frameSize() + 3; ++at) {
                (void)f.GetDataByte(at);
                (void)f.GetDataInteger(at);
                (void)f.GetDataLong(at);
                if (f.GetDataString(at, at).size() > frame.frameSize())
                    std::abort();
            }
        }
    }
    return 0;
}
