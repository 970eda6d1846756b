#include "settings/DownloadSettings.h"

#include "log/LogFiles.h"
#include "platform/ReportSink.h"
#include "settings/AppDataFolder.h"
#include "settings/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace orbix {

namespace {

// Texts of the record hold no control characters.
bool isRecordText(QByteArrayView chars)
{
    return std::none_of(chars.begin(), chars.end(), [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7F; });
}

class RecordWriter {
public:
    void int16(std::int16_t v) { append(qToLittleEndian(v)); }
    void int32(std::int32_t v) { append(qToLittleEndian(v)); }
    void byte(std::uint8_t v) { m_bytes.append(char(v)); }
    void text(const QString &s)
    {
        // The length word is 16 bits; a longer text is cut rather than corrupting the record.
        // A text with control characters (a folder name may have them) is stored empty: reading
        // takes such bytes for damage.
        QByteArray latin = s.toLatin1().left(0xFFFF);
        if (!isRecordText(latin))
            latin.clear();
        append(qToLittleEndian(std::uint16_t(latin.size())));
        m_bytes.append(latin);
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    template <typename T> void append(T v) { m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v); }
    QByteArray m_bytes;
};

// Reads field by field; once a field runs past the end, or a text holds what no text of the
// record can (control characters: the bytes are not the record, and nothing after them is where
// it should be), it and every later field stay unread.
class RecordReader {
public:
    explicit RecordReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool failed() const { return m_failed; }
    qsizetype position() const { return m_pos; }

    template <typename T> std::optional<T> number()
    {
        if (!take(sizeof(T)))
            return std::nullopt;
        return qFromLittleEndian<T>(m_bytes.constData() + m_pos - sizeof(T));
    }
    std::optional<QString> text()
    {
        const auto length = number<std::uint16_t>();
        if (!length || !take(*length))
            return std::nullopt;
        const QByteArrayView chars(m_bytes.constData() + m_pos - *length, *length);
        if (!isRecordText(chars)) {
            m_failed = true;
            return std::nullopt;
        }
        return QString::fromLatin1(chars);
    }

private:
    bool take(qsizetype n)
    {
        if (m_failed || m_bytes.size() - m_pos < n) {
            m_failed = true;
            return false;
        }
        m_pos += n;
        return true;
    }
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

template <typename T, typename U> void assign(T &field, const std::optional<U> &value)
{
    if (value)
        field = T(*value);
}

QString withTrailingSeparator(const QString &folder)
{
    if (folder.isEmpty() || endsWithSeparator(folder))
        return folder;
    return folder + QDir::separator();
}

QString withoutTrailingSeparator(QString folder)
{
    if (folder.size() > 1 && endsWithSeparator(folder))
        folder.chop(1);
    return folder;
}

// Applies the rules of loading; false when a number held a value no setting can take (the file
// is damaged), which then takes its default.
bool applyLoadRules(DownloadSettings &s)
{
    const DownloadSettings defaults;
    bool inRange = s.portType >= -1 && s.portType <= 3;
    // The Remote Downloader is not offered by the main window, so a stored choice of it
    // comes back as the USB Transceiver.
    if (s.portType == 1 || !inRange)
        s.portType = -1;
    s.skipUnchangedPhases = false;
    s.lastDesignFolder = withTrailingSeparator(s.lastDesignFolder);
    s.spareFolder = withTrailingSeparator(s.spareFolder);
    s.nodeOSFolder = withoutTrailingSeparator(s.nodeOSFolder);

    // A damaged file must not hand the engine a port, rate or buffer code it cannot use.
    const auto within = [&inRange](auto &field, int low, int high, auto fallback) {
        if (field < low || field > high) {
            field = fallback;
            inRange = false;
        }
    };
    within(s.usbTransceiverPort, 0, 16, defaults.usbTransceiverPort);
    within(s.comPort, 1, 16, defaults.comPort);
    if (s.baudRateOption != -1)
        within(s.baudRateOption, 1, 5, defaults.baudRateOption);
    within(s.bufferSize, 0, 8, defaults.bufferSize);
    within(s.modemPort, 0, 16, defaults.modemPort);
    return inRange;
}

} // namespace

QByteArray encodeDownloadSettings(const DownloadSettings &s)
{
    RecordWriter w;
    w.int16(0);
    w.int16(s.portType);
    w.int16(s.usbTransceiverPort);
    w.int16(s.comPort);
    w.int32(s.baudRateOption);
    w.int16(s.bufferSize);
    w.text(s.lastDesignFolder);
    for (std::uint8_t option : s.nodeDefaultOptions)
        w.byte(option);
    w.text(s.spareFolder);
    w.text(s.nodeOSFolder);
    w.int16(s.skipUnchangedPhases ? -1 : 0);
    w.int16(s.modemPort);
    w.text(s.modemInitString);
    w.text(s.spareText);
    return w.bytes();
}

DownloadSettings decodeDownloadSettings(const QByteArray &bytes, bool *whole)
{
    DownloadSettings s;
    RecordReader r(bytes);
    r.number<std::int16_t>(); // leading word, always 0
    assign(s.portType, r.number<std::int16_t>());
    assign(s.usbTransceiverPort, r.number<std::int16_t>());
    assign(s.comPort, r.number<std::int16_t>());
    assign(s.baudRateOption, r.number<std::int32_t>());
    assign(s.bufferSize, r.number<std::int16_t>());
    assign(s.lastDesignFolder, r.text());
    for (std::uint8_t &option : s.nodeDefaultOptions)
        assign(option, r.number<std::uint8_t>());
    assign(s.spareFolder, r.text());
    assign(s.nodeOSFolder, r.text());
    if (const auto flag = r.number<std::int16_t>())
        s.skipUnchangedPhases = *flag != 0;
    assign(s.modemPort, r.number<std::int16_t>());
    assign(s.modemInitString, r.text());
    assign(s.spareText, r.text());
    const bool inRange = applyLoadRules(s);
    // Bytes beyond the record are the tail of a longer record written before (other programs
    // write over the file without shortening it), but never more than a record can take.
    const bool tailFits = bytes.size() <= kMaxSettingsRecordBytes;
    if (whole)
        *whole = !r.failed() && inRange && tailFits;
    return s;
}

namespace {

constexpr const char *Lumen4ClockKey = "Lumen4SetRTC";

QString nodeOptionsPathBeside(const QString &settingsPath)
{
    return joinPath(QFileInfo(settingsPath).path(), QLatin1String(kNodeOptionsFileName));
}

// A small text file, so it is read only as far as a few lines reach.
void readExtraNodeOptions(const QString &settingsPath, DownloadSettings &settings)
{
    QFile file(nodeOptionsPathBeside(settingsPath));
    if (file.open(QIODevice::ReadOnly))
        decodeExtraNodeOptions(file.read(4096), settings);
}

// The record of "Download Settings.res" alone.
DownloadSettings loadSettingsRecord(const QString &path, const QString &errorLogPath, QStringList *notices)
{
    QFile file(path);
    if (!file.exists())
        return DownloadSettings{};
    if (!file.open(QIODevice::ReadOnly)) {
        keepUnreadableFile(path, errorLogPath,
                           QStringLiteral("The settings file \"") + path + QStringLiteral("\" could not be read (") +
                               file.errorString() + QStringLiteral("); the default settings are used."),
                           notices);
        return DownloadSettings{};
    }
    // A file larger than any record is not ours: only as much is read as tells that.
    const QByteArray bytes = file.read(kMaxSettingsRecordBytes + 1);
    file.close();
    bool whole = false;
    DownloadSettings settings = decodeDownloadSettings(bytes, &whole);
    if (!whole) {
        keepUnreadableFile(path, errorLogPath,
                           QStringLiteral("The settings file \"") + path +
                               QStringLiteral("\" could not be read whole; the settings it did not hold take their "
                                              "defaults."),
                           notices);
    }
    return settings;
}

SettingsSaveResult writeAtomically(const QString &path, const QByteArray &bytes)
{
    SettingsSaveResult result;
    result.ok = replaceFileWhole(path, bytes, &result.errorDescription, &result.errorNumber);
    return result;
}

} // namespace

QByteArray encodeExtraNodeOptions(const DownloadSettings &settings)
{
    return QByteArrayLiteral("# ORBIX Downloader: node default options kept beside \"Download Settings.res\".\n") +
           Lumen4ClockKey + '=' + QByteArray::number(settings.lumen4SetRealTimeClock) + '\n';
}

void decodeExtraNodeOptions(const QByteArray &text, DownloadSettings &settings)
{
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0 || line.left(eq).trimmed() != Lumen4ClockKey)
            continue;
        bool ok = false;
        const int value = line.mid(eq + 1).trimmed().toInt(&ok);
        if (ok && value >= DownloadSettings::OptionNo && value <= DownloadSettings::OptionYes)
            settings.lumen4SetRealTimeClock = std::uint8_t(value);
    }
}

namespace {

QString errorLogBeside(const QString &path)
{
    return joinPath(QFileInfo(path).path(), QLatin1String(kErrorLogFileName));
}

} // namespace

DownloadSettings loadDownloadSettings(const QString &path, QStringList *notices)
{
    return loadDownloadSettings(path, errorLogBeside(path), notices);
}

DownloadSettings loadDownloadSettings(const QString &path, const QString &errorLogPath, QStringList *notices)
{
    DownloadSettings settings = loadSettingsRecord(path, errorLogPath, notices);
    readExtraNodeOptions(path, settings);
    return settings;
}

SettingsSaveResult saveDownloadSettings(const QString &path, const DownloadSettings &settings)
{
    SettingsSaveResult result = writeAtomically(path, encodeDownloadSettings(settings));
    if (!result.ok)
        return result;
    const QString extra = nodeOptionsPathBeside(path);
    if (settings.lumen4SetRealTimeClock == DownloadSettings{}.lumen4SetRealTimeClock && !QFile::exists(extra))
        return result;
    return writeAtomically(extra, encodeExtraNodeOptions(settings));
}

QString settingsSaveFailureMessage(const SettingsSaveResult &result)
{
    return QStringLiteral("!Error: User settings could not be saved.  Error Description: ") + result.errorDescription +
           QStringLiteral(" (Err #") + QString::number(result.errorNumber) + QStringLiteral(")");
}

bool saveDownloadSettings(const QString &path, const DownloadSettings &settings, IReportSink &sink)
{
    const SettingsSaveResult result = saveDownloadSettings(path, settings);
    if (!result.ok) {
        sink.addMessage(settingsSaveFailureMessage(result));
        sink.addMessage(QLatin1String(kSettingsNotRetainedNote));
        // The error log keeps it for whoever looks into it later, when it can be written.
        LogFiles(QString(), errorLogBeside(path))
            .addErrorLogLine(QStringLiteral("The settings file \"") + path + QStringLiteral("\" could not be saved (") +
                             result.errorDescription + QStringLiteral("); it is left as it was."));
    }
    return result.ok;
}

int baudRateOfOption(int option)
{
    switch (option) {
    case 1: return 9600;
    case 2: return 57600;
    case 3: return 115200;
    case 4: return 460800;
    case 5: return 921600;
    default: return 0;
    }
}

QString baudRateOptionLogText(int option)
{
    if (option == -1)
        return QStringLiteral("Fastest Available");
    return QString::number(baudRateOfOption(option)) + QStringLiteral(" bps");
}

QString nodeOptionText(int value)
{
    switch (value) {
    case DownloadSettings::OptionNo: return QStringLiteral("No");
    case DownloadSettings::OptionPrompt: return QStringLiteral("Prompt");
    case DownloadSettings::OptionYes: return QStringLiteral("Yes");
    default: return QStringLiteral("Unknown Setting (") + QString::number(value) + QStringLiteral(")");
    }
}

} // namespace orbix
