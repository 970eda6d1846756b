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

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace orbix;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORBIX_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ORBIX_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Programs the nodes of an ORBIX network."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption comOption(
        QStringLiteral("com"),
        QStringLiteral("Binds COM number N (1-16) to a serial device for this run, e.g. 3=/dev/ttyUSB0. "
                       "@VVVV:PPPP gives the device a USB identity."),
        QStringLiteral("N=PATH[@VVVV:PPPP]"));
    parser.addOption(comOption);
    parser.process(app);

    const QString dataFolder = appDataFolder();
    ensureFolderExists(dataFolder);
    ComPortNumbering numbering(AppDataFiles::in(dataFolder).comNumbersFile);
    for (const QString &text : parser.values(comOption)) {
        const auto binding = parseComBinding(text);
        if (!binding) {
            std::fprintf(stderr, "orbix-downloader: --com %s: expected N=PATH with N from 1 to 16\n", qPrintable(text));
            return 2;
        }
        numbering.bind(*binding);
    }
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
    return app.exec();
}
