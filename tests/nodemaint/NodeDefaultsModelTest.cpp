/*
 * Tests for NodeDefaultsDialogModel, driving it the way a dialog would. Text typed into a field
 * goes to a *Left method, which parses, clamps and stores it, then returns either the text the
 * field should show or the list index it selects. Each table-driven test builds a fresh model per
 * case, so a value stored by one case cannot leak into the next. Later tests cover the fixed entry
 * lists and names, the pages each node type gets, how option buttons map to stored values, how
 * options move to and from DownloadSettings, and how stored node settings load back.
 */
#include "nodemaint/NodeDefaultsDialogModel.h"
#include "settings/DownloadSettings.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orbix;
using Model = NodeDefaultsDialogModel;

// Typed brightness and contrast are clamped to 0..100 and rounded to the nearest integer. A
// trailing percent sign and surrounding spaces are accepted. Text with anything else in it, or
// "inf" and "nan", leaves the stored value, which both fields expect to be 45 here. An overflowing
// exponent clamps like any large number, so "1e999" shows 100.
TEST(NodeDefaultsModel, BrightnessAndContrastTypedAsText)
{
    struct Case {
        const char *typed;
        const char *shown;
    };
    const Case cases[] = {
        {"150", "100"}, {"-3", "0"},   {"abc", "45"},    {"", "45"},      {"60%", "60"},  {" 7 % ", "7"},
        {"45.6", "46"}, {"0.4", "0"},  {"1e2", "100"},   {"12abc", "45"}, {"5%0", "45"},  {"inf", "45"},
        {"nan", "45"},  {"+20", "20"}, {"1e999", "100"}, {"-1e999", "0"}, {"100", "100"}, {"0", "0"},
    };
    for (const Case &c : cases) {
        Model model;
        // Source 2 is chosen because source 0 has no contrast (see the next test), so both fields
        // accept input here.
        model.setVideoSource(2);
        EXPECT_EQ(model.brightnessLeft(QString::fromLatin1(c.typed)), QLatin1String(c.shown)) << c.typed;
        // The stored number must match the shown text, so the expected value is read back from the
        // same string.
        EXPECT_EQ(model.brightness()[2], QByteArray(c.shown).toInt()) << c.typed;
        EXPECT_EQ(model.contrastLeft(QString::fromLatin1(c.typed)), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(model.contrast()[2], QByteArray(c.shown).toInt()) << c.typed;
        // Only the shown source changes.
        EXPECT_EQ(model.brightness()[1], 45) << c.typed;
        EXPECT_EQ(model.contrast()[3], 50) << c.typed;
    }
}

// Source 0 is the node's own display. Its contrast field is disabled, shows "N/A" even after text
// is typed, and keeps its stored 50.
TEST(NodeDefaultsModel, ContrastOfTheNodesOwnDisplayIsNotApplicable)
{
    Model model;
    EXPECT_EQ(model.videoSource(), 0);
    EXPECT_FALSE(model.contrastEnabled());
    EXPECT_EQ(model.contrastShown(), QStringLiteral("N/A"));
    EXPECT_EQ(model.contrastLeft(QStringLiteral("10")), QStringLiteral("N/A"));
    EXPECT_EQ(model.contrast()[0], 50);
    // Moving to source 3 re-enables the field, which then shows that source's stored 50.
    model.setVideoSource(3);
    EXPECT_TRUE(model.contrastEnabled());
    EXPECT_EQ(model.contrastShown(), QStringLiteral("50"));
    EXPECT_EQ(model.videoSourceLabel(), QStringLiteral("Quick Camera"));
}

// A typed level selects the closest entry of the button list. The percent sign and trailing junk
// are dropped, numbers out of range clamp to the ends, and fractions round, so "2.6" selects 3%.
TEST(NodeDefaultsModel, ButtonBacklightTypedSelectsTheNearestEntry)
{
    struct Case {
        const char *typed;
        const char *selected;
    };
    const Case cases[] = {
        {"17", "18%"}, // 18 and 16 are equally near: the one nearer the top wins
        {"19", "20%"}, // 20 and 18 likewise
        {"17%", "18%"},  {"16", "16%"}, {"50%", "50%"}, {"52", "50%"}, {"53", "55%"},
        {"150", "100%"}, {"-5", "0%"},  {"2.6", "3%"},  {"abc", "0%"}, // read as a number, text that is none reads 0
        {"  7x", "7%"},  {"9", "9%"},
    };
    for (const Case &c : cases) {
        Model model;
        // Mode 1 is edited, so mode 0's stored level must stay at 0.
        model.setBacklightMode(1);
        const int index = model.buttonBacklightLeft(QString::fromLatin1(c.typed));
        ASSERT_GE(index, 0) << c.typed;
        EXPECT_EQ(Model::buttonBacklightTexts().value(index), QLatin1String(c.selected)) << c.typed;
        EXPECT_EQ(model.buttonBacklightShown(), QLatin1String(c.selected)) << c.typed;
        EXPECT_EQ(model.buttonBacklight()[0], 0) << c.typed; // other modes untouched
    }
}

// Unlike the button list, the LCD list has a "MAX" entry at the top. Any text that is not a number
// selects it, including an empty field. Numbers clamp to 0..85 and round, so "12.5" gives 13.
TEST(NodeDefaultsModel, LcdBacklightTypedSelectsTheNearestEntryOrMax)
{
    struct Case {
        const char *typed = nullptr;
        const char *selected = nullptr;
        int stored = 0;
    };
    constexpr int StoredMax = -43; // what "MAX" is kept as
    // clang-format off
    const Case cases[] = {
        // Not a number.
        {.typed = "MAX",  .selected = "MAX", .stored = StoredMax},
        {.typed = "max",  .selected = "MAX", .stored = StoredMax},
        {.typed = "abc",  .selected = "MAX", .stored = StoredMax},
        {.typed = "",     .selected = "MAX", .stored = StoredMax},
        {.typed = "90",   .selected = "85",  .stored = 85},
        {.typed = "40%",  .selected = "40",  .stored = 40},
        // A typed 0 is the level 0, never "MAX"; "MAX" is no level, however low the number.
        {.typed = "0",    .selected = "0",   .stored = 0},
        {.typed = "-3",   .selected = "0",   .stored = 0},
        {.typed = "-43",  .selected = "0",   .stored = 0},
        {.typed = "12.5", .selected = "13",  .stored = 13},
        {.typed = "85",   .selected = "85",  .stored = 85},
    };
    // clang-format on
    for (const Case &c : cases) {
        Model model;
        model.setBacklightMode(2);
        const int index = model.lcdBacklightLeft(QString::fromLatin1(c.typed));
        EXPECT_EQ(Model::lcdBacklightTexts().value(index), QLatin1String(c.selected)) << c.typed;
        EXPECT_EQ(model.lcdBacklight()[2], c.stored) << c.typed;
        EXPECT_EQ(model.lcdBacklightShown(), QLatin1String(c.selected)) << c.typed;
    }
    // "MAX" goes to the node as 143.
    Model model;
    model.setBacklightMode(0);
    model.lcdBacklightLeft(QStringLiteral("MAX"));
    const std::vector<CNodeSetting> saved = model.settingsToSave();
    ASSERT_EQ(saved.size(), 24u);
    EXPECT_EQ(saved[17].Address, 33); // LCD of mode 0
    EXPECT_EQ(saved[17].Value, 143);
}

// Both lists run from highest to lowest. The button list holds 32 percentages with uneven steps:
// 5% at the top, 2% around 20%, and 1% from 10% down. The LCD list is "MAX" followed by 85 down to
// 0, which makes 87 entries.
TEST(NodeDefaultsModel, TheLists)
{
    const QStringList buttons = Model::buttonBacklightTexts();
    ASSERT_EQ(buttons.size(), 32);
    EXPECT_EQ(buttons.mid(0, 3), (QStringList{"100%", "95%", "90%"}));
    EXPECT_EQ(buttons.mid(15, 4), (QStringList{"25%", "20%", "18%", "16%"}));
    EXPECT_EQ(buttons.mid(20, 4), (QStringList{"12%", "10%", "9%", "8%"}));
    EXPECT_EQ(buttons.last(), QStringLiteral("0%"));

    const QStringList lcd = Model::lcdBacklightTexts();
    ASSERT_EQ(lcd.size(), 87);
    EXPECT_EQ(lcd.mid(0, 3), (QStringList{"MAX", "85", "84"}));
    EXPECT_EQ(lcd.last(), QStringLiteral("0"));
}

// Indexes past the named entries, and -1, fall back to the "Unknown" names.
TEST(NodeDefaultsModel, ModeAndSourceNames)
{
    const QStringList modes{"Normal", "Dim", "Night", "Max", "Unknown Mode"};
    const QStringList sources{"Lumen", "Video In 1", "Video In 2", "Quick Camera", "Unknown Source"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Model::backlightModeName(i), modes[i]);
        EXPECT_EQ(Model::videoSourceName(i), sources[i]);
    }
    EXPECT_EQ(Model::backlightModeName(-1), QStringLiteral("Unknown Mode"));
}

// Node type 7 gets the four Lumen III pages and 15 only the Lumen IV clock page. An unrecognised
// type such as 12 is refused and leaves no pages.
TEST(NodeDefaultsModel, PagesOfEachNodeType)
{
    Model model;
    ASSERT_TRUE(model.setNodeType(7));
    EXPECT_EQ(model.pages(), (std::vector<Model::Option>{Model::L3RTC, Model::L3StartupCmds, Model::L3Backlights,
                                                         Model::L3DisplaySettings}));
    ASSERT_TRUE(model.setNodeType(15));
    EXPECT_EQ(model.pages(), (std::vector<Model::Option>{Model::L4RTC}));
    EXPECT_FALSE(model.setNodeType(12));
    EXPECT_TRUE(model.pages().empty());
}

// checkedOption reports which button is set, or -1 for none. option() then falls back to a
// per-option default, listed in defaults.
TEST(NodeDefaultsModel, OptionsWithAndWithoutASetButton)
{
    Model model;
    // No button set: the clock asks, everything else is off.
    const int defaults[] = {1, 0, 0, 0, 1};
    for (int o = 0; o < Model::kOptionCount; ++o) {
        EXPECT_EQ(model.checkedOption(Model::Option(o)), -1);
        EXPECT_EQ(model.option(Model::Option(o)), defaults[o]) << o;
    }
    model.setOption(Model::L3StartupCmds, 2);
    EXPECT_EQ(model.option(Model::L3StartupCmds), 2);
    // A value with no button unchecks everything, and option() falls back to that option's default
    // of 0.
    model.setOption(Model::L3StartupCmds, 3); // no button for 3
    EXPECT_EQ(model.checkedOption(Model::L3StartupCmds), -1);
    EXPECT_EQ(model.option(Model::L3StartupCmds), 0);
    // 255 likewise reads back as the clock's default of 1.
    model.setOption(Model::L4RTC, 255);
    EXPECT_EQ(model.option(Model::L4RTC), 1);
}

// takeOptionsFrom reads only the options of the node type that is set. applyOptionsTo writes only
// those back, leaving the other type's field as it was.
TEST(NodeDefaultsModel, OptionsTravelWithTheSettingsOfTheNodeTypeShown)
{
    DownloadSettings settings;
    settings.nodeDefaultOptions = {2, 1, 0, 7}; // 7: a value no button shows
    settings.lumen4SetRealTimeClock = 0;

    Model lumen3;
    lumen3.setNodeType(7);
    lumen3.takeOptionsFrom(settings);
    EXPECT_EQ(lumen3.checkedOption(Model::L3RTC), 2);
    EXPECT_EQ(lumen3.checkedOption(Model::L3StartupCmds), 1);
    EXPECT_EQ(lumen3.checkedOption(Model::L3Backlights), 0);
    EXPECT_EQ(lumen3.checkedOption(Model::L3DisplaySettings), -1);
    EXPECT_EQ(lumen3.checkedOption(Model::L4RTC), -1); // not the Lumen III's
    lumen3.setOption(Model::L3Backlights, 2);
    DownloadSettings after = settings;
    lumen3.applyOptionsTo(after);
    // The display setting, which was read as 7 and showed no button, is written back as its
    // default 0.
    EXPECT_EQ(after.nodeDefaultOptions, (std::array<std::uint8_t, 4>{2, 1, 2, 0}));
    EXPECT_EQ(after.lumen4SetRealTimeClock, 0);

    Model lumen4;
    lumen4.setNodeType(15);
    lumen4.takeOptionsFrom(settings);
    EXPECT_EQ(lumen4.checkedOption(Model::L4RTC), 0);
    EXPECT_EQ(lumen4.checkedOption(Model::L3RTC), -1);
    lumen4.setOption(Model::L4RTC, 2);
    after = settings;
    lumen4.applyOptionsTo(after);
    EXPECT_EQ(after.lumen4SetRealTimeClock, 2);
    EXPECT_EQ(after.nodeDefaultOptions, settings.nodeDefaultOptions);
}

// Stored settings whose level has no list entry select index -1, yet each field still shows the
// stored level as text.
TEST(NodeDefaultsModel, AValueOutsideTheListIsShownAsItIs)
{
    // A file written by hand may hold a level no entry has.
    CNodeSetting button;
    button.SettingSize = 9;
    button.NodeType = 7;
    button.Address = 25; // mode 0
    button.Value = 17;
    CNodeSetting lcd = button;
    lcd.Address = 33; // mode 0
    lcd.Value = 100 - 90;
    Model model;
    model.takeStoredSettings({button, lcd});
    EXPECT_EQ(model.buttonBacklightIndex(), -1);
    EXPECT_EQ(model.buttonBacklightShown(), QStringLiteral("17%"));
    EXPECT_EQ(model.lcdBacklightIndex(), -1);
    EXPECT_EQ(model.lcdBacklightShown(), QStringLiteral("90"));
}
