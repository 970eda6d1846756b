// orbix-downloader: the main window of the ORBIX Downloader.
#include "ui/frmDownloader.h"

#include "buildconfig.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "settings/AppDataFolder.h"
#include "transports/ComPortNumbering.h"
#include "transports/PortEnumeration.h"
#include "transports/SerialPortSource.h"
#include "transports/WatchedPortSource.h"
#include "ui/StartOptions.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace orbix;
    // --help and --version are answered before QApplication exists: they work without a
    // display, and help2man reads them while the program is built.
    const StartOptions early = ParseStartOptions(argumentsOf(argc, argv));
    if (early.action == StartOptions::Action::Help || early.action == StartOptions::Action::Version) {
        std::fputs(qPrintable(early.text), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORBIX_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ORBIX_VERSION_TEXT));
    // The installed desktop entry and icon: the window's icon, and its entry for the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("orbix-downloader"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orbix-downloader")));

    // Read again without Qt's own options, which QApplication has taken.
    const StartOptions start = ParseStartOptions(QApplication::arguments());
    if (start.action != StartOptions::Action::Run) {
        std::fprintf(stderr, "orbix-downloader: %s\n", qPrintable(start.text));
        return 2;
    }

    const QString dataFolder = appDataFolder();
    ensureFolderExists(dataFolder);
    ComPortNumbering numbering(AppDataFiles::in(dataFolder).comNumbersFile);
    for (const ComBinding &binding : start.comBindings)
        numbering.bind(binding);
    // The window asks for the ports every second; the platform is asked again only when a
    // device folder changed.
    QtSerialPortSource platformPorts;
    WatchedPortSource source(platformPorts);
    PortEnumerator ports(source, numbering);

    QtHost host; // the program's one event pump and clock
    DownloaderEnvironment env;
    env.host = &host;
    env.dataFolder = dataFolder;
    env.versionComments = QStringLiteral(ORBIX_VERSION_COMMENTS);
    env.remoteOption = start.remote;
    env.refreshPorts = [&source] { source.refresh(); };
    env.findUsbTransceiverPort = [&ports] { return ports.FindUSBTransceiverPort(); };
    env.findDirectNodeUsbPorts = [&ports] {
        QList<int> found;
        for (int n : ports.FindDirectNodeUSBPorts(false))
            if (n > 0)
                found << n;
        return found;
    };
    env.isDirectUsbPresent = [&ports](int n) { return ports.IsDirectNodeUSBPortPresent(n); };
    env.makeSerialDevice = [&numbering]() -> std::unique_ptr<ISerialDevice> {
        return std::make_unique<QtSerialDevice>(&numbering);
    };
    frmDownloader window(env);
    window.Load();
    OpenStartFile(window, start);
    return app.exec();
}
