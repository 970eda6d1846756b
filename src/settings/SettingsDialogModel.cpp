/*
 * Holds the baud-rate and buffer-size choices of the settings dialog. It maps list indexes to
 * baud-rate codes and copies both choices into DownloadSettings only when the dialog is accepted.
 */
#include "settings/SettingsDialogModel.h"

#include "settings/BaudRateOptions.h"
#include "settings/DownloadSettings.h"

#include <algorithm>

namespace orbix {

SettingsDialogModel::SettingsDialogModel(int baudRateOption, int bufferSize)
    : m_baudRateOption(baudRateOption), m_bufferSize(std::clamp(bufferSize, kBufferSizeMin, kBufferSizeMax))
{
}

QStringList SettingsDialogModel::baudRateCaptions()
{
    return {QStringLiteral("Fastest Available"), QStringLiteral("9,600"), QStringLiteral("57,600"),
            QStringLiteral("115,200")};
}

int SettingsDialogModel::indexOfBaudRateOption(int option)
{
    if (option == -1)
        return 0;
    // The index equals the code, so code 3 is index 3 ("115,200"); a code outside the offered
    // list, such as 4, gives -1.
    return option >= OfferedBaudRateCodes.front() && option <= FastestOfferedBaudRateCode ? option : -1;
}

int SettingsDialogModel::baudRateOptionOfIndex(int index)
{
    return index == 0 ? -1 : index;
}

void SettingsDialogModel::clickBaudRateIndex(int index)
{
    // Only indexes 0 to 3 exist; any other index leaves the option unchanged.
    if (index >= 0 && index <= int(OfferedBaudRateCodes.size()))
        m_baudRateOption = baudRateOptionOfIndex(index);
}

void SettingsDialogModel::setBufferSize(int value)
{
    m_bufferSize = std::clamp(value, kBufferSizeMin, kBufferSizeMax);
}

void SettingsDialogModel::applyTo(DownloadSettings &settings, bool accepted) const
{
    if (!accepted)
        return;
    settings.baudRateOption = m_baudRateOption;
    settings.bufferSize = std::int16_t(m_bufferSize);
}

} // namespace orbix
