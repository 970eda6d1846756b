/*
 * Reads a Node OS file into OSFileFacts, choosing the current or the early layout by the data's
 * format mark. ReadOSFile loads the whole file, up to MaxFileBytes, and turns a load failure into
 * a status. ReadOSFileData then hands the bytes to ReadCurrent or ReadEarly, and each of these
 * fills facts as far as it gets before it stops. When a valid file does not state its node type,
 * the type comes from the OS prefix in its file name.
 */
#include "files/OSFileReader.h"

#include "files/ByteReader.h"
#include "files/FileAccess.h"
#include "files/FileLayout.h"
#include "files/NodeTypes.h"

#include <QFileInfo>

namespace orbix {

namespace {

// Bytes the node record must hold: type, minor, major and three compiler bytes at the start, and
// the beta at offset 16.
constexpr qint64 OSRecordSize = 17;

OSFileFacts::Status ReadCurrent(const QByteArray &data, OSFileFacts &facts)
{
    const std::optional<CurrentLayout> layout = ReadCurrentLayout(data);
    if (!layout || layout->signature != "oxRS-c")
        return OSFileFacts::NotValid;
    ByteReader r(data);
    const qint64 at = layout->nodeRecordOffset();
    if (!r.contains(at, OSRecordSize))
        return OSFileFacts::NotValid;
    const int type = r.u8(at);
    // Both 254 and 255 mean "not stated" and become 254, so ReadOSFileData falls back to the file
    // name.
    facts.nodeType = type == 254 || type == 255 ? 254 : type;
    facts.minor = r.u8(at + 1);
    facts.major = r.u8(at + 2);
    for (int i = 0; i < 3; ++i)
        facts.minCompiler[i] = r.u8(at + 3 + i);
    facts.beta = r.u8(at + 16);
    facts.currentFormat = true;
    // The first region that breaks the rule decides the status. A placement type above 1 gives
    // UnsupportedPlacement. A type 0 region outside phase 1, or a type 1 region not at location 0,
    // gives NotValid. Facts already filled stay set either way.
    for (const RegionDescriptor &d : layout->descriptors) {
        if (d.placementType > 1)
            return OSFileFacts::UnsupportedPlacement;
        const bool fits = d.placementType == 0 ? d.phase() == 1 : d.location == 0;
        if (!fits)
            return OSFileFacts::NotValid;
    }
    return OSFileFacts::Ok;
}

OSFileFacts::Status ReadEarly(const QString &path, const QByteArray &data, OSFileFacts &facts)
{
    // Only a ".bin" path, in any case, of an early-file size qualifies. The path is passed in
    // separately because ReadOSFileData may get bytes that were read elsewhere.
    if (!path.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive) || !IsEarlyFileSize(data.size()))
        return OSFileFacts::NotValid;
    ByteReader r(data);
    const qint64 at = layout::EarlyOSSignatureOffset;
    if (r.u8(at) != 180 || r.u8(at + 2) != 250)
        return OSFileFacts::NotValid;
    const int type = r.u8(at + 6);
    // A stored 0 or 255 means "not stated", and a stored 236 reads as code 0.
    facts.nodeType = type == 0 || type == 255 ? 254 : type == 236 ? 0 : type;
    facts.major = r.u8(at + 4);
    facts.minor = r.u8(at + 5);
    facts.beta = r.u8(at + 9);
    facts.currentFormat = false;
    // The fields are filled before r.ok() is consulted, so a NotValid result may still carry them.
    return r.ok() ? OSFileFacts::Ok : OSFileFacts::NotValid;
}

} // namespace

int NodeTypeFromOSFileName(const QString &fileName)
{
    const QString lower = fileName.toLower();
    // Codes are tried from 0 up and the first substring hit wins. "ox7030x2_a.bin" contains
    // "ox7030" and so gives 10, not 17. Likewise an "oxlu" name gives 1, never 4.
    for (int code = 0; code <= BuiltInUpperNodeType; ++code) {
        const QString prefix = OSFilePrefix(code, false).toLower();
        if (!prefix.isEmpty() && lower.contains(prefix))
            return code;
    }
    return 254;
}

OSFileFacts ReadOSFile(const QString &path)
{
    OSFileFacts facts;
    const FileBytes file = ReadWholeFile(path, MaxFileBytes);
    // Both denial kinds become AccessDenied; every status other than Ok and ReadFailed counts as
    // NotValid.
    switch (file.status) {
    case FileBytes::Ok: break;
    case FileBytes::PermissionDenied:
    case FileBytes::AccessDenied: facts.status = OSFileFacts::AccessDenied; return facts;
    case FileBytes::ReadFailed: facts.status = OSFileFacts::ReadError; return facts;
    default: facts.status = OSFileFacts::NotValid; return facts;
    }
    return ReadOSFileData(path, file.data);
}

OSFileFacts ReadOSFileData(const QString &path, const QByteArray &data)
{
    OSFileFacts facts;
    if (ReadFormatMark(data) == CurrentFormatMark)
        facts.status = ReadCurrent(data, facts);
    else
        facts.status = ReadEarly(path, data, facts);
    // The name fallback applies only to a valid file; failed reads keep 254.
    if (facts.status == OSFileFacts::Ok && facts.nodeType == 254)
        facts.nodeType = NodeTypeFromOSFileName(QFileInfo(path).fileName());
    return facts;
}

} // namespace orbix
