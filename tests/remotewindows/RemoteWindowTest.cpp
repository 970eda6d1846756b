// The main window's Download with the Remote Downloader (started with --remote): the users dialog
// over the window, the chat dialog modal until the partner answers, the window's lines in order,
// and the question before a plain connection to another computer. The Remote Server is scripted;
// the partner's end of the pipe is a serial line to the in-process simulator.
#include "UiFixture.h"

#include "MkFile.h"

#include "orbixsim/Simulator.h"
#include "platform/VirtualSerialDevice.h"
#include "platform/VirtualStreamSocket.h"
#include "remote/CPipeController.h"
#include "remote/ProfileStore.h"
#include "remote/RemoteTransport.h"
#include "support/ScriptedRelay.h"
#include "support/SimulatedLine.h"
#include "ui/frmPipeChatDialog.h"
#include "ui/frmPipeUsersDialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orbix::test {
namespace {

constexpr quint16 kPort = 4000;

class RemoteWindow : public SampleDesignsFixture {
protected:
    void SetUp() override
    {
        SampleDesignsFixture::SetUp();
        relay.others = {{7, QStringLiteral("Bench")}};
        relay.partnerData = [this](const QByteArray &data) {
            if (relay.clientBaud() != 0 && partnerLine.baud() != relay.clientBaud())
                partnerLine.setSettings(settingsWithBaud(partnerLine.settings(), relay.clientBaud()));
            partnerLine.write(data);
        };
        QObject::connect(&partnerLine, &ISerialDevice::dataReceived, [this] { relay.sendData(partnerLine.read(0)); });
        freshPartner();
        partnerLine.setOpen(true);
        profile.UserName = QStringLiteral("Alice");
        profile.LogonID = QStringLiteral("tech-07");
        profile.ServerName = QStringLiteral("localhost");
        profile.ServerPort = kPort;
        profile.UniqueID = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    }
    void TearDown() override
    {
        SampleDesignsFixture::TearDown();
        simulator.reset();
    }

    // The partner's network as new: Lumen III node 5 waiting in its bootloader.
    void freshPartner()
    {
        simulator.reset();
        simulator = std::make_unique<sim::Simulator>(host, builtinWith("invalidated", sim::TransceiverMode::Absent));
        simulator->attach(partnerLine);
    }

    QString storeFile() const { return dataDir.path() + "/Arvent Systems/RemoteServer.conf"; }

    // The window started with --remote, the profile stored, Cab_Node 5 chosen and the Remote
    // Downloader selected with the profile.
    void loadRemote()
    {
        ProfileStore store(nullptr, storeFile());
        ProfileCollection saved = {profile};
        ASSERT_TRUE(store.Save(saved));
        editEnvironment = [this](DownloaderEnvironment &env) {
            env.remoteOption = true;
            env.makeTransports = [this](const TransportServices &services) {
                TransportServices s = services;
                s.makeStreamSocket = [this](const StreamSecurity &) -> std::unique_ptr<IStreamSocket> {
                    return net.makeSocket();
                };
                auto set = std::make_unique<TransportSet>(s);
                set->add(std::make_unique<RemoteTransport>(s));
                return set;
            };
        };
        load();
        window->settings().nodeDefaultOptions[DownloadSettings::SetRealTimeClock] = DownloadSettings::OptionNo;
        fileToChoose = designs + "/Cab_Node 5.bin";
        window->cmdFile->click();
        ASSERT_TRUE(window->opRemote->isVisible());
        window->opRemote->click();
        ASSERT_EQ(window->cboPipeProfiles->currentIndex(), 0);
        window->SetTarget(5);
        giveUpLater();
    }

    // Runs fn at the first moment (looked at every 0.1 s of the window's clock) the condition
    // holds, unless the guard has gone by then.
    void when(QObject *guard, std::function<bool()> condition, std::function<void()> fn)
    {
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> self = poll;
        QPointer<QObject> alive = guard;
        *poll = [this, alive, condition, fn, self] {
            if (!alive)
                return;
            if (condition()) {
                fn();
                return;
            }
            if (auto again = self.lock())
                host.post(0.1, [again] { (*again)(); });
        };
        polls.push_back(poll);
        host.post(0.1, [poll] { (*poll)(); });
    }
    // A dialog that should have gone but stays would wait for the user for ever: after ten
    // minutes of the window's clock the user gives up, and the test goes on to fail.
    void giveUpLater()
    {
        QPointer<frmPipeUsersDialog> users = window->pipeUsersDialog();
        QPointer<frmPipeChatDialog> chat = window->pipeChatDialog();
        host.post(600.0, [users, chat] {
            if (users && users->isVisible())
                users->cmdCancel->click();
            if (chat && chat->isVisible())
                chat->hide();
        });
    }
    // The user picks Bench in the users dialog and connects.
    void pickBench()
    {
        frmPipeUsersDialog *users = window->pipeUsersDialog();
        when(
            users, [users] { return users->isVisible() && users->lstUsers->count() > 0; },
            [this, users] {
                usersModalOverWindow =
                    users->windowModality() == Qt::WindowModal && users->parentWidget() == window.get();
                usersShown = itemsOf(users->lstUsers);
                for (int i = 0; i < users->lstUsers->count(); ++i)
                    if (users->lstUsers->item(i)->data(Qt::UserRole).toInt() == 7)
                        users->lstUsers->setCurrentRow(i);
                users->cmdConnect->click();
            });
    }
    static QStringList itemsOf(const QListWidget *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QStringList logLines() const
    {
        QFile f(window->files().logFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    }

    VirtualNetwork net{host, 0.002};
    ScriptedRelay relay{net, kPort};
    VirtualSerialDevice partnerLine{host};
    std::unique_ptr<sim::Simulator> simulator;
    CPipeProfile profile;
    std::vector<std::shared_ptr<std::function<void()>>> polls;
    bool usersModalOverWindow = false;
    QStringList usersShown;
};

// The typical run: the users dialog over the window, the chat dialog modal until the partner
// grants access, then the download through the pipe to "Done.".
TEST_F(RemoteWindow, ADownloadFromTheWindowThroughThePartner)
{
    loadRemote();
    relay.grantAfterPipe = false;
    pickBench();
    bool chatModalWhileWaiting = false;
    QString chatStatusWhileWaiting;
    frmPipeChatDialog *chat = window->pipeChatDialog();
    when(
        chat, [chat] { return chat->isVisible(); },
        [&, chat] {
            chatModalWhileWaiting = chat->windowModality() == Qt::WindowModal && chat->parentWidget() == window.get();
            chatStatusWhileWaiting = chat->lblStatus->text();
            host.post(1.0, [this] { relay.send(52, QByteArray(1, char(0x01))); });
        });
    window->cmdDownload->click();

    ASSERT_TRUE(window->lastDownload());
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done)
        << window->messages().lines().join('\n').toStdString();
    EXPECT_TRUE(usersModalOverWindow);
    EXPECT_EQ(usersShown, QStringList{"Bench"}) << "this client is not listed";
    EXPECT_TRUE(chatModalWhileWaiting);
    EXPECT_TRUE(chatStatusWhileWaiting.startsWith(QStringLiteral(" Waiting for Bench to accept the connection")))
        << chatStatusWhileWaiting.toStdString();
    EXPECT_FALSE(chat->isVisible()) << "the grant closed the chat dialog";

    const QStringList lines = window->messages().lines();
    const QStringList expected = {QStringLiteral("Begin Download..."),
                                  QStringLiteral("Connecting to the Remote Downloader network..."),
                                  QStringLiteral("Waiting for 'Bench' to accept the connection..."),
                                  QStringLiteral("'Bench' has granted access to the ORBIX network.")};
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(lines.mid(0, expected.size()), expected) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Done."));
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    EXPECT_TRUE(logLines().filter(QStringLiteral("tech-07")).isEmpty());
}

// While the users dialog is up, a change of the network's users reaches it through the window.
TEST_F(RemoteWindow, TheUsersDialogFollowsTheNetworksList)
{
    loadRemote();
    frmPipeUsersDialog *users = window->pipeUsersDialog();
    QStringList before, after;
    when(
        users, [users] { return users->isVisible() && users->lstUsers->count() > 0; },
        [&, users] {
            before = itemsOf(users->lstUsers);
            relay.others = {{7, QStringLiteral("Bench")}, {12, QStringLiteral("Depot")}};
            relay.send(35);
            host.post(0.5, [&, users] {
                after = itemsOf(users->lstUsers);
                users->cmdCancel->click();
            });
        });
    window->cmdDownload->click();
    EXPECT_EQ(before, QStringList{"Bench"});
    EXPECT_EQ(after, (QStringList{"Bench", "Depot"}));
    ASSERT_TRUE(window->lastDownload());
    EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Cancelled);
    EXPECT_TRUE(window->messages().lines().contains(
        QStringLiteral("The connection to the Remote Downloader network has been cancelled.")));
}

// A plain profile for another computer asks once: Yes connects and keeps "Insecure", No sends
// nothing; a loopback server or a profile that allows it already is never asked about.
TEST_F(RemoteWindow, APlainConnectionToAnotherComputerIsAskedFor)
{
    struct Row {
        const char *what;
        const char *server;
        bool insecure;
        std::optional<PromptAnswer> answer; // none: nothing may be asked
        DownloadOutcome outcome;
        bool storedInsecure;
        bool warned;
    };
    const Row rows[] = {
        {"another computer, Yes", "relay.example", false, PromptAnswer::Yes, DownloadOutcome::Done, true, true},
        {"another computer, No", "relay.example", false, PromptAnswer::No, DownloadOutcome::Cancelled, false, false},
        {"another computer, allowed before", "relay.example", true, std::nullopt, DownloadOutcome::Done, true, true},
        {"this computer", "127.0.0.1", false, std::nullopt, DownloadOutcome::Done, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        profile.ServerName = QString::fromLatin1(r.server);
        profile.Insecure = r.insecure;
        prompts.boxes.clear();
        loadRemote();
        if (r.answer)
            prompts.answer(*r.answer);
        const int connectionsBefore = relay.connections();
        pickBench(); // when it comes to that
        window->cmdDownload->click();
        ASSERT_TRUE(window->lastDownload());
        EXPECT_EQ(window->lastDownload()->outcome, r.outcome) << window->messages().lines().join('\n').toStdString();
        ASSERT_EQ(prompts.boxes.size(), r.answer ? 1u : 0u);
        if (r.answer) {
            EXPECT_EQ(prompts.boxes[0].text,
                      QStringLiteral("The connection to relay.example is not encrypted: the logon ID and the Design "
                                     "data travel in clear.  Connect anyway?"));
        }
        EXPECT_EQ(relay.connections() - connectionsBefore, r.outcome == DownloadOutcome::Done ? 1 : 0);
        ProfileCollection stored;
        ASSERT_TRUE(ProfileStore(nullptr, storeFile()).Load(stored));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].Insecure, r.storedInsecure);
        const QString warning =
            QStringLiteral("] Warning: the connection to relay.example (port 4000) is not encrypted.");
        EXPECT_EQ(logLines().filter(warning).size(), r.warned ? 1 : 0) << logLines().join('\n').toStdString();
        if (r.answer == PromptAnswer::Yes) {
            // Once allowed, the next download goes ahead without asking.
            freshPartner();
            pickBench();
            window->cmdDownload->click();
            EXPECT_EQ(window->lastDownload()->outcome, DownloadOutcome::Done);
            EXPECT_EQ(prompts.boxes.size(), 1u);
        }
        const QString log = window->files().logFile;
        window.reset();
        QFile::remove(storeFile());
        QFile::remove(log);
        freshPartner();
    }
}

} // namespace
} // namespace orbix::test
