/*
 * Declares the settings dialog. It owns its SettingsDialogModel by value, gives read-only access
 * to it, and exposes raw pointers to the child widgets its constructor creates, so the pointers
 * live as long as the dialog does.
 */
#pragma once

#include "settings/SettingsDialogModel.h"

#include <QDialog>

#include <array>

class QRadioButton;
class QSlider;
class QPushButton;

namespace orbix {

// "Download Settings": the baud rate and the transfer buffer size.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    frmSettings(int baudRateOption, int bufferSize, QWidget *parent = nullptr);

    const SettingsDialogModel &model() const { return m_model; }
    // The index is not checked and must be 0 to 3.
    QRadioButton *opBaudRate(int index) const { return m_opBaudRate[std::size_t(index)]; }
    QSlider *sldBufferSize() const { return m_sldBufferSize; }
    QPushButton *cmdOk() const { return m_cmdOk; }
    QPushButton *cmdCancel() const { return m_cmdCancel; }

private:
    SettingsDialogModel m_model;
    // Filled in index order by the constructor, one entry per baud caption.
    std::array<QRadioButton *, 4> m_opBaudRate{};
    QSlider *m_sldBufferSize = nullptr;
    QPushButton *m_cmdOk = nullptr;
    QPushButton *m_cmdCancel = nullptr;
};

} // namespace orbix
