/*
 * Names what a file the user gave actually is, for a refusal message. Folder and empty checks come
 * first. A full parse with its reports discarded then spots Design and bootloader files. Last, the
 * Node OS validation runs on that file alone. Node type names come from the table only for codes
 * inside its range.
 */
#include "files/FileKindProbe.h"

#include "files/NodeOSEntry.h"
#include "files/NodeOSValidate.h"
#include "files/NodeTypes.h"
#include "files/ParseFile.h"
#include "platform/ReportSink.h"

#include <QDir>
#include <QFileInfo>

namespace orbix {

FileKindFound DescribeFileKind(const QString &path, const NodeTypeTable &types)
{
    FileKindFound found;
    const QFileInfo info(path);
    if (info.isDir())
        return {FileKindFound::Folder, QStringLiteral("a folder")};
    // Anything that is neither a folder nor a regular file, a missing path included, stays Missing
    // with no words.
    if (!info.isFile())
        return found;
    if (info.size() == 0)
        return {FileKindFound::Empty, QStringLiteral("an empty file")};

    const auto typeName = [&types](int code) {
        return code >= 0 && code <= types.upperCode() ? types.name(code) : QStringLiteral("unknown");
    };
    // Parse reports go to a sink that drops them, so probing shows the user nothing.
    NullReportSink quiet;
    const ParseResult parsed = ParseFile(info.absoluteFilePath(), quiet);
    const FileInfo &f = parsed.info;
    if (parsed.ok && f.kind == KindDesign)
        return {FileKindFound::Design,
                QStringLiteral("a Design file for Node %1 (%2)").arg(f.nodeNumber).arg(typeName(f.nodeType)),
                f.nodeType};
    if (parsed.ok && f.kind == KindBootloader)
        return {FileKindFound::Bootloader,
                QStringLiteral("a bootloader file for %1 nodes (version %2.%3)")
                    .arg(typeName(f.nodeType))
                    .arg(f.fileVersionMajor)
                    .arg(f.fileVersionMinor),
                f.nodeType};

    // Checked as the Node OS store checks a file the user adds: that file alone.
    NodeOSEntry trial;
    trial.folder = QDir::fromNativeSeparators(info.absolutePath()) + QLatin1Char('/');
    trial.fileName = info.fileName();
    int fileType = NoNodeType;
    const bool valid = ValidateEntry(trial, OSSearch{types, {}, false}, nullptr, &fileType);
    // A rejected file that still yields a node type is named as Node OS; only a file with neither
    // is unrecognised.
    if (!valid && fileType == NoNodeType)
        return {FileKindFound::Unrecognised, QString()};
    const QString version = VersionText(trial.osMajor, trial.osMinor);
    if (fileType == NoNodeType)
        return {FileKindFound::NodeOS, QStringLiteral("a Node OS file (version %1)").arg(version)};
    return {FileKindFound::NodeOS,
            QStringLiteral("a Node OS file for %1 nodes (version %2)").arg(typeName(fileType), version), fileType};
}

} // namespace orbix
