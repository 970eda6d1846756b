// orbix-downloader: the main window of the ORBIX Downloader.
#include "ui/frmDownloader.h"

#include "buildconfig.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORBIX_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ORBIX_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Programs the nodes of an ORBIX network."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    orbix::DownloaderEnvironment env;
    orbix::frmDownloader window(env);
    window.Load();
    return app.exec();
}
