/*
 * Drives the node default settings dialog offscreen through its options, typed values, saving,
 * cancelling and file reading. Each test gets a fresh temporary folder for the settings file,
 * which the fixture never creates, so a file exists only when the dialog saved one. Tests either
 * build the dialog with open() and work its widgets, or call the static ShowNodeSettings, which
 * runs it modally while an onNextModal handler plays the user and copies the chosen options into a
 * DownloadSettings on saving. Type 7 shows four Lumen III pages, 15 only the Lumen IV clock; the
 * last test opens it from the main window and restarts.
 */
#include "UiFixture.h"

#include "nodemaint/NodeSettingsFile.h"
#include "settings/DownloadSettings.h"
#include "ui/frmNodeDefaults.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace orbix;
using namespace orbix::test;
using Model = NodeDefaultsDialogModel;

namespace {

class NodeDefaultsDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ensureWidgetApp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Node Default Settings.res"));
    }

    // Builds a dialog on the file at path with the fixture's prompts and sink; type 7 is named
    // Lumen III and any other type Lumen IV. The file has been read by the time open returns, as
    // the damaged-file test shows.
    std::unique_ptr<frmNodeDefaults> open(int nodeType = 7)
    {
        auto dialog = std::make_unique<frmNodeDefaults>(path, prompts, &sink);
        dialog->SetNodeType(nodeType, nodeType == 7 ? QStringLiteral("Lumen III") : QStringLiteral("Lumen IV"));
        return dialog;
    }

    // The user types into a box and moves on to the next control.
    static void typeAndLeave(QWidget *box, QLineEdit *edit, const QString &text)
    {
        box->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    // Every backlight mode as the dialog shows it: (mode name, button level, LCD level).
    static QStringList backlightShown(frmNodeDefaults &dialog)
    {
        QStringList shown;
        for (int mode = 0; mode < 4; ++mode) {
            dialog.udL3BacklightMode->setValue(mode);
            shown << dialog.lblL3BacklightMode->text() + " " + dialog.cboL3ButtonBacklight->currentText() + " " +
                         dialog.cboL3LCDBacklight->currentText();
        }
        dialog.udL3BacklightMode->setValue(0);
        return shown;
    }
    // Every video source: (source name, brightness, contrast, contrast enabled).
    static QStringList displayShown(frmNodeDefaults &dialog)
    {
        QStringList shown;
        for (int source = 0; source < 4; ++source) {
            dialog.udL3VideoSource->setValue(source);
            shown << dialog.lblL3VideoSource->text() + " " + dialog.txtL3Brightness->text() + " " +
                         dialog.txtL3Contrast->text() + (dialog.txtL3Contrast->isEnabled() ? "" : " (off)");
        }
        dialog.udL3VideoSource->setValue(0);
        return shown;
    }

    QTemporaryDir dir;
    QString path;
    ScriptedPrompts prompts;
    // Collects the error log entries the dialog writes, checked after failed saves and damaged
    // reads.
    RecordingSink sink;
};

} // namespace

TEST_F(NodeDefaultsDialog, LumenIIIShowsItsPagesAndTheDefaults)
{
    auto dialog = open(7);
    dialog->show();
    saveScreenshot(dialog.get(), "nodedefaults-lumen3-clock");

    EXPECT_EQ(dialog->windowTitle(), "Lumen III Default Settings");
    ASSERT_EQ(dialog->tvMain->topLevelItemCount(), 1);
    QTreeWidgetItem *root = dialog->tvMain->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Lumen III Settings");
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 4);
    const QStringList titles{"Set real-time clock", "Reset Non-Volatile Startup Command states",
                             "Set default backlight mode settings", "Set display settings"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(root->child(i)->text(0), titles[i]);
        EXPECT_EQ(dialog->pageTitle(Model::Option(i))->text(), titles[i]);
    }
    // The first page is current on opening.
    EXPECT_EQ(dialog->tvMain->currentItem(), root->child(0));
    EXPECT_EQ(dialog->tabMain->currentIndex(), Model::L3RTC);

    const QStringList captions{"Never", "Ask during download", "Always"};
    const char *groups[] = {"opL3RTCSettings", "opL3StartupCmdsSettings", "opL3BacklightSettings", "opL3LCDSettings",
                            "opL4RTCSettings"};
    // Every option group exists by object name and offers Never, Ask during download and Always,
    // none checked until an option is set.
    for (int g = 0; g < Model::kOptionCount; ++g) {
        EXPECT_EQ(dialog->findChild<QWidget *>(groups[g]) != nullptr, true) << groups[g];
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dialog->option(Model::Option(g), i)->text(), captions[i]);
            EXPECT_FALSE(dialog->option(Model::Option(g), i)->isChecked()) << "no button set before the options are";
        }
    }
    // With no button set, each option reads as its default.
    EXPECT_EQ(dialog->Lumen3SetRTC(), 1);
    EXPECT_EQ(dialog->Lumen3ResetStartupCommands(), 0);
    EXPECT_EQ(dialog->Lumen3SetBacklights(), 0);
    EXPECT_EQ(dialog->Lumen3SetDisplaySettings(), 0);
    EXPECT_EQ(dialog->Lumen4SetRTC(), 1);

    EXPECT_EQ(backlightShown(*dialog), (QStringList{"Normal 0% 50", "Dim 50% 25", "Night 20% 10", "Max 100% MAX"}));
    EXPECT_EQ(displayShown(*dialog),
              (QStringList{"Lumen 45 N/A (off)", "Video In 1 45 50", "Video In 2 45 50", "Quick Camera 45 50"}));
    // The button combo has 32 entries and the LCD combo 87, starting with MAX.
    EXPECT_EQ(dialog->cboL3ButtonBacklight->count(), 32);
    EXPECT_EQ(dialog->cboL3LCDBacklight->count(), 87);
    EXPECT_EQ(dialog->cboL3LCDBacklight->itemText(0), "MAX");
    EXPECT_EQ(dialog->cmdSaveChanges->text(), "Save changes");
    EXPECT_EQ(dialog->cmdCancel->text(), "Cancel");

    // Choosing a tree item switches the stacked page to that option.
    root->child(2)->setSelected(true);
    dialog->tvMain->setCurrentItem(root->child(2));
    EXPECT_EQ(dialog->tabMain->currentIndex(), Model::L3Backlights);
    saveScreenshot(dialog.get(), "nodedefaults-lumen3-backlight");
    dialog->tvMain->setCurrentItem(root->child(3));
    dialog->udL3VideoSource->setValue(2);
    EXPECT_EQ(dialog->tabMain->currentIndex(), Model::L3DisplaySettings);
    saveScreenshot(dialog.get(), "nodedefaults-lumen3-display");
    // Only saving writes the file.
    EXPECT_FALSE(QFileInfo::exists(path)) << "showing the dialog writes nothing";
}

TEST_F(NodeDefaultsDialog, LumenIVHasOnlyTheClock)
{
    auto dialog = open(15);
    // An option set before showing is shown checked: 2 checks Always.
    dialog->SetLumen4SetRTC(2);
    dialog->show();
    saveScreenshot(dialog.get(), "nodedefaults-lumen4");
    EXPECT_EQ(dialog->windowTitle(), "Lumen IV Default Settings");
    QTreeWidgetItem *root = dialog->tvMain->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Lumen IV Settings");
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "Set real-time clock");
    EXPECT_EQ(dialog->tabMain->currentIndex(), Model::L4RTC);
    EXPECT_TRUE(dialog->option(Model::L4RTC, 2)->isChecked());
    EXPECT_EQ(dialog->Lumen4SetRTC(), 2);
    dialog->option(Model::L4RTC, 0)->click();
    EXPECT_EQ(dialog->Lumen4SetRTC(), 0);
    // 3 is beyond the three buttons: none stays checked and the option reads as its default 1.
    dialog->SetLumen4SetRTC(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dialog->option(Model::L4RTC, i)->isChecked());
    EXPECT_EQ(dialog->Lumen4SetRTC(), 1);
}

TEST_F(NodeDefaultsDialog, TypedValuesAreTakenWhenTheBoxIsLeft)
{
    auto dialog = open(7);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));

    dialog->tvMain->setCurrentItem(dialog->tvMain->topLevelItem(0)->child(3));
    dialog->udL3VideoSource->setValue(1);
    struct Case {
        const char *typed;
        const char *shown;
    };
    // Brightness is clamped to 0..100, text without a number gives 45 (not the 0 left by the case
    // before), and a leading number is taken from "62 %". Index 1 in the model is source 1, Video
    // In 1.
    for (const Case &c : {Case{"150", "100"}, Case{"-3", "0"}, Case{"abc", "45"}, Case{"62 %", "62"}}) {
        typeAndLeave(dialog->txtL3Brightness, dialog->txtL3Brightness, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->txtL3Brightness->text(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(dialog->model().brightness()[1], QByteArray(c.shown).toInt()) << c.typed;
    }
    typeAndLeave(dialog->txtL3Contrast, dialog->txtL3Contrast, "70");
    EXPECT_EQ(dialog->model().contrast()[1], 70);

    dialog->tvMain->setCurrentItem(dialog->tvMain->topLevelItem(0)->child(2));
    dialog->udL3BacklightMode->setValue(1);
    // Typing 17 into the button combo selects the entry at index 17, shown as "18%".
    typeAndLeave(dialog->cboL3ButtonBacklight, dialog->cboL3ButtonBacklight->lineEdit(), "17");
    EXPECT_EQ(dialog->cboL3ButtonBacklight->currentText(), "18%");
    EXPECT_EQ(dialog->cboL3ButtonBacklight->currentIndex(), 17);
    typeAndLeave(dialog->cboL3LCDBacklight, dialog->cboL3LCDBacklight->lineEdit(), "MAX");
    EXPECT_EQ(dialog->cboL3LCDBacklight->currentText(), "MAX");
    // MAX is stored in the model as -43 for mode 1.
    EXPECT_EQ(dialog->model().lcdBacklight()[1], -43);
    // Picking from the list stores the entry at once.
    dialog->udL3BacklightMode->setValue(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to play a pick from the list.
    dialog->cboL3LCDBacklight->setCurrentIndex(6); // "80"
    emit dialog->cboL3LCDBacklight->activated(6);
    EXPECT_EQ(dialog->model().lcdBacklight()[2], 80);
}

TEST_F(NodeDefaultsDialog, ChangedValuesAreSavedAndShownAgainAfterReopening)
{
    DownloadSettings settings;
    // ShowNodeSettings starts from a default DownloadSettings, whose options check Ask for the
    // Lumen III clock and Never for the startup commands.
    onNextModal([this](QWidget *w) {
        auto *dialog = qobject_cast<frmNodeDefaults *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->option(Model::L3RTC, 1)->isChecked()) << "the settings' options are shown";
        EXPECT_TRUE(dialog->option(Model::L3StartupCmds, 0)->isChecked());
        saveScreenshot(dialog, "nodedefaults-lumen3-from-settings");
        dialog->option(Model::L3RTC, 2)->click();
        dialog->option(Model::L3Backlights, 1)->click();
        // Typed and not left: the value still counts when the mode moves on and when saved.
        dialog->udL3BacklightMode->setValue(3);
        dialog->cboL3ButtonBacklight->lineEdit()->selectAll();
        QTest::keyClicks(dialog->cboL3ButtonBacklight->lineEdit(), "33");
        // The mode is already at its top of 3, so up leaves it there and down moves to 2; leaving
        // mode 3 takes the typed 33.
        dialog->udL3BacklightMode->upButton->click(); // stays at 3, the top
        dialog->udL3BacklightMode->downButton->click();
        dialog->udL3VideoSource->setValue(3);
        dialog->txtL3Brightness->selectAll();
        // Typed and not left before Save: the 150 is still taken, clamped to 100.
        QTest::keyClicks(dialog->txtL3Brightness, "150");
        dialog->cmdSaveChanges->click();
    });
    EXPECT_TRUE(frmNodeDefaults::ShowNodeSettings(7, "Lumen III", settings, path, prompts, &sink));
    // Options in page order: clock Always (2), startup Never, backlights Ask (1), display Never;
    // the Lumen IV clock stays at 1.
    EXPECT_EQ(settings.nodeDefaultOptions, (std::array<std::uint8_t, 4>{2, 0, 1, 0}));
    EXPECT_EQ(settings.lumen4SetRealTimeClock, 1);
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 242);
    // Brightness of Quick Camera is the record at address 1; button of Max at address 24.
    EXPECT_EQ(bytes.mid(1 + 10 * 1, 10), QByteArray::fromHex("09ffff07010000086400"));
    EXPECT_EQ(bytes.mid(1 + 10 * 8, 10), QByteArray::fromHex("09ffff07180000082300")); // 33 -> 35%

    // A new dialog reads the saved file back: Max shows 35% and Quick Camera 100.
    auto again = open(7);
    EXPECT_EQ(backlightShown(*again), (QStringList{"Normal 0% 50", "Dim 50% 25", "Night 20% 10", "Max 35% MAX"}));
    EXPECT_EQ(displayShown(*again),
              (QStringList{"Lumen 45 N/A (off)", "Video In 1 45 50", "Video In 2 45 50", "Quick Camera 100 50"}));
    EXPECT_TRUE(sink.errorLog.isEmpty());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(NodeDefaultsDialog, CancelKeepsTheFileAndTheOptions)
{
    DownloadSettings settings;
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmNodeDefaults *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->option(Model::L4RTC, 2)->click();
        dialog->cmdCancel->click();
    });
    // Cancel returns false, leaves the settings equal to a default DownloadSettings and writes no
    // file.
    EXPECT_FALSE(frmNodeDefaults::ShowNodeSettings(15, "Lumen IV", settings, path, prompts, &sink));
    EXPECT_EQ(settings, DownloadSettings());
    EXPECT_FALSE(QFileInfo::exists(path));

    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmNodeDefaults *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->option(Model::L3RTC, 0)->click();
        // Esc behaves as Cancel.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(frmNodeDefaults::ShowNodeSettings(7, "Lumen III", settings, path, prompts, &sink)) << "Esc cancels";
    EXPECT_EQ(settings, DownloadSettings());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(prompts.boxes.empty());

    // Node type 12 gets no dialog and the call returns false.
    EXPECT_FALSE(frmNodeDefaults::ShowNodeSettings(12, "Lumen III Touch", settings, path, prompts, &sink))
        << "no dialog for other node types";
}

TEST_F(NodeDefaultsDialog, TheCloseBoxAsksWhetherToSave)
{
    // Each pass starts with no file and no recorded boxes, so Yes and No are checked apart.
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        SCOPED_TRACE(answer == PromptAnswer::Yes ? "Yes" : "No");
        QFile::remove(path);
        prompts.boxes.clear();
        prompts.answer(answer);
        DownloadSettings settings;
        onNextModal([](QWidget *w) {
            auto *dialog = qobject_cast<frmNodeDefaults *>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->option(Model::L3DisplaySettings, 2)->click();
            // Closing by the close box asks a Yes/No question; Yes saves the file, copies the
            // display option (Always, 2) into the settings and returns true, No leaves both
            // untouched.
            dialog->close();
        });
        const bool saved = frmNodeDefaults::ShowNodeSettings(7, "Lumen III", settings, path, prompts, &sink);
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, "Would you like to save any changes made to these settings?");
        EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Question);
        EXPECT_EQ(saved, answer == PromptAnswer::Yes);
        EXPECT_EQ(QFileInfo::exists(path), saved);
        EXPECT_EQ(settings.nodeDefaultOptions[DownloadSettings::SetDisplaySettings], saved ? 2 : 0);
    }
}

TEST_F(NodeDefaultsDialog, AFailedSaveSaysSoAndKeepsTheDialogOpen)
{
    // The folder "gone" never exists, so writing the file fails.
    path = dir.filePath(QStringLiteral("gone/Node Default Settings.res"));
    auto dialog = open(7);
    dialog->show();
    prompts.answer(PromptAnswer::Ok);
    // A failed save shows an exclamation box with the error, logs one entry and keeps the dialog
    // open with saved() false; Cancel still closes it.
    dialog->cmdSaveChanges->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->saved());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("The node default settings could not be saved.  Error Description: "))
        << prompts.boxes[0].text.toStdString();
    EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Exclamation);
    EXPECT_EQ(sink.errorLog.size(), 1);
    dialog->cmdCancel->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(NodeDefaultsDialog, ADamagedFileShowsWhatCanBeRead)
{
    // A leading byte, one whole record and the start of a second record cut short.
    ASSERT_NO_FATAL_FAILURE(writeAll(path, QByteArray::fromHex("00"
                                                               "09ffff07000000081e00" // brightness of Lumen = 30
                                                               "09ffff0701")));       // cut off
    auto dialog = open(7);
    // The whole record is used (Lumen brightness 30) and everything else keeps its default.
    EXPECT_EQ(displayShown(*dialog),
              (QStringList{"Lumen 30 N/A (off)", "Video In 1 45 50", "Video In 2 45 50", "Quick Camera 45 50"}));
    EXPECT_EQ(sink.errorLog.size(), 1);
    // The unreadable file is kept beside the path with ".bad" appended, and one error is logged.
    EXPECT_TRUE(QFileInfo::exists(path + ".bad"));
}

namespace {

class MainWindowNodeDefaults : public MainWindowFixture {};

// The Lumen IV clock option, chosen in the window, is there again after the program restarts.
TEST_F(MainWindowNodeDefaults, LumenIVClockOptionSurvivesARestart)
{
    load();
    // The Lumen IV clock option starts at 1 on a fresh machine.
    ASSERT_EQ(window->settings().lumen4SetRealTimeClock, 1);
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmNodeDefaults *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->option(Model::L4RTC, 2)->click();
        dialog->cmdSaveChanges->click();
    });
    // The node settings menu actions are indexed by node type; 15 opens the Lumen IV dialog.
    window->mnuOptionsNodeSettings[15]->trigger();
    EXPECT_EQ(window->settings().lumen4SetRealTimeClock, 2);

    window.reset();
    // A new window reads the option back, and the dialog opened from it shows Always.
    load();
    EXPECT_EQ(window->settings().lumen4SetRealTimeClock, 2);
    onNextModal([](QWidget *w) {
        auto *dialog = qobject_cast<frmNodeDefaults *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->option(Model::L4RTC, 2)->isChecked()) << "shown as Always";
        dialog->cmdCancel->click();
    });
    window->mnuOptionsNodeSettings[15]->trigger();
}

} // namespace
