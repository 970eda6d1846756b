/*
 * Opens the log through a caller-supplied opener and turns its result code into at most one
 * message box. The opener can also be asked for the folder holding the log. shellOpenResultOf lets
 * a platform whose open call only reports yes or no produce the same codes that viewLogFile
 * expects.
 */
#include "log/ViewLogFile.h"

#include "platform/UserPrompts.h"

#include <buildconfig.h>

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace orbix {

int shellOpenResultOf(bool fileExists, bool opened)
{
    // A missing file wins over the opened flag.
    if (!fileExists)
        return shellopen::FileNotFound;
    return opened ? shellopen::Opened : shellopen::NoAssociation;
}

QString NoViewerText(const QString &logPath, bool onWindows)
{
    QString text = QStringLiteral("There is no appropriate program installed on your computer to view this type of "
                                  "file.");
    if (onWindows)
        text += QStringLiteral("  (This file is usually viewable using WordPad.)");
    return text + QStringLiteral("\n\nThe log file is:\n") + QDir::toNativeSeparators(logPath) +
           QStringLiteral("\n\nWould you like to open the folder that holds it?");
}

void viewLogFile(const QString &logPath, const std::function<int(const QString &)> &open, IUserPrompts &prompts)
{
    MessageBoxRequest box;
    box.title = QStringLiteral(ORBIX_PRODUCT_NAME);
    box.icon = PromptIcon::Information;
    try {
        const int result = open(logPath);
        // Any code from 33 up counts as success, and no box is shown.
        if (result >= 33)
            return;
        if (result == shellopen::FileNotFound) {
            box.text = QStringLiteral("No Log File exists.");
        } else if (result == shellopen::NoAssociation || result == shellopen::NoAssociationOld) {
#ifdef Q_OS_WIN
            constexpr bool onWindows = true;
#else
            constexpr bool onWindows = false;
#endif
            // Only this branch asks Yes/No and returns early. On Yes, the same opener receives the
            // folder path, and its result is not checked.
            box.text = NoViewerText(logPath, onWindows);
            box.buttons = PromptButtons::YesNo;
            if (prompts.messageBox(box) == PromptAnswer::Yes)
                open(QFileInfo(logPath).absolutePath());
            return;
        } else {
            // Any other code, for example 5, gives "Error #5" with the application title and a
            // critical icon.
            box.text = QStringLiteral("Error viewing Log File: ") + logPath + QStringLiteral("\n\nError #") +
                       QString::number(result);
            box.title = QStringLiteral(ORBIX_APP_TITLE);
            box.icon = PromptIcon::Critical;
        }
    } catch (const std::exception &e) {
        // An exception from either open call, or from the Yes/No box, ends up here. The box keeps
        // the product title.
        box.text = QStringLiteral("There has been an error attempting to view the Log File:\n\n") +
                   QString::fromLocal8Bit(e.what());
        box.icon = PromptIcon::Critical;
    } catch (...) {
        box.text = QStringLiteral("There has been an error attempting to view the Log File:\n\nUnknown error");
        box.icon = PromptIcon::Critical;
    }
    // One box is shown for every path except success and the no-viewer branch, which already
    // showed its own.
    prompts.messageBox(box);
}

} // namespace orbix
