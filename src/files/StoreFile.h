#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace orbix {

// The contents of "DL File Resources.res": a version banner, then three sections over node type
// codes 0..U (entry folder and file name, node type name, the two per-type flags). Texts are
// single-byte; an empty text means "keep the built-in value".
struct StoreFileData {
    QString banner;
    struct Files {
        QString folder;
        QString fileName;
    };
    std::vector<Files> files;   // codes 0..U1
    std::vector<QString> names; // codes 0..U2
    struct Flags {
        bool ownNodeOS = true;
        bool second = false;
    };
    std::vector<Flags> flags; // codes 0..U3
};

// What could be read of a store file. A section is kept only when it was read whole; a section
// that was not is left empty. Sections are found by the positions in the heads before them, so
// a damaged section does not take the ones after it along unless it hides where they begin.
struct StoreFileRead {
    StoreFileData data;
    bool whole = false; // the banner and all three sections were read, and nothing follows them
};
StoreFileRead ReadStoreFile(const QByteArray &bytes);

// Nothing when the bytes are not a whole, consistent store file. Upper codes beyond 253 are
// refused: node type codes are 8-bit and 254 and 255 are not types.
std::optional<StoreFileData> ParseStoreFile(const QByteArray &bytes);

// Nothing when the contents do not fit the format (a text or the file too long for its
// 16-bit lengths and positions).
std::optional<QByteArray> SerializeStoreFile(const StoreFileData &data);

// A banner of a 6.0.0 beta build with beta letter A to G: that build wrote a layout we cannot read.
bool IsUnreadableStoreBanner(const QString &banner);

} // namespace orbix
