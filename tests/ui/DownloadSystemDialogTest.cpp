// Options > Download System... offscreen, against the simulated network on a virtual clock: the
// plan in the table, each node downloaded as the Download button downloads one file (the
// window's message list and progress bars), each row filled in, the summary box, and Esc.
#include "UiFixture.h"

#include "MkFile.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualSerialDevice.h"
#include "support/FileBytes.h"
#include "ui/frmDownloadSystem.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace orbix;
using namespace orbix::test;

namespace {

// Each test calls loadWith before anything else, so the simulator exists before the window opens
// any port; every port the window makes is a virtual device attached to that one simulator.
class SystemDialog : public SampleDesignsFixture {
protected:
    void TearDown() override
    {
        SampleDesignsFixture::TearDown();
        // The simulator is released only after the base teardown, so it outlives anything the base
        // fixture releases.
        simulator.reset();
    }

    void loadWith(const char *builtin)
    {
        simulator = std::make_unique<sim::Simulator>(host, *sim::builtinScenario(QString::fromLatin1(builtin)));
        // Set before load(), so the window built there makes its serial devices through this
        // factory.
        editEnvironment = [this](DownloaderEnvironment &env) {
            env.makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
                auto device = std::make_unique<VirtualSerialDevice>(host);
                simulator->attach(*device);
                return device;
            };
        };
        load();
        // Turns off the clock question a Lumen download would ask, so the summary box is the only
        // prompt left to answer.
        window->settings().nodeDefaultOptions[DownloadSettings::SetRealTimeClock] = DownloadSettings::OptionNo;
    }

    // The demo's system in a folder of its own: nodes 1, 2, 3 and the Lumen III at node 5.
    QString demoFolder()
    {
        const QString folder = designs + "/Demo";
        QDir().mkpath(folder);
        // Cab_Node 5.bin is copied in as Demo_Node 5.bin so it joins the Demo system as node 5;
        // every other file not starting with Demo_ is left out.
        for (const mkfile::SampleFile &f : mkfile::Samples()) {
            QString name = f.name;
            if (name == "Cab_Node 5.bin")
                name = "Demo_Node 5.bin";
            else if (!name.startsWith("Demo_"))
                continue;
            EXPECT_TRUE(mkfile::Write(folder + "/" + name, f.spec));
        }
        return folder;
    }

    // Opens the dialog, chooses the folder, lets `inside` act, and closes it again.
    void withDialog(const QString &folder, const std::function<void(frmDownloadSystem &)> &inside)
    {
        // If the menu action never opens the modal dialog, this stays false and the check after
        // trigger() fails.
        bool opened = false;
        onNextModal([&](QWidget *w) {
            auto *dialog = qobject_cast<frmDownloadSystem *>(w);
            ASSERT_NE(dialog, nullptr);
            opened = true;
            // Browse then returns the folder without showing a file dialog, and the plan is built
            // from it.
            dialog->chooseFolder = [folder](const QString &) { return folder; };
            dialog->cmdBrowse->click();
            inside(*dialog);
            // Closing from inside the hook ends the modal loop, so trigger() returns to the test.
            dialog->cmdClose->click();
        });
        window->mnuOptionsDownloadSystem->trigger();
        EXPECT_TRUE(opened);
    }

    static QStringList column(const QTableWidget *table, int c)
    {
        QStringList cells;
        // A missing cell counts as an empty string, so the list always has one entry per row.
        for (int row = 0; row < table->rowCount(); ++row)
            cells << (table->item(row, c) ? table->item(row, c)->text() : QString());
        return cells;
    }

    std::unique_ptr<sim::Simulator> simulator;
};

TEST_F(SystemDialog, ProgramsTheDemoAndFillsEveryRow)
{
    loadWith("demo");
    const QString folder = demoFolder();
    prompts.answer(PromptAnswer::Ok); // the summary box
    QStringList nodes, planned, before, after, results;
    withDialog(folder, [&](frmDownloadSystem &d) {
        EXPECT_EQ(d.txtFolder->text(), QDir::toNativeSeparators(folder));
        // Read before Download is clicked, while the rows are still in node-number order.
        planned = column(d.tblPlan, frmDownloadSystem::ColNode);
        ASSERT_TRUE(d.cmdDownload->isEnabled());
        d.cmdDownload->click();
        saveScreenshot(&d, "download-system");
        nodes = column(d.tblPlan, frmDownloadSystem::ColNode);
        before = column(d.tblPlan, frmDownloadSystem::ColBefore);
        after = column(d.tblPlan, frmDownloadSystem::ColAfter);
        results = column(d.tblPlan, frmDownloadSystem::ColResult);
    });
    EXPECT_EQ(planned, (QStringList{"1", "2", "3", "5"})) << "by node number until the network is looked at";
    // Node 5 moves to the front because it is waiting at 99, and live nodes cannot be downloaded
    // while it waits.
    EXPECT_EQ(nodes, (QStringList{"5", "1", "2", "3"}));
    // Each row's state before and after its download comes from the simulator: the Lumen waits at
    // 99, and the others report the OS each one runs.
    EXPECT_EQ(before, (QStringList{"waiting at 99", "live, OS 6.02", "live, OS 2.10", "live, OS 1.15"}));
    EXPECT_EQ(after, QStringList(4, "live, Design 6.2.14"));
    EXPECT_EQ(results, QStringList(4, "done")) << window->messages().lines().join('\n').toStdString();

    ASSERT_FALSE(prompts.boxes.empty());
    const MessageBoxRequest &summary = prompts.boxes.back();
    EXPECT_EQ(summary.title, "Download System");
    EXPECT_EQ(summary.text, "4 of 4 nodes done or already up to date.");
    EXPECT_EQ(summary.icon, PromptIcon::Information);

    // The last node's download went through the window's own list and bars.
    EXPECT_EQ(window->messages().lines().last(), "Done.");
    EXPECT_EQ(window->pbDownload->value(), window->pbDownload->maximum());
    EXPECT_GT(window->pbDownload->value(), 0);
    for (int n : {1, 2, 3, 5}) {
        const sim::NodeState *node = simulator->nodeByNumber(n);
        EXPECT_EQ(node->downloads, 1) << "node " << n;
        const QString file = folder + QStringLiteral("/Demo_Node %1.bin").arg(n);
        // Region 0 of each node's file must equal the image the node stored under 3.0.
        EXPECT_EQ(node->images.at("3.0"), regionBytes(file, 0)) << "node " << n;
    }
    EXPECT_TRUE(window->TimerUSBDetect.isActive()) << "port detection runs again afterwards";
}

// Esc twice while the second node is being looked for cancels that node as the window's Esc
// cancels a download; the nodes after it are skipped, and the summary says so.
TEST_F(SystemDialog, EscTwiceCancelsTheRunningNodeAndSkipsTheRest)
{
    loadWith("demo");
    const QString folder = demoFolder();
    prompts.answer(PromptAnswer::Ok);
    QStringList results;
    withDialog(folder, [&](frmDownloadSystem &d) {
        int begun = 0;
        // The dialog is the connection's context, so the connection goes away with the dialog.
        QObject::connect(&window->messages(), &QAbstractItemModel::rowsInserted, &d,
                         [&](const QModelIndex &, int first, int) {
                             const QString line = window->messages().lines().value(first);
                             // Node 5 runs first, so the second "Begin Download..." belongs to
                             // node 1.
                             if (line == "Begin Download...")
                                 ++begun;
                             if (begun == 2 && line == "Listening for a live ORBIX 2000 System...")
                                 host.post(0.0, [&d] {
                                     QTest::keyClick(&d, Qt::Key_Escape);
                                     QTest::keyClick(&d, Qt::Key_Escape);
                                 });
                         });
        d.cmdDownload->click();
        results = column(d.tblPlan, frmDownloadSystem::ColResult);
        EXPECT_TRUE(d.isVisible()) << "Esc during the run does not close the dialog";
    });
    // Node 5 has already finished; node 1 is cancelled, and nodes 2 and 3 never start.
    EXPECT_EQ(results, (QStringList{"done", "cancelled", "skipped", "skipped"}));
    ASSERT_FALSE(prompts.boxes.empty());
    const MessageBoxRequest &summary = prompts.boxes.back();
    EXPECT_EQ(summary.text, "1 of 4 nodes done or already up to date.\n\nNode 1: cancelled\nNode 2: skipped\n"
                            "Node 3: skipped");
    EXPECT_EQ(summary.icon, PromptIcon::Exclamation);
    EXPECT_TRUE(window->messages().lines().contains("** Download cancelled by user **"));
    // The cancelled node received nothing.
    EXPECT_EQ(simulator->nodeByNumber(1)->downloads, 0);
}

TEST_F(SystemDialog, AFolderOfSeveralSystemsOffersAChoice)
{
    loadWith("demo");
    QStringList systems;
    QStringList nodes;
    // The shared designs folder holds files of both systems, so the dialog offers a choice between
    // them.
    withDialog(designs, [&](frmDownloadSystem &d) {
        for (int i = 0; i < d.cboSystem->count(); ++i)
            systems << d.cboSystem->itemText(i);
        EXPECT_TRUE(d.cboSystem->isVisibleTo(&d));
        // Choosing an entry rebuilds the plan for that system.
        d.cboSystem->setCurrentIndex(int(systems.indexOf("Demo")));
        nodes = column(d.tblPlan, frmDownloadSystem::ColNode);
        EXPECT_TRUE(d.cmdDownload->isEnabled());
    });
    EXPECT_EQ(systems, (QStringList{"Cab", "Demo"}));
    // No node 5 here: in the shared folder the Lumen file is still named Cab_Node 5.bin, so it
    // belongs to the Cab system.
    EXPECT_EQ(nodes, (QStringList{"1", "2", "3"}));
}

} // namespace
