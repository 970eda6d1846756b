#pragma once

#include "files/NodeTypes.h"

#include "nodemaint/CNodeSetting.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace orbix {

class IReportSink;
struct DownloadSettings;

// The node default settings dialog without its widgets: which pages a node type has, the
// options (No, Prompt, Yes) of each page, and the backlight and display values kept in
// "Node Default Settings.res", with the rules that turn what the user types into a value.
// frmNodeDefaults only shows this.
class NodeDefaultsDialogModel {
public:
    // One option group per page, in this order.
    enum Option { L3RTC, L3StartupCmds, L3Backlights, L3DisplaySettings, L4RTC };
    static constexpr int kOptionCount = 5;
    static constexpr int kModeCount = 4;   // backlight modes
    static constexpr int kSourceCount = 4; // video sources
    static constexpr int kLumenIII = NodeTypeLumenIII;
    static constexpr int kLumenIV = NodeTypeLumenIV;
    // The LCD backlight value that stands for "MAX".
    static constexpr std::int16_t kLcdMax = -43;
    // What a brightness or contrast that is not a number becomes.
    static constexpr std::int16_t kFallbackLevel = 45;
    using Levels = std::array<std::int16_t, 4>;

    NodeDefaultsDialogModel();

    // The dialog's own words.
    static QString windowTitle(const QString &nodeTypeName); // "Lumen III Default Settings"
    static QString rootText(const QString &nodeTypeName);    // "Lumen III Settings"
    static QString pageTitle(Option page);                   // "Set real-time clock", ...
    static QString optionGroupName(Option page);             // "opL3RTCSettings", ...
    static QStringList optionCaptions();                     // "Never", "Ask during download", "Always"
    static QString backlightModeName(int mode);              // "Normal", ..., "Unknown Mode"
    static QString videoSourceName(int source);              // "Lumen", ..., "Unknown Source"
    static QString buttonBacklightCaption() { return QStringLiteral("Button outline glow:"); }
    static QString lcdBacklightCaption() { return QStringLiteral("LCD backlight:"); }
    static QString backlightModeCaption() { return QStringLiteral("Backlight mode:"); }
    static QString videoSourceCaption() { return QStringLiteral("Video source:"); }
    static QString brightnessCaption() { return QStringLiteral("Brightness:"); }
    static QString contrastCaption() { return QStringLiteral("Contrast:"); }
    static QString notApplicableText() { return QStringLiteral("N/A"); }
    static QString maxText() { return QStringLiteral("MAX"); }
    static QString saveChangesCaption() { return QStringLiteral("Save changes"); }
    static QString cancelCaption() { return QStringLiteral("Cancel"); }
    static QString saveQuestion()
    {
        return QStringLiteral("Would you like to save any changes made to these settings?");
    }
    static QString saveFailedText(const QString &error);

    // The node type the dialog is for: 7 or 15; any other is refused and leaves no pages.
    bool setNodeType(int code);
    int nodeType() const { return m_nodeType; }
    // The pages of the node type, in the order the page tree lists them.
    std::vector<Option> pages() const;
    static int optionDefault(Option option);

    // The option of a group: the value of its set button, or the group's default when no button
    // is set. Setting a value 0..2 sets that button; any other value leaves no button set.
    int option(Option option) const;
    int checkedOption(Option option) const { return m_options[std::size_t(option)]; } // -1: none set
    void setOption(Option option, int value);

    // The options of the node type between the dialog and the settings: Lumen III has four,
    // Lumen IV one.
    void takeOptionsFrom(const DownloadSettings &settings);
    void applyOptionsTo(DownloadSettings &settings) const;

    // The values, indexed by video source (brightness, contrast) and backlight mode.
    const Levels &brightness() const { return m_brightness; }
    const Levels &contrast() const { return m_contrast; }
    const Levels &buttonBacklight() const { return m_buttonBacklight; }
    const Levels &lcdBacklight() const { return m_lcdBacklight; }
    void setDefaults();
    // The defaults, then the values of the file's Lumen III records (a damaged file is reported
    // to the error log and read as far as it goes).
    void LoadSettings(const QString &path, IReportSink *errorLog = nullptr);
    void takeStoredSettings(const std::vector<CNodeSetting> &stored);
    // The 24 records the file holds for the values.
    std::vector<CNodeSetting> settingsToSave() const;
    bool SaveSettings(const QString &path, QString *error = nullptr) const;

    // A file holding the defaults, made the way the dialog makes it (loaded, then saved).
    static bool createDefaultsFile(const QString &path, IReportSink *errorLog = nullptr);

    // The lists the user picks from, top entry first. The LCD list starts with "MAX" (kLcdMax).
    static const std::vector<int> &buttonBacklightValues();
    static const std::vector<int> &lcdBacklightValues();
    static QStringList buttonBacklightTexts(); // "100%", "95%", ..., "0%"
    static QStringList lcdBacklightTexts();    // "MAX", "85", ..., "0"
    static QString buttonBacklightText(int value);
    static QString lcdBacklightText(int value);

    // The backlight mode and video source shown (0..3).
    int backlightMode() const { return m_mode; }
    int videoSource() const { return m_source; }
    void setBacklightMode(int mode);
    void setVideoSource(int source);

    // What the boxes show for the current mode and source.
    QString backlightModeLabel() const { return backlightModeName(m_mode); }
    QString videoSourceLabel() const { return videoSourceName(m_source); }
    QString buttonBacklightShown() const { return buttonBacklightText(m_buttonBacklight[std::size_t(m_mode)]); }
    int buttonBacklightIndex() const; // -1 when the value is not an entry of the list
    QString lcdBacklightShown() const { return lcdBacklightText(m_lcdBacklight[std::size_t(m_mode)]); }
    int lcdBacklightIndex() const;
    QString brightnessShown() const { return QString::number(m_brightness[std::size_t(m_source)]); }
    bool contrastEnabled() const { return m_source != 0; }
    QString contrastShown() const;

    // A box was left with the text in it. Brightness and contrast return what the box shows
    // now; the lists return the entry now selected. Contrast is left alone while the node's own
    // display is the source.
    QString brightnessLeft(const QString &text);
    QString contrastLeft(const QString &text);
    int buttonBacklightLeft(const QString &text);
    int lcdBacklightLeft(const QString &text);

    // A brightness or contrast typed as text: "%" counts as a blank, a number is rounded and
    // kept within 0..100, anything else is kFallbackLevel.
    static int levelOfText(const QString &text);
    // The entry of the list nearest to the number: an exact match at once, else the smallest
    // difference, the entry nearer the top on ties. Entries that are not numbers ("MAX") never
    // match a number.
    static int nearestEntry(const std::vector<int> &values, int number, bool skipFirst = false);

private:
    int m_nodeType = 254;
    std::array<int, kOptionCount> m_options{-1, -1, -1, -1, -1};
    Levels m_brightness{};
    Levels m_contrast{};
    Levels m_buttonBacklight{};
    Levels m_lcdBacklight{};
    int m_mode = 0;
    int m_source = 0;
};

} // namespace orbix
