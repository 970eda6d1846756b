/*
 * The invalidate dialog: the constructor builds a node slider with Yes, Cancel and a hidden OK,
 * and routes the procedure's message and stage callbacks to lblMessage and onStage. Yes packs the
 * port number, port type, modem init string and the slider's node into a request, runs the
 * procedure and keeps its result. As the procedure reports stages, onStage disables the slider,
 * swaps Yes for OK and sets or restores the wait cursor. m_busyCursor records whether that cursor
 * is set, so the destructor can restore it if the dialog goes before the Finished stage.
 */
#include "ui/frmInvalidate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace orbix {

namespace {
// The range of the main window's target slider.
constexpr int FirstNode = 1;
constexpr int LastNode = 32;
} // namespace

frmInvalidate::frmInvalidate(Host &host, InvalidateProcedure::SerialDeviceFactory makeSerialDevice,
                             IUserPrompts &prompts, IReportSink *log, const NodeTypeTable *types, QWidget *parent,
                             TransportSetFactory makeTransports)
    : QDialog(parent), m_procedure(host, std::move(makeSerialDevice), prompts, std::move(makeTransports))
{
    setObjectName("frmInvalidate");
    setWindowTitle(QStringLiteral("Invalidate Node"));
    m_procedure.SetLog(log);
    m_procedure.SetNodeTypes(types);
    // The procedure's messages overwrite the same label that holds the "Are you sure" question, so
    // the question is gone once a run starts talking.
    m_procedure.SetMessageHandler([this](const QString &text) { lblMessage->setText(text); });
    m_procedure.SetStageHandler([this](InvalidateStage stage) { onStage(stage); });

    auto *layout = new QVBoxLayout(this);
    lblTarget = new QLabel(this);
    lblTarget->setObjectName("lblTarget");
    slTarget = new QSlider(Qt::Horizontal, this);
    slTarget->setObjectName("slTarget");
    slTarget->setRange(FirstNode, LastNode);
    // A page step of 1 makes Page Up/Down and clicks on the groove move one node at a time, like
    // the arrow keys.
    slTarget->setPageStep(1);
    slTarget->setTickPosition(QSlider::TicksBelow);
    slTarget->setTickInterval(1);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    // Node type names come from the Node OS store, which the user may edit.
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for the longest messages, so the dialog does not jump from step to step.
    lblMessage->setMinimumHeight(3 * lblMessage->fontMetrics().lineSpacing());

    cmdYes = new QPushButton(QStringLiteral("Yes"), this);
    cmdYes->setObjectName("cmdYes");
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName("cmdCancel");
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName("cmdOk");
    cmdOk->setVisible(false);
    // Enter does not invalidate a node by accident.
    cmdYes->setAutoDefault(false);
    // Cancel is the default button, so Enter in a fresh dialog cancels instead of confirming.
    cmdCancel->setDefault(true);
    for (QPushButton *b : {cmdYes, cmdCancel, cmdOk})
        b->setMinimumWidth(90);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdYes);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdOk);

    layout->addWidget(lblTarget);
    layout->addWidget(slTarget);
    layout->addSpacing(6);
    layout->addWidget(lblMessage, 1);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(slTarget, &QSlider::valueChanged, this, [this] { slTarget_Change(); });
    connect(cmdYes, &QPushButton::clicked, this, &frmInvalidate::cmdYes_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmInvalidate::cmdCancel_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmInvalidate::cmdOk_Click);

    // setRange clamped the slider to 1 before the signal was connected, so no valueChanged reached
    // slTarget_Change; this call fills both labels for the starting node.
    slTarget_Change();
}

frmInvalidate::~frmInvalidate()
{
    // If the dialog is destroyed between the Started and Finished stages, the cursor pushed at
    // Started would stay on the whole application; this pops it once.
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

int frmInvalidate::TargetNode() const
{
    return slTarget->value();
}

void frmInvalidate::SetTargetNode(int node)
{
    // Nodes outside 1 to 32 (e.g. 0 or 33) leave the slider and labels untouched.
    if (node < slTarget->minimum() || node > slTarget->maximum())
        return;
    // setValue with the current value emits no valueChanged, so the labels are refreshed directly;
    // e.g. slider on 5 and SetTargetNode(5) still restores the question text a procedure message
    // may have replaced.
    if (slTarget->value() == node)
        slTarget_Change();
    else
        slTarget->setValue(node);
}

void frmInvalidate::slTarget_Change()
{
    const QString node = QString::number(slTarget->value());
    lblTarget->setText(QStringLiteral("Target Node: ") + node);
    lblMessage->setText(QStringLiteral("Are you sure you want to invalidate Node ") + node + QStringLiteral("?"));
}

void frmInvalidate::cmdYes_Click()
{
    // A Yes while a run is under way starts nothing.
    if (m_procedure.Running())
        return;
    InvalidateRequest request;
    request.portNumber = m_portNumber;
    request.portType = m_portType;
    request.targetNode = TargetNode();
    request.modemInitString = m_modemInitString;
    // The result stays here for runResult after the dialog closes.
    m_result = m_procedure.Run(request);
}

void frmInvalidate::cmdCancel_Click()
{
    // Every wait of a running procedure ends at once; it then closes its port by itself.
    m_procedure.Cancel();
    // The dialog closes as rejected whether or not a run was going.
    done(QDialog::Rejected);
}

void frmInvalidate::cmdOk_Click()
{
    done(QDialog::Accepted);
}

void frmInvalidate::reject()
{
    // Checked in this order: before Confirming, Cancel is enabled and Esc cancels; from Confirming
    // until OK is enabled, both are disabled and Esc does nothing; after that Esc acts as OK.
    if (cmdCancel->isEnabled())
        cmdCancel_Click();
    else if (cmdOk->isVisible() && cmdOk->isEnabled())
        cmdOk_Click();
}

void frmInvalidate::onStage(InvalidateStage stage)
{
    switch (stage) {
    case InvalidateStage::Started:
        // Yes is disabled so a second run cannot be asked for from the button.
        cmdYes->setEnabled(false);
        // The node is taken from the slider once; moving it now would only mislead.
        slTarget->setEnabled(false);
        if (!m_busyCursor) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_busyCursor = true;
        }
        break;
    case InvalidateStage::Confirming:
        cmdCancel->setEnabled(false);
        cmdOk->setEnabled(false);
        cmdOk->setVisible(true);
        cmdYes->setVisible(false);
        break;
    // Succeeded only enables OK; Cancel stays disabled from Confirming and the wait cursor remains
    // until Finished.
    case InvalidateStage::Succeeded: cmdOk->setEnabled(true); break;
    case InvalidateStage::Finished:
        cmdCancel->setEnabled(false);
        cmdOk->setEnabled(true);
        cmdOk->setVisible(true);
        cmdYes->setVisible(false);
        // OK becomes the default so Enter closes the finished dialog.
        cmdOk->setDefault(true);
        if (m_busyCursor) {
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        break;
    }
}

} // namespace orbix
