#include "UiFixture.h"

#include "MkFile.h"

#include <QDir>

namespace orbix::test {

void ensureWidgetApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "orbix-ui-tests";
    static char *argv[] = {name, nullptr};
    // Offscreen unless the run names a platform (xcb under xvfb-run, to see the real thing).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made once and never destroyed: tearing a Qt application down in the exit handlers,
    // after other statics are gone, crashes.
    new QApplication(argc, argv);
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("ORBIX_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Layouts settle on the event loop before the user ever sees the window: let them settle
    // here too (several rounds, as a nested layout asks its parent in turn).
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    widget->grab().save(folder + "/" + name + ".png");
}

void onNextModal(std::function<void(QWidget *)> fn)
{
    // The pending timer owns the poll; the poll knows itself only weakly, so it is freed once
    // it has found the box instead of keeping itself alive for ever.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [fn, self] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            fn(modal);
            return;
        }
        if (auto again = self.lock())
            QTimer::singleShot(5, [again] { (*again)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

void MainWindowFixture::SetUp()
{
    ensureWidgetApp();
    ASSERT_TRUE(dataDir.isValid());
}

void MainWindowFixture::load()
{
    DownloaderEnvironment env;
    env.host = &host;
    env.dataFolder = dataDir.path() + "/ORBIX";
    env.profileStoreFile = dataDir.path() + "/Arvent Systems/RemoteServer.conf";
    env.designFolder = dataDir.path() + "/Designs";
    env.prompts = &prompts;
    env.findUsbTransceiverPort = [this] { return usbTransceiverPort; };
    env.findDirectNodeUsbPorts = [this] { return directCandidates; };
    env.isDirectUsbPresent = [this](int n) { return directPresent.contains(n); };
    env.openFile = [this](const QString &path) {
        opened << path;
        return QFileInfo::exists(path) ? 42 : 2;
    };
    env.versionComments = versionComments;
    env.chooseFile = [this](const QString &title, const QString &folder, const QString &filter) {
        fileDialogs.append({title, folder, filter});
        return fileToChoose;
    };
    if (editEnvironment)
        editEnvironment(env);
    window = std::make_unique<frmDownloader>(env);
    window->Load(true);
}

void SampleDesignsFixture::SetUp()
{
    MainWindowFixture::SetUp();
    designs = dataDir.path() + "/Designs";
    QDir().mkpath(designs);
    QString error;
    ASSERT_TRUE(mkfile::WriteSamples(designs, nullptr, &error)) << error.toStdString();
}

} // namespace orbix::test
