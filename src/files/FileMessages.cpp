/*
 * Builds the fixed texts the file handling shows, plus the kind names other messages use. Each
 * function only joins strings: the support address comes from the build configuration, and the
 * re-compile advice is shared through one constant.
 */
#include "files/FileMessages.h"

#include "files/FileInfo.h"

#include "buildconfig.h"

namespace orbix {

QString FileKindName(int kind)
{
    // Any other code, KindNone included, reads as an unknown type.
    switch (kind) {
    case KindBootloader: return QStringLiteral("Bootloader");
    case KindNodeOS: return QStringLiteral("Node OS");
    case KindDesign: return QStringLiteral("ORBIX Design");
    default: return QStringLiteral("Unknown File Type");
    }
}

namespace filetext {

// Closing advice shared by the unrecognised-file and node-mismatch texts.
static const char *const Recompile =
    "Please re-compile the Design file using Circuit Composer, or select a different file to download.";

QString UnrecognisedFile(int errorNumber)
{
    QString text = QStringLiteral("The file you have selected is not recognized as a valid ORBIX Design file.  ") +
                   QLatin1String(Recompile) +
                   QStringLiteral("\n\nValid ORBIX binaries usually have the form: {system name}_Node {x}.bin");
    // Zero means there is no number to show, so the "(Error #n)" paragraph is left out.
    if (errorNumber != 0)
        text += QStringLiteral("\n\n(Error #%1)").arg(errorNumber);
    return text;
}

QString NewerDesignFormat()
{
    return QStringLiteral("You have selected a Design file that is not yet supported by this program.\n"
                          "Please obtain the latest version of Downloader from Arvent Systems at ") +
           QStringLiteral(ORBIX_SUPPORT_URL) + QStringLiteral(".");
}

QString NodeNumberMismatch()
{
    return QStringLiteral("There is an error with the Design file you have selected: compiled Node # does not "
                          "match Node # in the file name.  ") +
           QLatin1String(Recompile);
}

QString OpenDenied(const QString &path, bool permission)
{
    // Only the quoted error name differs; the advice is the same for a permission refusal and for
    // a lock.
    return QStringLiteral("Downloader received an \"") +
           (permission ? QStringLiteral("Permission") : QStringLiteral("Access")) +
           QStringLiteral(" Denied\" error while attempting to open the file: \n") + path +
           QStringLiteral("\n\nPlease make sure the file is not in use by another program or user.  If the file "
                          "resides on a network, please verify that you have access to that network location.");
}

QString NodeNumberMismatchLog(const QString &path, int compiledNode)
{
    // One line for the log, naming the path and the node number compiled into the file.
    return QStringLiteral("Design file node number mismatch: 'FileName' = ") + path +
           QStringLiteral("; 'NodeNumber' = ") + QString::number(compiledNode);
}

} // namespace filetext
} // namespace orbix
