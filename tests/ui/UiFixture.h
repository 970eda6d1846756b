#pragma once

#include "platform/VirtualHost.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "ui/frmDownloader.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orbix::test {

void ensureWidgetApp();

// Saves a picture of the widget when ORBIX_SCREENSHOTS names a folder, so a person can look.
void saveScreenshot(QWidget *widget, const QString &name);

// Runs fn on the next modal dialog that opens (after exec() has started).
void onNextModal(std::function<void(QWidget *)> fn);

// The main window on a fresh data folder, with ports and answers under the test's control.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { window.reset(); }
    // Builds and loads the window with the environment as the test has set it.
    void load();

    QTemporaryDir dataDir;
    // The window's clock: its timers move only when the test advances it.
    VirtualHost host;
    ScriptedPrompts prompts;
    int usbTransceiverPort = 0;
    QList<int> directCandidates;
    QList<int> directPresent;
    QStringList opened;
    QString versionComments;
    // What the file dialog answers, and what it was asked (title, start folder, filter).
    QString fileToChoose;
    QList<QStringList> fileDialogs;
    // Last changes to the environment before the window is made.
    std::function<void(DownloaderEnvironment &)> editEnvironment;
    std::unique_ptr<frmDownloader> window;
};

// The same with the sample files of orbix-mkfile in the window's design folder.
class SampleDesignsFixture : public MainWindowFixture {
protected:
    void SetUp() override;

    QString designs;
};

} // namespace orbix::test
