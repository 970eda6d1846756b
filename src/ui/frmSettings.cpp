/*
 * Builds the modal "Download Settings" dialog around a SettingsDialogModel seeded with the
 * caller's baud option and buffer size. Four radio buttons and a slider show the model's starting
 * values, and each user change is written straight back into the model. The widgets never read the
 * model again after construction. OK accepts and Cancel rejects, but a reject does not roll the
 * model back, so only the dialog's result tells whether the values in model() should count.
 */
#include "ui/frmSettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace orbix {

frmSettings::frmSettings(int baudRateOption, int bufferSize, QWidget *parent)
    : QDialog(parent), m_model(baudRateOption, bufferSize)
{
    setObjectName("frmSettings");
    setWindowTitle(SettingsDialogModel::title());
    setModal(true);

    auto *baudFrame = new QGroupBox(SettingsDialogModel::baudRateFrameCaption(), this);
    auto *baudLayout = new QVBoxLayout(baudFrame);
    const QStringList captions = SettingsDialogModel::baudRateCaptions();
    // The count is fixed at four to fill m_opBaudRate. captions.value(i) gives an empty caption
    // instead of failing when the list is shorter. Only the button whose i equals
    // selectedBaudIndex() starts checked, so an index outside 0 to 3 leaves none checked.
    for (int i = 0; i < 4; ++i) {
        auto *op = new QRadioButton(captions.value(i), baudFrame);
        op->setObjectName(QStringLiteral("opBaudRate%1").arg(i));
        op->setChecked(i == m_model.selectedBaudIndex());
        // clicked is emitted for user clicks, not for the setChecked above, so seeding the buttons
        // sends nothing to the model. i is captured by value, so each button reports its own
        // index.
        connect(op, &QRadioButton::clicked, this, [this, i] { m_model.clickBaudRateIndex(i); });
        baudLayout->addWidget(op);
        m_opBaudRate[std::size_t(i)] = op;
    }

    auto *bufferFrame = new QGroupBox(SettingsDialogModel::bufferFrameCaption(), this);
    auto *bufferLayout = new QVBoxLayout(bufferFrame);
    m_sldBufferSize = new QSlider(Qt::Horizontal, bufferFrame);
    m_sldBufferSize->setObjectName("sldBufferSize");
    // The range, page step and tick interval are all set before setValue, so every whole size from
    // kBufferSizeMin to kBufferSizeMax is one notch and the starting value is placed inside that
    // range.
    m_sldBufferSize->setRange(SettingsDialogModel::kBufferSizeMin, SettingsDialogModel::kBufferSizeMax);
    m_sldBufferSize->setPageStep(1);
    m_sldBufferSize->setTickPosition(QSlider::TicksBelow);
    m_sldBufferSize->setTickInterval(1);
    m_sldBufferSize->setValue(m_model.bufferSize());
    // Connected after setValue, so seeding the slider does not call setBufferSize. After that,
    // every step from dragging or the keyboard is written to the model.
    connect(m_sldBufferSize, &QSlider::valueChanged, this, [this](int v) { m_model.setBufferSize(v); });
    bufferLayout->addWidget(m_sldBufferSize);
    auto *ends = new QHBoxLayout;
    ends->addWidget(new QLabel(SettingsDialogModel::bufferLowCaption(), bufferFrame));
    ends->addStretch();
    ends->addWidget(new QLabel(SettingsDialogModel::bufferHighCaption(), bufferFrame));
    bufferLayout->addLayout(ends);

    m_cmdOk = new QPushButton(tr("OK"), this);
    m_cmdOk->setObjectName("cmdOk");
    // As the default button, OK is pressed by Enter.
    m_cmdOk->setDefault(true);
    m_cmdCancel = new QPushButton(tr("Cancel"), this);
    m_cmdCancel->setObjectName("cmdCancel");
    connect(m_cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOk);
    buttons->addWidget(m_cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(baudFrame);
    layout->addWidget(bufferFrame);
    layout->addLayout(buttons);
    setMinimumWidth(300);
}

} // namespace orbix
