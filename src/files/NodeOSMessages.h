#pragma once

#include <QString>

// The words of the Node OS store. Line breaks are "\n".
namespace orbix::ostext {

QString RequiredFileNotFound(const QString &path);
// The sentences that send the user to the Node OS Versions dialog (a front end without the
// dialog says where its own way to choose a Node OS file is instead).
QString NodeOSDialogAdvice();
QString NodeOSDialogReferral();
QString NoOSFileSelected(const QString &typeName);
// typeName empty: the type lies outside the name table.
QString NotValidOSFile(const QString &path, const QString &typeName);
QString UnsupportedPlacement(const QString &path);
QString UnknownOpenError(const QString &fileName);
QString RejectionExplanation(const QString &typeName);
QString AccessDenied(const QString &path);
QString MinimumVersion(const QString &typeName);
QString MissingFilesAtStart();
QString AddQuestionTitle();
QString IntendedForQuestion(const QString &typeName);
QString CannotDetermineType();
QString AlreadyConfigured(const QString &typeName);
QString ReplaceConfirmation(const QString &file, const QString &typeName, const QString &oldFile);
QString AddNodeTypeTitle();
QString AddNodeTypePrompt();
// What the Node OS versions dialog shows when adding a file failed without a reason.
QString AddOSFileDefaultExplanation();

} // namespace orbix::ostext
