// The modem's dialogs, offscreen: the phone number dialog and the modem detection dialog, which
// probes the ports on a simulated line.
#include "UiFixture.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/Recorders.h"
#include "ui/frmModemAutoDetect.h"
#include "ui/frmPhoneNumber.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace orbix;
using namespace orbix::test;

namespace {

// COM ports behind one simulated control: a modem on the ports in `modems`, nothing on the others.
// Keeps which ports heard anything.
class PortsWithModems : public ISerialPeer {
public:
    // Registers itself as the device's peer, so whatever the code under test writes to that device
    // arrives in bytesFromHost.
    PortsWithModems(Host &host, VirtualSerialDevice &device, std::set<int> modems)
        : m_host(host), m_device(device), m_modems(std::move(modems))
    {
        device.setPeer(this);
    }
    void bytesFromHost(const QByteArray &data) override
    {
        // The port is read when bytes arrive, so heard lists every probed port whether or not a
        // modem answers; ports without a modem get no reply at all.
        const int port = m_device.commPort();
        heard.insert(port);
        if (!m_modems.count(port))
            return;
        // Characters gather in m_line until a carriage return, so a command split over several
        // writes still forms one line; each '\r' gives one reply, and text after the last '\r'
        // waits for the next call. Example: "ati3\r" becomes "ATI3" and is answered with an
        // identification line followed by OK, while "AT\r" gets OK alone.
        for (char c : data) {
            if (c != '\r') {
                m_line.append(c);
                continue;
            }
            const QByteArray line = m_line.toUpper();
            m_line.clear();
            QByteArray reply = "\r\nOK\r\n";
            if (line == "ATI3")
                reply = "\r\nSIM MODEM\x07 56K\r\n" + reply;
            // The reply is posted 0.01 s ahead on the host clock, so it arrives only as virtual
            // time advances; the lambda captures this, so the peer must outlive the queued call.
            m_host.post(0.01, [this, reply] { m_device.deliver(reply); });
        }
    }
    // Every port that received any bytes, modem or not; the tests read it to prove which ports
    // were probed.
    std::set<int> heard;

private:
    Host &m_host;
    VirtualSerialDevice &m_device;
    std::set<int> m_modems;
    QByteArray m_line;
};

class ModemDialogs : public ::testing::Test {
protected:
    ModemDialogs() { ensureWidgetApp(); }

    // A detection dialog whose control reaches modems on these ports; skip: ports not probed.
    std::unique_ptr<frmModemAutoDetect> detection(std::set<int> modems, std::set<int> skip = {})
    {
        // The factory makes a fresh device and peer on every call and overwrites peer, so peer and
        // its heard set reflect only the most recently made device. modems is copied into the
        // lambda because the call can come after detection() has returned.
        auto dialog = std::make_unique<frmModemAutoDetect>(
            host,
            [this, modems]() -> std::unique_ptr<ISerialDevice> {
                auto d = std::make_unique<VirtualSerialDevice>(host);
                peer = std::make_unique<PortsWithModems>(host, *d, modems);
                return d;
            },
            std::move(skip));
        return dialog;
    }

    VirtualHost host;
    ScriptedPrompts prompts;
    // Owns the peer of the latest device; stays null until the dialog first asks for a device.
    std::unique_ptr<PortsWithModems> peer;
};

} // namespace

// Starting from "99", the caret sits after the given text with nothing selected; typing "(01)
// 2x34-5;" keeps digits, brackets, space and dash but drops x and ;. The string passed in is
// updated with the formatted text, while PhoneNumber() gives the digits alone.
TEST_F(ModemDialogs, ThePhoneNumberKeepsItsDigits)
{
    frmPhoneNumber dialog(prompts);
    QString number = QStringLiteral("99");
    onNextModal([&](QWidget *) {
        // The caret is at the end of what was given; other keys are not taken.
        EXPECT_FALSE(dialog.tbPhoneNumber->hasSelectedText());
        EXPECT_EQ(dialog.tbPhoneNumber->cursorPosition(), 2);
        EXPECT_EQ(dialog.tbPhoneNumber->text(), QStringLiteral("99"));
        QTest::keyClicks(dialog.tbPhoneNumber, QStringLiteral("(01) 2x34-5;"));
        dialog.cmdOk->click();
    });
    ASSERT_TRUE(dialog.ShowDialog(number));
    EXPECT_EQ(number, QStringLiteral("99(01) 234-5"));
    // Two literals joined by the compiler: the expected digits are 99012345.
    EXPECT_EQ(dialog.PhoneNumber(), QStringLiteral("9901234"
                                                   "5"));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ModemDialogs, ATooShortNumberIsAskedAgain)
{
    prompts.strict = false;
    frmPhoneNumber dialog(prompts);
    QString number;
    onNextModal([&](QWidget *) {
        // Two digits are refused with a box and the dialog stays open; with a third digit OK is
        // accepted, so three digits pass here.
        QTest::keyClicks(dialog.tbPhoneNumber, QStringLiteral("1-2"));
        dialog.cmdOk->click();
        EXPECT_TRUE(dialog.isVisible()) << "closed with two digits";
        QTest::keyClicks(dialog.tbPhoneNumber, QStringLiteral("3"));
        dialog.cmdOk->click();
    });
    ASSERT_TRUE(dialog.ShowDialog(number));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Please enter a valid phone number to continue."));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("ORBIX Downloader"));
    EXPECT_EQ(dialog.PhoneNumber(), QStringLiteral("123"));
}

TEST_F(ModemDialogs, CancelGivesNoNumber)
{
    frmPhoneNumber dialog(prompts);
    QString number = QStringLiteral("5551234");
    onNextModal([&](QWidget *) { dialog.cmdCancel->click(); });
    // Cancel returns false and leaves the caller's number as it was.
    EXPECT_FALSE(dialog.ShowDialog(number));
    EXPECT_TRUE(dialog.Canceled());
    EXPECT_EQ(number, QStringLiteral("5551234"));
}

TEST_F(ModemDialogs, DetectionListsTheModemsAndNeverProbesASkippedPort)
{
    // Modems answer on ports 2 and 9, and port 3 is excluded from probing.
    auto dialog = detection({2, 9}, {3});
    // Before any detection nothing is selected (port 0) and OK is disabled.
    EXPECT_EQ(dialog->SelectedPort(), 0);
    EXPECT_FALSE(dialog->cmdOk->isEnabled());
    dialog->cmdDetect_Click();
    ASSERT_EQ(dialog->lstModems->count(), 2);
    // Each entry is "COMn - " followed by the identification line, its control character shown as
    // '?'.
    EXPECT_EQ(dialog->lstModems->item(0)->text(), QStringLiteral("COM2 - SIM MODEM? 56K"));
    EXPECT_EQ(dialog->lstModems->item(1)->text(), QStringLiteral("COM9 - SIM MODEM? 56K"));
    EXPECT_EQ(dialog->lblInformation->text(), QStringLiteral("2 modems detected"));
    EXPECT_EQ(dialog->lblInformation->textFormat(), Qt::PlainText);
    // The first modem found is selected at once, which enables OK.
    EXPECT_EQ(dialog->SelectedPort(), 2);
    EXPECT_TRUE(dialog->cmdOk->isEnabled());
    EXPECT_EQ(peer->heard.count(3), 0u) << "an AT went to a skipped port";
    // Port 16, which has no modem, is still probed, so the scan reaches at least that far.
    EXPECT_EQ(peer->heard.count(16), 1u);
    // Changing the row changes SelectedPort to that row's port.
    dialog->lstModems->setCurrentRow(1);
    EXPECT_EQ(dialog->SelectedPort(), 9);
}

TEST_F(ModemDialogs, DetectionCounts)
{
    struct Case {
        std::set<int> modems;
        const char *count;
    };
    // Zero modems use the wording "No modems", one the singular; OK is enabled only when something
    // was found.
    const Case cases[] = {{{}, "No modems detected"}, {{4}, "1 modem detected"}};
    for (const Case &c : cases) {
        auto dialog = detection(c.modems);
        dialog->cmdDetect_Click();
        EXPECT_EQ(dialog->lblInformation->text(), QString::fromLatin1(c.count));
        EXPECT_EQ(dialog->cmdOk->isEnabled(), !c.modems.empty());
    }
}

TEST_F(ModemDialogs, TheSavedPortIsProbedAloneAndSelected)
{
    auto dialog = detection({5});
    dialog->SetModemInitString(QStringLiteral("AT&F"));
    // Setting a saved port probes that port alone and selects it when a modem answers there.
    dialog->SetSelectedPort(5);
    EXPECT_EQ(peer->heard, std::set<int>{5});
    EXPECT_EQ(dialog->SelectedPort(), 5);
    EXPECT_EQ(dialog->ModemInitString(), QStringLiteral("AT&F"));
    // OK leaves Canceled false.
    dialog->cmdOk_Click();
    EXPECT_FALSE(dialog->Canceled());
    // A saved port without a modem selects nothing.
    auto other = detection({});
    // Port 7 has no modem, so SelectedPort stays 0.
    other->SetSelectedPort(7);
    EXPECT_EQ(other->SelectedPort(), 0);
}

// "Modem Settings..." in the window: the modem chosen there is saved with its init string and
// the port shows as a modem.
TEST_F(MainWindowFixture, ModemSettingsStoreTheChosenModem)
{
    // Modems answer on 2 and 4, but 4 is the USB Transceiver's port, which detection leaves out,
    // so only COM2 is listed.
    usbTransceiverPort = 4;
    std::unique_ptr<PortsWithModems> peer;
    editEnvironment = [this, &peer](DownloaderEnvironment &env) {
        // peer is a local captured by reference and is set when the dialog first asks for a
        // device.
        env.makeSerialDevice = [this, &peer]() -> std::unique_ptr<ISerialDevice> {
            auto d = std::make_unique<VirtualSerialDevice>(host);
            peer = std::make_unique<PortsWithModems>(host, *d, std::set<int>{2, 4});
            return d;
        };
    };
    load();
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmModemAutoDetect *>(w);
        ASSERT_TRUE(dialog);
        dialog->cmdDetect_Click();
        // The USB Transceiver's port is never asked.
        EXPECT_EQ(dialog->lstModems->count(), 1);
        dialog->txtModemInitString->setText(QStringLiteral("AT&F"));
        dialog->cmdOk->click();
    });
    // Opens the dialog modally; the handler above runs inside it.
    window->ShowModemAutoDetectDialog();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->heard.count(4), 0u);
    // OK stores the modem's port and init string in the settings file, read back here.
    const DownloadSettings saved = loadDownloadSettings(window->files().settingsFile);
    EXPECT_EQ(saved.modemPort, 2);
    EXPECT_EQ(saved.modemInitString, QStringLiteral("AT&F"));
    // Moving the slider to the modem's port shows it as a modem.
    window->slPort->setValue(2);
    EXPECT_EQ(window->opLocal->text(), QStringLiteral("Modem (COM2)"));
}
