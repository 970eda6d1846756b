#pragma once

#include "transports/ComPortNumbering.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orbix {

class frmDownloader;

// What orbix-downloader was started with.
struct StartOptions {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString text; // the help or version text, or what is wrong with the command line
    QList<ComBinding> comBindings;
    QString startFile;   // absolute; empty: none given
    bool remote = false; // --remote: the Remote Downloader is offered beside the local transports
};

// Reads a command line (the program first, as QCoreApplication::arguments() gives it). It needs
// no application object, so --help and --version are answered before a window system is
// touched. Options of Qt's own (-platform, -style) are not known here: read the line again
// once QApplication has taken them out.
StartOptions ParseStartOptions(const QStringList &arguments);

// Selects the file named on the command line as the File button selects the file the user
// chose (a file manager starts the program with the Design the user opened).
void OpenStartFile(frmDownloader &window, const StartOptions &options);

} // namespace orbix
