// Any bytes as "DL File Resources.res": a file that parses must survive being written back, and
// what is kept of a damaged one must agree with it and stay within the node type codes.
#include "files/StoreFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace orbix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const StoreFileRead read = ReadStoreFile(bytes);
    for (std::size_t n : {read.data.files.size(), read.data.names.size(), read.data.flags.size()}) {
        if (n > 254)
            std::abort(); // node type codes end at 253
    }
    const std::optional<StoreFileData> parsed = ParseStoreFile(bytes);
    if (parsed.has_value() != read.whole)
        std::abort();
    if (!parsed)
        return 0;
    IsUnreadableStoreBanner(parsed->banner);
    const std::optional<QByteArray> written = SerializeStoreFile(*parsed);
    if (!written)
        return 0; // contents that do not fit the format are refused, not written
    const std::optional<StoreFileData> again = ParseStoreFile(*written);
    if (!again || again->banner != parsed->banner || again->files.size() != parsed->files.size() ||
        again->names != parsed->names || again->flags.size() != parsed->flags.size())
        std::abort();
    for (std::size_t i = 0; i < parsed->files.size(); ++i) {
        if (again->files[i].folder != parsed->files[i].folder || again->files[i].fileName != parsed->files[i].fileName)
            std::abort();
    }
    return 0;
}
