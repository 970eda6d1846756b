/*
 * Builds the user-facing texts of the Node OS store as QStrings by joining fixed sentences with
 * the paths, file names and node type names that callers pass in. Each function returns a fresh
 * string. Some reuse others: NoOSFileSelected appends NodeOSDialogAdvice, and MissingFilesAtStart
 * appends NodeOSDialogReferral, so editing those two changes every message built on them.
 * RejectionExplanation is meant to follow a refusal message, which is why it opens with two line
 * breaks. Both it and AddOSFileDefaultExplanation end with the support address taken from the
 * build configuration.
 */
#include "files/NodeOSMessages.h"

#include "buildconfig.h"

namespace orbix::ostext {

// The path is put between quotes exactly as given. ValidateEntry passes the entry's full
// folder-plus-name path when no candidate file turned up.
QString RequiredFileNotFound(const QString &path)
{
    return QStringLiteral("The required file \"") + path +
           QStringLiteral("\", or a suitable substitute, could not be found.");
}

QString NodeOSDialogAdvice()
{
    return QStringLiteral("Please select an OS file on the 'Node OS Versions...' screen (found under the Settings menu "
                          "or by pressing F9).");
}

QString NodeOSDialogReferral()
{
    return QStringLiteral("Please refer to the \"Node OS Versions\" dialog before attempting to update any Node OS.");
}

QString NoOSFileSelected(const QString &typeName)
{
    // The two spaces before the advice separate the sentences, so the whole text stays one
    // paragraph with no line break.
    return QStringLiteral("There is currently no valid Operating System File selected for ") + typeName +
           QStringLiteral(" nodes.  ") + NodeOSDialogAdvice();
}

QString NotValidOSFile(const QString &path, const QString &typeName)
{
    // An empty type name drops the "for ... nodes" clause rather than printing "for  nodes".
    // typeNameFor in the validator yields an empty name for codes outside the type table.
    if (typeName.isEmpty())
        return QStringLiteral("The file \"") + path + QStringLiteral("\" is not a valid OS Binary file.");
    return QStringLiteral("The file \"") + path + QStringLiteral("\" is not a valid OS Binary file for ") + typeName +
           QStringLiteral(" nodes.");
}

QString UnsupportedPlacement(const QString &path)
{
    return QStringLiteral("The required file \"") + path +
           QStringLiteral("\" contains data placement options not supported by this version of Downloader.");
}

QString UnknownOpenError(const QString &fileName)
{
    // The file name sits on its own line after a blank one, so a long name does not run into the
    // sentence.
    return QStringLiteral("An unknown error has occurred while trying to open the ORBIX OS Binary file: \n\n") +
           fileName;
}

QString RejectionExplanation(const QString &name)
{
    // The name appears three times. The text starts with two line breaks so it can be appended
    // straight after UnsupportedPlacement, UnknownOpenError or NotValidOSFile, and it ends with
    // the support address on its own line.
    return QStringLiteral("\n\nThis will prevent you from programming ") + name +
           QStringLiteral(" nodes if:\n - The target node is blank (invalidated), or\n - The 'Reprogram Node Operating "
                          "System' option is checked\n\nIf you are updating a live ") +
           name +
           QStringLiteral(" node, but are not reprogramming the node Operating System, you may safely continue.\n\nTo "
                          "solve this problem, please download the latest ") +
           name + QStringLiteral(" OS Binary file at:\n") + QStringLiteral(ORBIX_SUPPORT_URL);
}

QString AccessDenied(const QString &path)
{
    // The path gets a line of its own between the two sentences; the advice covers both a file
    // held open elsewhere and a network location without access.
    return QStringLiteral("Downloader received an \"Access Denied\" error while attempting to open the required file: "
                          "\n") +
           path +
           QStringLiteral("\n\nPlease make sure the file is not in use by another program.  If the file resides on a "
                          "network, please verify that you have access to that network location.");
}

QString MinimumVersion(const QString &typeName)
{
    // The "2.00" in this text matches the 2.0 floor that MeetsMinimumOSVersion applies to types 4
    // and 9, so the two have to change together.
    return typeName + QStringLiteral(" Nodes require OS version 2.00 or later.");
}

QString MissingFilesAtStart()
{
    return QStringLiteral("One or more Node OS Files were not found.  ") + NodeOSDialogReferral();
}

QString AddQuestionTitle()
{
    return QStringLiteral("Add New Node OS File");
}

QString IntendedForQuestion(const QString &typeName)
{
    return QStringLiteral("Is the file you have selected an OS file intended for ") + typeName +
           QStringLiteral(" Nodes?");
}

QString CannotDetermineType()
{
    return QStringLiteral("ORBIX Downloader cannot determine the type of Node for which this file is intended.");
}

QString AlreadyConfigured(const QString &typeName)
{
    return QStringLiteral("The file you have selected is already configured as the Node OS file for ") + typeName +
           QStringLiteral(" nodes.");
}

QString ReplaceConfirmation(const QString &file, const QString &typeName, const QString &oldFile)
{
    // addOSFile passes bare file names for file and oldFile, not full paths, so two files of the
    // same name in different folders read the same here.
    return QStringLiteral("The file you have selected (") + file + QStringLiteral(") is intended for ") + typeName +
           QStringLiteral(" Nodes.  However, ORBIX Downloader is already configured to use the file ") + oldFile +
           QStringLiteral(" as the Node OS file for this Node type.\n\nClicking OK will change the configuration "
                          "from the previous file to the newly selected file.");
}

QString AddNodeTypeTitle()
{
    return QStringLiteral("Add New Node OS");
}

QString AddNodeTypePrompt()
{
    return QStringLiteral("Please enter the name of this Node Type");
}

QString AddOSFileDefaultExplanation()
{
    // addOSFile shows this when validation refuses the chosen file without giving a message of its
    // own. The support address is inserted between the two paragraphs.
    return QStringLiteral("The file you have selected was not able to be loaded as a ORBIX Node OS file.\n\nPlease go "
                          "to ") +
           QStringLiteral(ORBIX_SUPPORT_URL) +
           QStringLiteral(" and verify:\n - Do you have the latest version of the file you are trying to select?\n - "
                          "Do you have the latest version of this program (ORBIX Downloader)?");
}

} // namespace orbix::ostext
