/*
 * Runs the checks that stand between a download request and its start, and prepares the log header
 * and the phase table. Each failed check shows a message box and returns its own result.
 * RunPreChecks reads the selected file through the input's callback, so checks after a reselection
 * see the new file. UpkeepPhases and KeepNodeOSPhaseOnly edit the phase table in place.
 */
#include "engine/DownloadPreChecks.h"

#include "files/FileInfo.h"
#include "files/NodeOSStore.h"
#include "files/PhaseTable.h"
#include "platform/UserPrompts.h"
#include "remote/CPipeProfile.h"

#include "buildconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace orbix {

namespace {

PromptAnswer box(IUserPrompts &prompts, const char *text, PromptButtons buttons, PromptIcon icon)
{
    return prompts.messageBox({QString::fromLatin1(text), QStringLiteral(ORBIX_PRODUCT_NAME), buttons, icon, 1});
}

} // namespace

PreCheckResult RunPreChecks(const PreCheckInput &input, IUserPrompts &prompts)
{
    if (input.downloadRunning) {
        box(prompts, runtext::AlreadyRunning, PromptButtons::Ok, PromptIcon::Exclamation);
        return PreCheckResult::AlreadyRunning;
    }
    // The path is taken once here, but the bootloader check below calls selected() again, so after
    // a reselection it sees the new file's kind.
    const QString path = input.selected().path;
    if (path.isEmpty()) {
        box(prompts, runtext::NoFileChosen, PromptButtons::Ok, PromptIcon::Exclamation);
        return PreCheckResult::FileMissing;
    }
    if (!QFileInfo(path).isFile()) {
        box(prompts, runtext::FileMissing, PromptButtons::Ok, PromptIcon::Exclamation);
        return PreCheckResult::FileMissing;
    }
    // Cancel ends the checks as Declined. OK reselects the file, and a refused reselection ends
    // them as FileRefused.
    if (QFileInfo(path).lastModified() != input.selectedModified) {
        if (box(prompts, runtext::FileModified, PromptButtons::OkCancel, PromptIcon::None) == PromptAnswer::Cancel)
            return PreCheckResult::Declined;
        if (!input.reselect())
            return PreCheckResult::FileRefused;
    }
    // A remote download fails this check with no profile or with a profile whose Validate returns
    // nonzero. The first sentence tells which case it is, and the front end's caption is placed
    // inside the second.
    if (input.remote && (!input.remoteProfile || input.remoteProfile->Validate() != 0)) {
        const char *first = input.remoteProfile ? runtext::UnusableRemoteProfile : runtext::NoRemoteProfile;
        const QString text = QString::fromLatin1(first) + QStringLiteral("\n\n") +
                             QString::fromLatin1(runtext::RemoteProfileWhere) + input.remoteCaption +
                             QString::fromLatin1(runtext::RemoteProfileWhereEnd);
        prompts.messageBox({text, QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Information, 1});
        return PreCheckResult::NoProfile;
    }
    // No passes straight on. Yes asks the user to connect the node one-on-one, where Cancel
    // declines and OK passes.
    if (input.selected().kind == KindBootloader) {
        const PromptAnswer needMoment =
            box(prompts, runtext::BootloaderFile, PromptButtons::YesNo, PromptIcon::Exclamation);
        if (needMoment == PromptAnswer::Yes &&
            box(prompts, runtext::ConnectOneOnOne, PromptButtons::OkCancel, PromptIcon::None) == PromptAnswer::Cancel)
            return PreCheckResult::Declined;
    }
    return PreCheckResult::Passed;
}

QStringList LogHeaderLines(const FileInfo &file, const QString &versionComments, const QDateTime &now)
{
    // The version banner is followed by the Qt runtime version in parentheses.
    const QString banner =
        NodeOSStore::VersionBanner(versionComments) + QStringLiteral(" (Qt ") + QString::fromLatin1(qVersion()) + ')';
    return {QString(),
            QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***"),
            banner,
            QStringLiteral("Download begun ") + QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("Selected Design File:"),
            QStringLiteral("  ") + QDir::toNativeSeparators(file.path),
            QStringLiteral("Target Node Type:"),
            QStringLiteral("  ") + file.nodeTypeName};
}

void UpkeepPhases(PhaseTable &phases, const QString &selectedPath, bool forceFullDownload)
{
    // This runs before the Node OS decision below, so that decision sees any entry emptied here.
    for (DownloadPhase &phase : phases.phases) {
        if (phase.inUse && !QFileInfo(phase.sourceFile).isFile())
            phase = DownloadPhase{};
    }
    DownloadPhase &os = phases.phases[NodeOSPhase];
    // With force on, only an in-use phase is selected. Without it, a phase whose file differs from
    // the selected path is unselected, while a matching one keeps its flag.
    if (forceFullDownload) {
        if (os.inUse)
            os.selected = true;
    } else if (os.sourceFile != selectedPath) {
        os.selected = false;
    }
}

bool KeepNodeOSPhaseOnly(PhaseTable &phases)
{
    // Returns false and leaves the table unchanged when the Node OS phase is unused.
    if (!phases.phases[NodeOSPhase].inUse)
        return false;
    for (int i = 0; i < PhaseCount; ++i) {
        if (i != NodeOSPhase)
            phases.phases[std::size_t(i)] = DownloadPhase{};
    }
    return true;
}

} // namespace orbix
