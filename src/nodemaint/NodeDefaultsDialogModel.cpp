/*
 * Holds the defaults a Lumen III node is given at download: brightness and contrast for each video
 * source, and button and LCD backlight levels for each backlight mode. It also holds the download
 * option chosen for each page. LoadSettings resets everything to the defaults and then takes the
 * stored Lumen III parameters, mapping each node address to a source or mode. The dialog edits the
 * entry chosen by m_source or m_mode through the *Left methods, so setVideoSource or
 * setBacklightMode must be called before them. settingsToSave turns the values back into 24 byte
 * parameters in the node's slot order. An option of -1 means no button is checked, and the page's
 * default applies.
 */
#include "nodemaint/NodeDefaultsDialogModel.h"

#include "nodemaint/NodeSettingsFile.h"
#include "settings/DownloadSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace orbix {

namespace {

// These are indexed by video source (brightness, contrast) or by backlight mode (backlights), not
// by node slot; for example, the button backlight in mode 3 (Max) starts at 100.
constexpr NodeDefaultsDialogModel::Levels kDefaultBrightness{45, 45, 45, 45};
constexpr NodeDefaultsDialogModel::Levels kDefaultContrast{50, 50, 50, 50};
constexpr NodeDefaultsDialogModel::Levels kDefaultButtonBacklight{0, 50, 20, 100};
constexpr NodeDefaultsDialogModel::Levels kDefaultLcdBacklight{50, 25, 10, NodeDefaultsDialogModel::kLcdMax};

// The node keeps each group of four values in this order of video source / backlight mode.
constexpr std::array<int, 4> kSourceOfSlot{0, 3, 1, 2};
// Slot-to-index maps: the node's slot 0 holds mode 3 (Max) and slots 1 to 3 hold modes 0 to 2, so
// address 24 is the button backlight of Max. For video sources, slot 1 holds source 3 and slots 2
// and 3 hold sources 1 and 2.
constexpr std::array<int, 4> kModeOfSlot{3, 0, 1, 2};

// Addresses of the first parameter of each group in the node's non-volatile memory.
constexpr int kBrightnessAddress = 0;
constexpr int kContrastAddress = 4;
// Each group covers four addresses from its start; this model neither reads nor writes addresses 8
// to 23.
constexpr int kButtonBacklightAddress = 24;
constexpr int kSpareButtonAddress = 28;
constexpr int kLcdBacklightAddress = 32;
// The two spare groups are written as zeros on save and skipped on load.
constexpr int kSpareLcdAddress = 36;
// The node stores an LCD backlight as 100 minus the level ("MAX" becomes 143).
constexpr int kLcdComplement = 100;

// An option set to this value falls back to optionDefault in option().
constexpr int kNoOption = -1;

// A decimal number as the user may type it: sign, digits with an optional point, exponent.
const QString kNumberPattern = QStringLiteral(R"([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)");

// The text as a number, kept within a range an int can round to; nothing when it is not one.
std::optional<double> numberOf(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    // strtod stops at the first character that is not part of a number, so callers pass text
    // already matched against kNumberPattern.
    const double v = std::strtod(latin.constData(), nullptr);
    if (std::isnan(v))
        return std::nullopt;
    // The clamp keeps the value within what lround can fit into an int; for example "1e999" reads
    // as infinity and becomes 1e9.
    return std::clamp(v, -1e9, 1e9);
}

int nearestWhole(double v)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(v));
}

// The whole text is a number ("%" read as blanks, surrounding blanks ignored).
std::optional<int> wholeTextNumber(QString text)
{
    // "45%" and "45 %" both read as 45, while "4%5" becomes "4 5", which fails the whole-text
    // match.
    text.replace(QLatin1Char('%'), QLatin1Char(' '));
    const QString trimmed = text.trimmed();
    // The anchors refuse trailing text, so "45abc" gives nothing. The expression is built once, on
    // first use.
    static const QRegularExpression whole(QLatin1Char('^') + kNumberPattern + QLatin1Char('$'));
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    const std::optional<double> v = numberOf(trimmed);
    if (!v)
        return std::nullopt;
    return nearestWhole(*v);
}

// The number the text begins with, as far as it reads as one; 0 when it does not begin with one.
int leadingNumber(const QString &text)
{
    // Only the start has to match: "50% dim" gives 50 and "dim" gives 0.
    static const QRegularExpression leading(QStringLiteral(R"(^\s*)") + kNumberPattern);
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch())
        return 0;
    return nearestWhole(numberOf(m.captured(0).trimmed()).value_or(0));
}

std::vector<int> makeButtonBacklightValues()
{
    // Builds 32 levels in descending order: 100 to 20 in steps of 5 (17 values), 18 to 10 in steps
    // of 2 (5 values), then 9 to 0 (10 values).
    std::vector<int> values;
    for (int v = 100; v >= 20; v -= 5)
        values.push_back(v);
    for (int v = 18; v >= 10; v -= 2)
        values.push_back(v);
    for (int v = 9; v >= 0; --v)
        values.push_back(v);
    return values;
}

std::vector<int> makeLcdBacklightValues()
{
    // kLcdMax heads the list, followed by 85 down to 0, for 87 entries in all.
    std::vector<int> values{NodeDefaultsDialogModel::kLcdMax};
    for (int v = 85; v >= 0; --v)
        values.push_back(v);
    return values;
}

int indexOfValue(const std::vector<int> &values, int value)
{
    const auto it = std::find(values.begin(), values.end(), value);
    // Returns -1 for a value that is not an entry, such as a stored 97 in the button list, so the
    // dialog selects nothing.
    return it == values.end() ? -1 : int(it - values.begin());
}

CNodeSetting lumenIIIParameter(int address, int value)
{
    // Every saved parameter is a byte parameter of the Lumen III node type.
    return CNodeSetting::ByteParameter(NodeDefaultsDialogModel::kLumenIII, address, value);
}

} // namespace

NodeDefaultsDialogModel::NodeDefaultsDialogModel()
{
    setDefaults();
}

QString NodeDefaultsDialogModel::windowTitle(const QString &nodeTypeName)
{
    return nodeTypeName + QStringLiteral(" Default Settings");
}

QString NodeDefaultsDialogModel::rootText(const QString &nodeTypeName)
{
    return nodeTypeName + QStringLiteral(" Settings");
}

QString NodeDefaultsDialogModel::pageTitle(Option page)
{
    switch (page) {
    case L3RTC:
    case L4RTC: return QStringLiteral("Set real-time clock");
    case L3StartupCmds: return QStringLiteral("Reset Non-Volatile Startup Command states");
    case L3Backlights: return QStringLiteral("Set default backlight mode settings");
    case L3DisplaySettings: return QStringLiteral("Set display settings");
    }
    // A value outside the enumeration gives an empty title.
    return {};
}

QString NodeDefaultsDialogModel::optionGroupName(Option page)
{
    switch (page) {
    case L3RTC: return QStringLiteral("opL3RTCSettings");
    case L3StartupCmds: return QStringLiteral("opL3StartupCmdsSettings");
    case L3Backlights: return QStringLiteral("opL3BacklightSettings");
    case L3DisplaySettings: return QStringLiteral("opL3LCDSettings");
    case L4RTC: return QStringLiteral("opL4RTCSettings");
    }
    return {};
}

QStringList NodeDefaultsDialogModel::optionCaptions()
{
    return {QStringLiteral("Never"), QStringLiteral("Ask during download"), QStringLiteral("Always")};
}

QString NodeDefaultsDialogModel::backlightModeName(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Normal");
    case 1: return QStringLiteral("Dim");
    case 2: return QStringLiteral("Night");
    case 3: return QStringLiteral("Max");
    default: return QStringLiteral("Unknown Mode");
    }
}

QString NodeDefaultsDialogModel::videoSourceName(int source)
{
    switch (source) {
    case 0: return QStringLiteral("Lumen");
    case 1: return QStringLiteral("Video In 1");
    case 2: return QStringLiteral("Video In 2");
    case 3: return QStringLiteral("Quick Camera");
    default: return QStringLiteral("Unknown Source");
    }
}

QString NodeDefaultsDialogModel::saveFailedText(const QString &error)
{
    return QStringLiteral("The node default settings could not be saved.  Error Description: ") + error;
}

bool NodeDefaultsDialogModel::setNodeType(int code)
{
    // Any other code leaves the type at 254. pages() is then empty, and options are neither taken
    // nor applied.
    if (code != kLumenIII && code != kLumenIV) {
        m_nodeType = 254;
        return false;
    }
    m_nodeType = code;
    return true;
}

std::vector<NodeDefaultsDialogModel::Option> NodeDefaultsDialogModel::pages() const
{
    switch (m_nodeType) {
    case kLumenIII: return {L3RTC, L3StartupCmds, L3Backlights, L3DisplaySettings};
    case kLumenIV: return {L4RTC};
    default: return {};
    }
}

int NodeDefaultsDialogModel::optionDefault(Option option)
{
    // Only the real-time clock pages default to asking during download; every other page defaults
    // to No.
    return option == L3RTC || option == L4RTC ? DownloadSettings::OptionPrompt : DownloadSettings::OptionNo;
}

int NodeDefaultsDialogModel::option(Option option) const
{
    const int checked = checkedOption(option);
    return checked == kNoOption ? optionDefault(option) : checked;
}

void NodeDefaultsDialogModel::setOption(Option option, int value)
{
    // A value outside the No..Yes range clears the choice, so a stored 7 reads back as the page's
    // default.
    const bool button = value >= DownloadSettings::OptionNo && value <= DownloadSettings::OptionYes;
    m_options[std::size_t(option)] = button ? value : kNoOption;
}

void NodeDefaultsDialogModel::takeOptionsFrom(const DownloadSettings &settings)
{
    // Only the options of the current node type are copied; a Lumen IV has only its clock option.
    if (m_nodeType == kLumenIII) {
        setOption(L3RTC, settings.nodeDefaultOptions[DownloadSettings::SetRealTimeClock]);
        setOption(L3StartupCmds, settings.nodeDefaultOptions[DownloadSettings::ResetStartupCommands]);
        setOption(L3Backlights, settings.nodeDefaultOptions[DownloadSettings::SetBacklightModes]);
        setOption(L3DisplaySettings, settings.nodeDefaultOptions[DownloadSettings::SetDisplaySettings]);
    } else if (m_nodeType == kLumenIV) {
        setOption(L4RTC, settings.lumen4SetRealTimeClock);
    }
}

void NodeDefaultsDialogModel::applyOptionsTo(DownloadSettings &settings) const
{
    if (m_nodeType == kLumenIII) {
        // option() returns either a checked button or the default, so both fit a byte.
        settings.nodeDefaultOptions[DownloadSettings::SetRealTimeClock] = std::uint8_t(option(L3RTC));
        settings.nodeDefaultOptions[DownloadSettings::ResetStartupCommands] = std::uint8_t(option(L3StartupCmds));
        settings.nodeDefaultOptions[DownloadSettings::SetBacklightModes] = std::uint8_t(option(L3Backlights));
        settings.nodeDefaultOptions[DownloadSettings::SetDisplaySettings] = std::uint8_t(option(L3DisplaySettings));
    } else if (m_nodeType == kLumenIV) {
        settings.lumen4SetRealTimeClock = std::uint8_t(option(L4RTC));
    }
}

void NodeDefaultsDialogModel::setDefaults()
{
    m_brightness = kDefaultBrightness;
    m_contrast = kDefaultContrast;
    m_buttonBacklight = kDefaultButtonBacklight;
    m_lcdBacklight = kDefaultLcdBacklight;
}

void NodeDefaultsDialogModel::LoadSettings(const QString &path, IReportSink *errorLog)
{
    // Resetting first means that addresses missing from the file keep their defaults, and a failed
    // load leaves every value at its default.
    setDefaults();
    if (const auto stored = LoadNodeSettings(path, errorLog))
        takeStoredSettings(*stored);
}

void NodeDefaultsDialogModel::takeStoredSettings(const std::vector<CNodeSetting> &stored)
{
    for (const CNodeSetting &s : stored) {
        if (s.NodeType != kLumenIII)
            continue;
        const int a = s.Address;
        // Example: address 5 is contrast slot 1, which is source 3. For LCD address 33 holding 75,
        // mode 0 gets 100 - 75 = 25, clamped to the int16 range.
        if (a >= kBrightnessAddress && a < kBrightnessAddress + 4)
            m_brightness[std::size_t(kSourceOfSlot[std::size_t(a - kBrightnessAddress)])] = s.Value;
        else if (a >= kContrastAddress && a < kContrastAddress + 4)
            m_contrast[std::size_t(kSourceOfSlot[std::size_t(a - kContrastAddress)])] = s.Value;
        else if (a >= kButtonBacklightAddress && a < kButtonBacklightAddress + 4)
            m_buttonBacklight[std::size_t(kModeOfSlot[std::size_t(a - kButtonBacklightAddress)])] = s.Value;
        else if (a >= kLcdBacklightAddress && a < kLcdBacklightAddress + 4)
            m_lcdBacklight[std::size_t(kModeOfSlot[std::size_t(a - kLcdBacklightAddress)])] =
                std::int16_t(std::clamp(kLcdComplement - s.Value, -32768, 32767));
    }
}

std::vector<CNodeSetting> NodeDefaultsDialogModel::settingsToSave() const
{
    std::vector<CNodeSetting> list;
    // The list follows address order: brightness 0-3, contrast 4-7, button 24-27, spare 28-31, LCD
    // 32-35, spare 36-39. Each slot takes its value through the same maps used on load.
    for (std::size_t slot = 0; slot < 4; ++slot)
        list.push_back(
            lumenIIIParameter(kBrightnessAddress + int(slot), m_brightness[std::size_t(kSourceOfSlot[slot])]));
    for (std::size_t slot = 0; slot < 4; ++slot)
        list.push_back(lumenIIIParameter(kContrastAddress + int(slot), m_contrast[std::size_t(kSourceOfSlot[slot])]));
    for (std::size_t slot = 0; slot < 4; ++slot)
        list.push_back(
            lumenIIIParameter(kButtonBacklightAddress + int(slot), m_buttonBacklight[std::size_t(kModeOfSlot[slot])]));
    for (int slot = 0; slot < 4; ++slot)
        list.push_back(lumenIIIParameter(kSpareButtonAddress + slot, 0));
    for (std::size_t slot = 0; slot < 4; ++slot)
        list.push_back(lumenIIIParameter(kLcdBacklightAddress + int(slot),
                                         kLcdComplement - m_lcdBacklight[std::size_t(kModeOfSlot[slot])]));
    for (int slot = 0; slot < 4; ++slot)
        list.push_back(lumenIIIParameter(kSpareLcdAddress + slot, 0));
    return list;
}

bool NodeDefaultsDialogModel::SaveSettings(const QString &path, QString *error) const
{
    return SaveNodeSettings(path, settingsToSave(), error);
}

bool NodeDefaultsDialogModel::createDefaultsFile(const QString &path, IReportSink *errorLog)
{
    // A fresh model is used so the caller's model is untouched. The file is rewritten in full,
    // with missing values filled with defaults, and the result of the save is returned.
    NodeDefaultsDialogModel model;
    model.LoadSettings(path, errorLog);
    return model.SaveSettings(path);
}

const std::vector<int> &NodeDefaultsDialogModel::buttonBacklightValues()
{
    // The list is built once, on the first call.
    static const std::vector<int> values = makeButtonBacklightValues();
    return values;
}

const std::vector<int> &NodeDefaultsDialogModel::lcdBacklightValues()
{
    static const std::vector<int> values = makeLcdBacklightValues();
    return values;
}

QString NodeDefaultsDialogModel::buttonBacklightText(int value)
{
    return QString::number(value) + QLatin1Char('%');
}

QString NodeDefaultsDialogModel::lcdBacklightText(int value)
{
    return value == kLcdMax ? maxText() : QString::number(value);
}

QStringList NodeDefaultsDialogModel::buttonBacklightTexts()
{
    QStringList texts;
    for (int v : buttonBacklightValues())
        texts << buttonBacklightText(v);
    return texts;
}

QStringList NodeDefaultsDialogModel::lcdBacklightTexts()
{
    QStringList texts;
    for (int v : lcdBacklightValues())
        texts << lcdBacklightText(v);
    return texts;
}

void NodeDefaultsDialogModel::setBacklightMode(int mode)
{
    // The clamp keeps the index inside the four-entry arrays.
    m_mode = std::clamp(mode, 0, kModeCount - 1);
}

void NodeDefaultsDialogModel::setVideoSource(int source)
{
    m_source = std::clamp(source, 0, kSourceCount - 1);
}

int NodeDefaultsDialogModel::buttonBacklightIndex() const
{
    // Gives -1 when the current level is not in the list.
    return indexOfValue(buttonBacklightValues(), m_buttonBacklight[std::size_t(m_mode)]);
}

int NodeDefaultsDialogModel::lcdBacklightIndex() const
{
    return indexOfValue(lcdBacklightValues(), m_lcdBacklight[std::size_t(m_mode)]);
}

QString NodeDefaultsDialogModel::contrastShown() const
{
    return contrastEnabled() ? QString::number(m_contrast[std::size_t(m_source)]) : notApplicableText();
}

int NodeDefaultsDialogModel::levelOfText(const QString &text)
{
    const std::optional<int> number = wholeTextNumber(text);
    // Text that is not a number gives kFallbackLevel; numbers are clamped, so "120%" gives 100,
    // "-3" gives 0 and "45.5" gives 46.
    return number ? std::clamp(*number, 0, 100) : kFallbackLevel;
}

int NodeDefaultsDialogModel::nearestEntry(const std::vector<int> &values, int number, bool skipFirst)
{
    int best = -1;
    long long bestDifference = 0;
    // An exact match returns at once. Otherwise the closest entry wins, and a tie keeps the
    // earlier one because of the strict comparison; in these descending lists that is the higher
    // value, so 19 gives 20. Differences are computed in long long so they cannot overflow. The
    // result is -1 when no entry is examined.
    for (std::size_t i = skipFirst ? 1 : 0; i < values.size(); ++i) {
        if (values[i] == number)
            return int(i);
        const long long difference = std::llabs(static_cast<long long>(values[i]) - number);
        if (best < 0 || difference < bestDifference) {
            best = int(i);
            bestDifference = difference;
        }
    }
    return best;
}

QString NodeDefaultsDialogModel::brightnessLeft(const QString &text)
{
    // Brightness is always stored; the level is within 0..100, so it fits an int16.
    m_brightness[std::size_t(m_source)] = std::int16_t(levelOfText(text));
    return brightnessShown();
}

QString NodeDefaultsDialogModel::contrastLeft(const QString &text)
{
    // When contrast is disabled, the typed text is ignored and the shown text is returned instead.
    if (contrastEnabled())
        m_contrast[std::size_t(m_source)] = std::int16_t(levelOfText(text));
    return contrastShown();
}

int NodeDefaultsDialogModel::buttonBacklightLeft(const QString &text)
{
    const std::vector<int> &values = buttonBacklightValues();
    // An exact entry text such as "50%" is tried first. Otherwise the leading number is used: "47
    // percent" gives 47, which is nearest to 45. Text with no number gives 0, the last entry.
    int index = int(buttonBacklightTexts().indexOf(text));
    if (index < 0)
        index = nearestEntry(values, leadingNumber(text));
    m_buttonBacklight[std::size_t(m_mode)] = std::int16_t(values[std::size_t(index)]);
    return index;
}

int NodeDefaultsDialogModel::lcdBacklightLeft(const QString &text)
{
    const std::vector<int> &values = lcdBacklightValues();
    int index = int(lcdBacklightTexts().indexOf(text));
    if (index < 0) {
        // "MAX" heads the list but is not a level: a typed number never lands on it.
        const std::optional<int> number = wholeTextNumber(text);
        // A number such as "90" lands on 85, the nearest level after MAX. Text that is not a whole
        // number falls to index 0, which is MAX.
        index = number ? nearestEntry(values, *number, true) : 0;
    }
    m_lcdBacklight[std::size_t(m_mode)] = std::int16_t(values[std::size_t(index)]);
    return index;
}

} // namespace orbix
