#pragma once

#include <QString>
#include <QStringList>

namespace orbix {

struct DownloadSettings;

// What the "Download Settings" dialog shows and edits, without its widgets: the baud-rate
// option and the transfer buffer size. frmSettings only renders this.
class SettingsDialogModel {
public:
    SettingsDialogModel(int baudRateOption, int bufferSize);

    static QString title() { return QStringLiteral("Download Settings"); }
    static QString baudRateFrameCaption() { return QStringLiteral("Baud Rate"); }
    static QString bufferFrameCaption() { return QStringLiteral("Transfer Buffer Size"); }
    static QString bufferLowCaption() { return QStringLiteral("Safer"); }
    static QString bufferHighCaption() { return QStringLiteral("Faster"); }
    // Captions of the options opBaudRate(0..3).
    static QStringList baudRateCaptions();
    static constexpr int kBufferSizeMin = 0;
    static constexpr int kBufferSizeMax = 8;

    // The option index that shows a baud-rate option: -1 gives 0, 1..3 give themselves;
    // any other option selects none (-1).
    static int indexOfBaudRateOption(int option);
    // The baud-rate option an index stands for: -1 for index 0, else the index.
    static int baudRateOptionOfIndex(int index);

    int baudRateOption() const { return m_baudRateOption; }
    int bufferSize() const { return m_bufferSize; }
    int selectedBaudIndex() const { return indexOfBaudRateOption(m_baudRateOption); }

    // The user clicked option index (0..3); other indexes are ignored.
    void clickBaudRateIndex(int index);
    // The slider moved; kept within its range.
    void setBufferSize(int value);

    // When the dialog was accepted, its two values go into the settings; on cancel nothing
    // changes. Either way the caller saves the settings afterwards.
    void applyTo(DownloadSettings &settings, bool accepted) const;

private:
    int m_baudRateOption;
    int m_bufferSize;
};

} // namespace orbix
