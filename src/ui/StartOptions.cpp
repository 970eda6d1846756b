/*
 * Turns a command line into StartOptions and hands its file to the window. Help and version are
 * answered first. Then come a parse error, each --com binding and at most one positional Design
 * file, which is made absolute. Only a line that passes all of these gets Action::Run.
 * OpenStartFile later passes that file to the window's own file selection.
 */
#include "ui/StartOptions.h"

#include "files/FileInfo.h"
#include "platform/ProgramVersion.h"
#include "ui/frmDownloader.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace orbix {

namespace {

// The name shown in the usage line and the version text, in place of whatever path the program was
// started by.
const char *const ProgramName = "orbix-downloader";

} // namespace

StartOptions ParseStartOptions(const QStringList &arguments)
{
    // A local parser with no application object, which is what lets this run before QApplication
    // exists.
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform, -style): never read them as letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Programs the nodes of an ORBIX network: choose the Design file, the communications port "
                       "and the target node, then download.\n"
                       "Qt's own options (-platform, -style, ...) work as in every Qt program."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption com(
        QStringLiteral("com"),
        QStringLiteral("Binds COM number N (1-16) to a serial device for this run, e.g. 3=/dev/ttyUSB0. "
                       "@VVVV:PPPP gives the device a USB identity."),
        QStringLiteral("N=PATH[@VVVV:PPPP]"));
    const QCommandLineOption remote(
        QStringLiteral("remote"),
        QStringLiteral("Offers the Remote Downloader beside the local transports: a node of a network attached to "
                       "another computer is programmed through a Remote Server, by a connection profile."));
    parser.addOptions({help, version, com, remote});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A Design file to select at start, as the File button selects it."),
                                 QStringLiteral("[FILE]"));

    StartOptions options;
    const bool parsed = parser.parse(arguments);
    // Help and version are looked at before the parse result, so each is answered ahead of any
    // parse error.
    if (parser.isSet(help)) {
        // The usage line names the program as it is installed, not the path it was started by.
        QString text = parser.helpText();
        // Replaces the text before the first newline of Qt's help, so "Usage: /some/path [options]
        // [FILE]" becomes "Usage: orbix-downloader [options] [FILE]".
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: %1 [options] [FILE]").arg(QLatin1String(ProgramName)));
        options.action = StartOptions::Action::Help;
        options.text = text;
        return options;
    }
    if (parser.isSet(version)) {
        options.action = StartOptions::Action::Version;
        options.text = ProgramVersionText(QLatin1String(ProgramName));
        return options;
    }
    // Every return from here until the end is an error unless it reaches Run, so each failure path
    // only has to fill text.
    options.action = StartOptions::Action::Error;
    if (!parsed) {
        options.text = parser.errorText();
        return options;
    }
    // --com may be given several times; the first binding that parseComBinding rejects stops the
    // parse and is named in the message.
    for (const QString &text : parser.values(com)) {
        const auto binding = parseComBinding(text);
        if (!binding) {
            options.text = QStringLiteral("--com %1: expected N=PATH with N from 1 to 16").arg(text);
            return options;
        }
        options.comBindings << *binding;
    }
    const QStringList files = parser.positionalArguments();
    // For example, "a.dsn b.dsn" gives "one file at most, not 2: a.dsn, b.dsn".
    if (files.size() > 1) {
        options.text = QStringLiteral("one file at most, not %1: %2").arg(files.size()).arg(files.join(", "));
        return options;
    }
    // An empty argument counts as no file; a relative path is resolved against the current working
    // directory.
    if (!files.isEmpty() && !files.first().isEmpty())
        options.startFile = QFileInfo(files.first()).absoluteFilePath();
    options.remote = parser.isSet(remote);
    options.action = StartOptions::Action::Run;
    return options;
}

void OpenStartFile(frmDownloader &window, const StartOptions &options)
{
    // KindNone asks for no particular kind of file, as the File button does.
    if (!options.startFile.isEmpty())
        window.SelectChosenFile(options.startFile, KindNone);
}

} // namespace orbix
