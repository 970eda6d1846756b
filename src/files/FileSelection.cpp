/*
 * Turns a chosen file into the current selection. selectFile parses and checks it, sets the
 * store's selected node type and shows its Node OS notice. place then builds a fresh phase table
 * from the file's regions and, where needed, from the Node OS file's regions. m_selected, m_phases
 * and m_embeddedOS change only when all of this succeeds, and a failure while placing also puts
 * the store's selected type back. describeSelectedFile and osLine later read these fields to fill
 * the message list.
 */
#include "files/FileSelection.h"

#include "files/NodeOSStore.h"
#include "files/NodeTypes.h"
#include "files/ParseFile.h"
#include "files/PhasePlacement.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"

#include "buildconfig.h"

#include <QLocale>

namespace orbix {

namespace selecttext {

QString NotOfKind(int kind)
{
    return QStringLiteral("Cannot select this file for download because it is not a ") + FileKindName(kind) +
           QStringLiteral(" file.");
}

QString UnknownNodeType()
{
    return QStringLiteral("Cannot select this file for download because it is compiled for an unknown node "
                          "type.\n\nPlease visit ") +
           QStringLiteral(ORBIX_SUPPORT_URL) +
           QStringLiteral(" to obtain the latest version of this program (ORBIX Downloader).");
}

QString EmbeddedOSQuestion()
{
    return QStringLiteral("The file you have selected includes an OS Binary.\n\nWould you like to use the OS Binary "
                          "included in the file?  Click 'No' to use the default OS Binary file currently existing on "
                          "your computer.");
}

} // namespace selecttext

int TargetNodeAfterSelection(const FileInfo &info, int currentTarget)
{
    // A compiled node number of 0 leaves the current target as it is.
    return info.nodeNumber != 0 ? info.nodeNumber : currentTarget;
}

FileSelection::FileSelection(NodeOSStore &store, IUserPrompts &prompts, IReportSink &sink)
    : m_store(store), m_prompts(prompts), m_sink(sink)
{
}

bool FileSelection::refuse(const QString &message)
{
    // Always returns false, so callers can return refuse(...) directly.
    m_prompts.messageBox({message, QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Critical, 1});
    return false;
}

bool FileSelection::place(const FileInfo &info, PhaseTable &table, bool &embeddedOS, QString &message)
{
    table.clear();
    embeddedOS = false;
    const auto osVersionWord = [&] {
        // Major goes in the high byte and minor in the low: 4 and 3 give 0x0403.
        return std::uint16_t(m_store.osVersionMajor(info.nodeType) << 8 | m_store.osVersionMinor(info.nodeType));
    };
    // The file's own regions go in first; the text of any failure is passed back for the refusal
    // box.
    if (!AddFileToPhases(table, {info.path, info.nodeType, false, osVersionWord()}, m_sink, &message))
        return false;

    DownloadPhase &osPhase = table.phases[NodeOSPhase];
    // Asked only when a Design filled the Node OS phase itself and its type carries a Node OS of
    // its own.
    if (info.kind == KindDesign && osPhase.inUse && m_store.types().hasOwnNodeOS(info.nodeType)) {
        MessageBoxRequest box{selecttext::EmbeddedOSQuestion(), QStringLiteral(ORBIX_PRODUCT_NAME),
                              PromptButtons::YesNo, PromptIcon::Question, 1};
        box.choiceOnly = true;
        const PromptAnswer answer = m_prompts.messageBox(box);
        if (answer == PromptAnswer::Yes) {
            embeddedOS = true;
            return true;
        }
        // On No the embedded regions are dropped, leaving the phase empty for the store's file
        // below.
        osPhase = DownloadPhase{};
    }
    // A valid Node OS file is placed even when it is older than the node type's minimum
    // (types 4 and 9): the compatibility checks of the download judge its version, and they
    // tell "too old" apart from "no file" only when the phase holds it.
    const NodeOSEntry *entry = m_store.osEntryFor(info.nodeType);
    // The store's file is added only when the phase is still empty and the store holds a valid
    // file; otherwise the phase stays unused.
    if (!osPhase.inUse && entry && entry->valid) {
        if (!AddFileToPhases(table, {entry->path(), info.nodeType, true, osVersionWord()}, m_sink, &message))
            return false;
    }
    return true;
}

bool FileSelection::selectFile(const QString &path, int requiredKind)
{
    const ParseResult parsed = ParseFile(path, m_sink);
    if (!parsed.ok)
        return refuse(parsed.message);
    FileInfo info = parsed.info;
    // KindNone (-1) accepts any kind.
    if (requiredKind != KindNone && info.kind != requiredKind)
        return refuse(selecttext::NotOfKind(requiredKind));
    // Refused before any state changes, so the store's selected type is untouched.
    if (!m_store.entryInUse(info.nodeType))
        return refuse(selecttext::UnknownNodeType());

    info.nodeTypeName = m_store.types().name(info.nodeType);
    m_store.setSelectedNodeType(info.nodeType);
    // What the store found about the type's Node OS file is told before the file's regions are
    // placed, so it comes ahead of the question about a Node OS embedded in the Design.
    const QString osMessage = m_store.recheckOSEntryFor(info.nodeType);
    // Bootloader selections skip the notice.
    if (!osMessage.isEmpty() && info.kind != KindBootloader) {
        m_prompts.messageBox(
            {osMessage, QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Information, 1});
    }

    PhaseTable table;
    bool embeddedOS = false;
    QString message;
    if (!place(info, table, embeddedOS, message)) {
        // Restores the type of the previous valid selection, or NoNodeType when there was none.
        m_store.setSelectedNodeType(m_selected.valid ? m_selected.nodeType : NoNodeType);
        return refuse(message);
    }
    m_selected = info;
    m_phases = table;
    m_embeddedOS = embeddedOS;
    return true;
}

QString FileSelection::osLine() const
{
    const int type = m_selected.nodeType;
    const QString name = m_selected.nodeTypeName;
    if (m_embeddedOS) {
        const auto &regions = m_phases.phases[NodeOSPhase].regions;
        // The version is param 6 of the first Node OS region, with the high byte as major and the
        // low byte as minor: 0x0403 reads as VersionText(4, 3). With no regions it is 0.
        const int word = regions.empty() ? 0 : regions.front().params[6];
        return name + QStringLiteral(" OS from design file: version ") + VersionText(word >> 8, word & 0xFF);
    }
    // Checked in order: not needed, then not found or not opened, then invalid (versionAccepted
    // tells a bad file from an outdated one), then unusable by the store, and last the name and
    // version.
    if (!m_store.types().hasOwnNodeOS(type))
        return name + QStringLiteral(" OS not required.");
    const NodeOSEntry *entry = m_store.osEntryFor(type);
    if (!entry || !entry->opened)
        return name + QStringLiteral(" OS not found.");
    if (!entry->valid)
        return name +
               (entry->versionAccepted ? QStringLiteral(" OS not valid.") : QStringLiteral(" OS not up to date."));
    if (!m_store.osUsableFor(type))
        return name + QStringLiteral(" OS not up to date.");
    return name + QStringLiteral(" OS ") + m_store.osFileNameForDisplay(type) + QStringLiteral(": version ") +
           m_store.osVersionText(type);
}

void FileSelection::describeSelectedFile(const QDate &today) const
{
    // The list is cleared first, so with no valid selection it ends up empty.
    m_sink.clearMessages();
    const FileInfo &f = m_selected;
    if (!f.valid)
        return;
    // The C locale keeps day names and AM/PM the same whatever the system locale.
    const QLocale c = QLocale::c();
    if (f.kind == KindBootloader) {
        m_sink.addMessage(QStringLiteral("Selected bootloader file was created on ") +
                          c.toString(f.date, QStringLiteral("MM/dd/yyyy")));
        m_sink.addMessage(
            QStringLiteral("File is a ORBIX 2000 ") + f.nodeTypeName +
            QStringLiteral(" bootloader file, version %1.%2").arg(f.fileVersionMajor).arg(f.fileVersionMinor));
        return;
    }
    // Days are counted by calendar date: compiled on the 3rd and described on the 5th gives "2
    // day(s) ago".
    const qint64 days = f.date.date().daysTo(today);
    const QString age = days == 0   ? QStringLiteral("today")
                        : days == 1 ? QStringLiteral("yesterday")
                                    : QStringLiteral("%1 day(s) ago").arg(days);
    m_sink.addMessage(QStringLiteral("Selected design file was compiled ") + age + QStringLiteral(" <") +
                      c.toString(f.date, QStringLiteral("dddd, MM/dd/yy, h:mm AP")) + QStringLiteral(">"));
    m_sink.addMessage(QStringLiteral("File is a ORBIX 2000 design, compiled by Circuit Composer v") +
                      f.compilerVersionText);
    m_sink.addMessage(QStringLiteral("File is a ") + f.nodeTypeName + QStringLiteral(" design file."));
    m_sink.addMessage(osLine());
}

} // namespace orbix
