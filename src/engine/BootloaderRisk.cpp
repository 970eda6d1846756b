/*
 * Decides, before a download starts, whether the node's bootloader and the file make a known risky
 * pair, asking the user where there is a choice; true lets the download go on, false stops it. Two
 * cases are checked against NetworkStatus. A Lumen III bootloader update where both the running
 * bootloader and the file are older than 1.7 is refused, with a note to program the patch file
 * first. A Lumen running bootloader 2.0 at the 9600 baud code lets the user switch to 57600, stay
 * at 9600, or cancel. Every other combination passes unchanged.
 */
#include "engine/CompatibilityChecks.h"

#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"
#include "files/NodeTypes.h"
#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"

namespace orbix {

namespace {

constexpr int Bootloader17 = 0x0107; // the first Lumen III bootloader that survives its own update
constexpr int Bootloader20 = 0x0200; // the Lumen bootloader that fails at 9,600 baud
// Baud codes as selectedBaudCode reports them and adoptBaudCodeAsSetting takes them.
constexpr int Baud9600 = 1;
constexpr int Baud57600 = 2;

QString patchNeededText()
{
    return QStringLiteral("Based on the version of the Bootloader file you are downloading, as well as the version of "
                          "Bootloader running on the Node, Downloader has identified a risk that the download might "
                          "fail.  There is a 'patch' file available to protect against this risk.\n\nPlease program "
                          "the Node with the file \"Lumen III Bootloader PATCH.bin\" before attempting to update the "
                          "bootloader.");
}

QString slowBaudText()
{
    return QStringLiteral("The Node you are downloading is known to have problems downloading at the baud rate you "
                          "have chosen (9600).  Would you like to automatically switch to a baud rate of 57600?\n\n"
                          "Click 'Yes' to switch to 57600 baud and continue downloading (recommended).\n"
                          "Click 'No' to attempt the download at 9600 baud.\n"
                          "Click 'Cancel' to cancel the download.  The Node will be left invalidated.");
}

} // namespace

bool CheckBootloaderRisk(DownloadSession &session, NetworkStatus &status)
{
    const FileInfo &file = session.file();
    IReportSink &sink = session.sink();

    // Major in the high byte, minor in the low, to match the packed node version: a file at 1.5
    // gives 0x0105, below Bootloader17.
    const int fileBootloader = file.fileVersionMajor << 8 | file.fileVersionMinor;
    // All four must hold: a file at 1.7 or later, or a node already running 1.7, passes.
    if (status.NodeType == NodeTypeLumenIII && file.kind == KindBootloader && status.QuillonVersion < Bootloader17 &&
        fileBootloader < Bootloader17) {
        // Only an OK button is offered, so the answer is not looked at: this case always cancels.
        session.prompts().messageBox(
            {patchNeededText(), session.productName(), PromptButtons::Ok, PromptIcon::Exclamation, 1});
        sink.addLog(
            QStringLiteral("Note: Bootloader versions pose risk of corrupting node bootloader; cancelling download."));
        return false;
    }

    if (status.NodeType == NodeTypeLumen && status.QuillonVersion == Bootloader20 &&
        session.selectedBaudCode() == Baud9600) {
        const PromptAnswer answer = session.prompts().messageBox(
            {slowBaudText(), session.productName(), PromptButtons::YesNoCancel, PromptIcon::Information, 1});
        // Yes changes the session's chosen baud code itself, so the download goes on at 57600.
        if (answer == PromptAnswer::Yes) {
            session.adoptBaudCodeAsSetting(Baud57600);
            sink.addLog(
                QStringLiteral("Lumen version 2 bootloader detected; User has chosen to change baud rate to 57600."));
            sink.addMessage(QStringLiteral("Changing baud rate setting to 57600..."));
            return true;
        }
        if (answer == PromptAnswer::No) {
            sink.addLog(QStringLiteral(
                "Lumen version 2 bootloader detected; User has chosen to continue at a baud rate of 9600."));
            return true;
        }
        // Cancel, or any answer other than Yes and No, stops the download.
        sink.addLog(QStringLiteral("Lumen version 2 bootloader detected; User has chosen to cancel the download."));
        sink.addMessage(QStringLiteral("Download has been cancelled by the User due to a baud rate discrepency."));
        return false;
    }
    return true;
}

} // namespace orbix
