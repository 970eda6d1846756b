/*
 * Recognises a Design or bootloader file and fills a FileInfo from it. ParseFileData picks the
 * reader by the format mark: current-format files pass a resource-block signature check, then
 * ReadCurrentLayout, then the Design or bootloader record reader, while files starting with "ox"
 * go to the early reader at fixed offsets. Each reader returns an Outcome, which ParseFileData
 * turns into a refusal message or into the derived fields and the file-name node number check.
 * ParseFile first reads the bytes, turns read failures into refusal texts, and adds the
 * modification date only on success.
 */
#include "files/ParseFile.h"

#include "files/ByteReader.h"
#include "files/FileAccess.h"
#include "files/FileLayout.h"
#include "files/FileMessages.h"
#include "files/NodeTypes.h"
#include "platform/ReportSink.h"

#include <QFileInfo>

namespace orbix {

namespace {

// Bytes at offsets 0..17 of the record, which is what the second OS pair at +16 and +17 needs.
constexpr qint64 DesignRecordSize = 18;
constexpr qint64 BootloaderRecordSize = 13;
constexpr qint64 DefaultNodeRecordLength = 15;

// A Design that does not state its node record length: some node types store the record's
// length in the word in front of it.
qint64 DerivedNodeRecordLength(ByteReader &r, qint64 recordOffset, int nodeType)
{
    // Type 7 keeps the low 30 bits of the 32-bit word before the record as a count of 4-byte
    // units, so a value of 16 gives (16 - 1) * 4 = 60 bytes; values outside 16..8192 fall through
    // to the default.
    if (nodeType == 7) {
        const std::uint32_t value = r.u32(recordOffset - 4) & 0x3FFFFFFF;
        if (r.ok() && value >= 16 && value <= 8192)
            return (qint64(value) - 1) * 4;
    } else if (nodeType == 6 || nodeType == 8) {
        // Types 6 and 8 keep a big-endian 14-bit value in the two bytes before the record, counted
        // in 2-byte units, so a value of 20 gives (20 - 1) * 2 = 38 bytes; 15 or less falls
        // through.
        const int value = ((r.u8(recordOffset - 2) << 8) | r.u8(recordOffset - 1)) & 0x3FFF;
        if (r.ok() && value > 15)
            return (qint64(value) - 1) * 2;
    }
    // The default of 15 is below 17, so such a record is read without its second OS pair.
    return DefaultNodeRecordLength;
}

bool ReadDesignRecord(const QByteArray &data, const CurrentLayout &layout, FileInfo &info)
{
    ByteReader r(data);
    const qint64 at = layout.nodeRecordOffset();
    // Only the 16 bytes every Design record has are required here; the two extra bytes are checked
    // once the length shows they exist.
    if (!r.contains(at, 16))
        return false;
    info.nodeNumber = r.u8(at);
    info.nodeType = r.u8(at + 1);
    info.compilerMajor = r.u8(at + 2);
    info.compilerMinor = r.u8(at + 3);
    info.compilerBuild = r.u8(at + 4);
    info.minOSMinor = r.u8(at + 14);
    info.minOSMajor = r.u8(at + 15);

    qint64 length = layout.nodeRecordLength;
    if (!layout.nodeRecordLengthGiven()) {
        // With its own reader, a failed read before the record only switches to the default length
        // and cannot spoil the r.ok() result returned below.
        ByteReader lengthReader(data); // a word in front of the record that is missing just means "not given"
        length = DerivedNodeRecordLength(lengthReader, at, info.nodeType);
    }
    // A record of 17 bytes or more carries a second OS pair; a shorter one repeats the minimum OS
    // pair so callers always find both filled.
    if (length >= 17) {
        if (!r.contains(at, DesignRecordSize))
            return false;
        info.secondOSMinor = r.u8(at + 16);
        info.secondOSMajor = r.u8(at + 17);
    } else {
        info.secondOSMinor = info.minOSMinor;
        info.secondOSMajor = info.minOSMajor;
    }
    // Catches any read that failed after the bounds checks above.
    return r.ok();
}

bool ReadBootloaderRecord(const QByteArray &data, const CurrentLayout &layout, FileInfo &info)
{
    ByteReader r(data);
    const qint64 at = layout.nodeRecordOffset();
    if (!r.contains(at, BootloaderRecordSize))
        return false;
    info.nodeType = r.u8(at);
    info.fileVersionMinor = r.u8(at + 1);
    info.fileVersionMajor = r.u8(at + 2);
    // The bootloader record holds no node number, and the file-name check is done only for
    // Designs.
    info.nodeNumber = 0;
    return true;
}

enum class Outcome { Ok, Unrecognised, Newer };

Outcome ParseCurrent(const QByteArray &data, FileInfo &info)
{
    const std::optional<CurrentLayout> block = ReadResourceBlock(data);
    if (!block)
        return Outcome::Unrecognised;
    // This signature is reported apart from unrecognised files, so the caller can show the
    // newer-format text instead.
    if (block->signature == "oxRS-a")
        return Outcome::Newer;
    const bool bootloader = block->signature == "oxRS-b";
    if (!bootloader && block->signature != "oxRS-d")
        return Outcome::Unrecognised;
    // The resource block only supplies the signature; the layout holding the node record offset
    // and length is read on its own.
    const std::optional<CurrentLayout> layout = ReadCurrentLayout(data);
    if (!layout)
        return Outcome::Unrecognised;
    info.currentFormat = true;
    if (bootloader) {
        info.kind = KindBootloader;
        return ReadBootloaderRecord(data, *layout, info) ? Outcome::Ok : Outcome::Unrecognised;
    }
    info.kind = KindDesign;
    return ReadDesignRecord(data, *layout, info) ? Outcome::Ok : Outcome::Unrecognised;
}

Outcome ParseEarly(const QByteArray &data, FileInfo &info)
{
    // The compiler bytes of the early layout run build, minor, major: the reverse of the current
    // record's order.
    if (!IsEarlyFileSize(data.size()) || !data.startsWith("ox"))
        return Outcome::Unrecognised;
    ByteReader r(data);
    info.kind = KindDesign;
    info.currentFormat = false;
    info.nodeNumber = r.u8(2);
    info.nodeNumberCopy = r.u8(3);
    info.compilerBuild = r.u8(7);
    info.compilerMinor = r.u8(8);
    info.compilerMajor = r.u8(9);
    info.nodeType = r.u8(14);
    return Outcome::Ok;
}

} // namespace

// Takes the name after the last blank (a name with no blank is used whole, since lastIndexOf gives
// -1), cuts it at its first dot and adds up its leading digits. "Node 12a.bin" gives 12, "Node
// x.bin" gives 0. Reading stops once the value passes 100000, which keeps it well inside int.
int NodeNumberFromFileName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QString text = name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1);
    text = text.left(text.indexOf(QLatin1Char('.')) < 0 ? text.size() : text.indexOf(QLatin1Char('.')));
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || value > 100000)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

ParseResult ParseFile(const QString &path, IReportSink &sink)
{
    // Any file larger than MaxFileBytes is not read whole.
    const FileBytes file = ReadWholeFile(path, MaxFileBytes);
    switch (file.status) {
    case FileBytes::Ok: break;
    case FileBytes::PermissionDenied:
    case FileBytes::AccessDenied: {
        ParseResult result;
        result.info.path = path;
        // Both denial statuses share one text; the flag only chooses its wording.
        result.message = filetext::OpenDenied(path, file.status == FileBytes::PermissionDenied);
        return result;
    }
    // Any other failed read becomes an unrecognised-file refusal that carries the error number.
    default: {
        ParseResult result;
        result.info.path = path;
        result.message = filetext::UnrecognisedFile(file.errorNumber());
        return result;
    }
    }
    ParseResult result = ParseFileData(path, file.data, sink);
    if (result.ok)
        result.info.date = QFileInfo(path).lastModified();
    return result;
}

ParseResult ParseFileData(const QString &path, const QByteArray &data, IReportSink &sink)
{
    ParseResult result;
    FileInfo &info = result.info;
    info.path = path;

    Outcome outcome = Outcome::Unrecognised;
    // A file with neither the current mark nor the "ox" prefix keeps Outcome::Unrecognised.
    if (ReadFormatMark(data) == CurrentFormatMark)
        outcome = ParseCurrent(data, info);
    else if (data.startsWith("ox"))
        outcome = ParseEarly(data, info);

    // Both refusals set the kind back to KindNone, so the partly filled info is never taken for a
    // recognised file.
    if (outcome == Outcome::Newer) {
        info.kind = KindNone;
        result.message = filetext::NewerDesignFormat();
        return result;
    }
    if (outcome != Outcome::Ok) {
        info.kind = KindNone;
        result.message = filetext::UnrecognisedFile();
        return result;
    }

    // Opened stays true even when the node number check below refuses the file; only valid and ok
    // mark success. Bootloaders skip the compiler text and the node number check.
    info.opened = true;
    info.nodeTypeName = BuiltInNodeTypeName(info.nodeType);
    if (info.kind == KindDesign) {
        info.compilerVersionText =
            QStringLiteral("%1.%2.%3").arg(info.compilerMajor).arg(info.compilerMinor).arg(info.compilerBuild);
        // For example "Plant_Node 5.bin" compiled for node 6 writes the error-log line and is
        // refused with ok still false.
        if (NodeNumberFromFileName(path) != info.nodeNumber) {
            sink.addErrorLog(filetext::NodeNumberMismatchLog(path, info.nodeNumber));
            result.message = filetext::NodeNumberMismatch();
            return result;
        }
    }
    info.valid = true;
    result.ok = true;
    return result;
}

} // namespace orbix
