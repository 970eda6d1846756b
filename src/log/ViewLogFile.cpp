#include "log/ViewLogFile.h"

#include "platform/UserPrompts.h"

#include <buildconfig.h>

#include <exception>

namespace orbix {

int shellOpenResultOf(bool fileExists, bool opened)
{
    if (!fileExists)
        return shellopen::FileNotFound;
    return opened ? shellopen::Opened : shellopen::NoAssociation;
}

void viewLogFile(const QString &logPath, const std::function<int(const QString &)> &open, IUserPrompts &prompts)
{
    MessageBoxRequest box;
    box.title = QStringLiteral(ORBIX_PRODUCT_NAME);
    box.icon = PromptIcon::Information;
    try {
        const int result = open(logPath);
        if (result >= 33)
            return;
        if (result == shellopen::FileNotFound) {
            box.text = QStringLiteral("No Log File exists.");
        } else if (result == shellopen::NoAssociation || result == shellopen::NoAssociationOld) {
            box.text = QStringLiteral("There is no appropriate program installed on your computer to view this type "
                                      "of file.  (This file is usually viewable using WordPad.)");
        } else {
            box.text = QStringLiteral("Error viewing Log File: ") + logPath + QStringLiteral("\n\nError #") +
                       QString::number(result);
            box.title = QStringLiteral(ORBIX_APP_TITLE);
            box.icon = PromptIcon::Critical;
        }
    } catch (const std::exception &e) {
        box.text = QStringLiteral("There has been an error attempting to view the Log File:\n\n") +
                   QString::fromLocal8Bit(e.what());
        box.icon = PromptIcon::Critical;
    } catch (...) {
        box.text = QStringLiteral("There has been an error attempting to view the Log File:\n\nUnknown error");
        box.icon = PromptIcon::Critical;
    }
    prompts.messageBox(box);
}

} // namespace orbix
