// Any bytes as a Node OS file, under an early-format name and a current-format name.
#include "files/OSFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace orbix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ReadOSFileData(QStringLiteral("/fuzz/ox7231.bin"), bytes);
    ReadOSFileData(QStringLiteral("/fuzz/unknown.dat"), bytes);
    return 0;
}
