/*
 * The modem settings dialog: Detect scans ports with DetectModems over the one serial device made
 * at construction, leaving out the ports in m_skip, and lists each modem found with its port
 * number stored as item data. OK is enabled when a row becomes current and, after edits to the
 * init string, only when a row is current and ModemInitStringProblem reports nothing.
 * SetSelectedPort checks one port by skipping every other port from 1 to 16, then selects its
 * existing row or adds one. OK and Cancel set m_canceled and close the dialog accepted or
 * rejected.
 */
#include "ui/frmModemAutoDetect.h"

#include "platform/SerialDevice.h"
#include "transports/CTransModem.h"
#include "transports/ModemDetection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbix {

frmModemAutoDetect::frmModemAutoDetect(Host &host,
                                       const std::function<std::unique_ptr<ISerialDevice>()> &makeSerialDevice,
                                       std::set<int> skip, QWidget *parent)
    : QDialog(parent), m_host(host), m_comm(makeSerialDevice ? makeSerialDevice() : nullptr), m_skip(std::move(skip))
{
    setWindowTitle(QStringLiteral("Modem Settings"));
    lstModems = new QListWidget(this);
    lstModems->setObjectName(QStringLiteral("lstModems"));
    cmdDetect = new QPushButton(QStringLiteral("&Detect"), this);
    cmdDetect->setObjectName(QStringLiteral("cmdDetect"));
    lblInformation = new QLabel(this);
    lblInformation->setObjectName(QStringLiteral("lblInformation"));
    lblInformation->setTextFormat(Qt::PlainText);
    auto *initLabel = new QLabel(QStringLiteral("Initialisation string:"), this);
    txtModemInitString = new QLineEdit(this);
    txtModemInitString->setObjectName(QStringLiteral("txtModemInitString"));
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    connect(cmdDetect, &QPushButton::clicked, this, [this] { cmdDetect_Click(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Clearing the list makes the row -1, which disables OK.
    connect(lstModems, &QListWidget::currentRowChanged, this, [this](int row) { cmdOk->setEnabled(row >= 0); });
    // One line of printable characters: no line break can be typed into the init string.
    connect(txtModemInitString, &QLineEdit::textChanged, this, [this] {
        cmdOk->setEnabled(lstModems->currentRow() >= 0 && ModemInitStringProblem(txtModemInitString->text()).isEmpty());
    });

    auto *top = new QHBoxLayout;
    top->addWidget(lstModems, 1);
    top->addWidget(cmdDetect);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblInformation);
    layout->addWidget(initLabel);
    layout->addWidget(txtModemInitString);
    layout->addLayout(buttons);
}

frmModemAutoDetect::~frmModemAutoDetect() = default;

int frmModemAutoDetect::SelectedPort() const
{
    // An empty list gives 0; entries but no selected current item give -1; otherwise the port
    // number kept in the item's data.
    if (lstModems->count() == 0)
        return 0;
    const QListWidgetItem *item = lstModems->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

void frmModemAutoDetect::SetSelectedPort(int n)
{
    // Non-positive ports, a missing serial device and ports in the skip set are left unchecked.
    if (n <= 0 || !m_comm || m_skip.count(n))
        return;
    std::set<int> others;
    // Every port from 1 to 16 except n is skipped, e.g. n = 3 skips 1, 2 and 4 to 16, leaving only
    // n to check.
    for (int p = 1; p <= 16; ++p)
        if (p != n)
            others.insert(p);
    const std::vector<DetectedModem> found = DetectModems(m_host, *m_comm, others);
    // No modem on n leaves the list and its selection as they were.
    if (found.empty())
        return;
    // A row already holding n is selected instead of adding a duplicate.
    for (int row = 0; row < lstModems->count(); ++row)
        if (lstModems->item(row)->data(Qt::UserRole).toInt() == n) {
            lstModems->setCurrentRow(row);
            return;
        }
    // Only the first entry found is listed, under port n.
    auto *item = new QListWidgetItem(found.front().entry(), lstModems);
    item->setData(Qt::UserRole, n);
    lstModems->setCurrentItem(item);
}

QString frmModemAutoDetect::ModemInitString() const
{
    return txtModemInitString->text();
}

void frmModemAutoDetect::SetModemInitString(const QString &text)
{
    txtModemInitString->setText(text);
}

void frmModemAutoDetect::cmdDetect_Click()
{
    lstModems->clear();
    // Detect is disabled and the wait cursor shown while the scan runs; the callback names each
    // port in lblInformation as it is checked.
    cmdDetect->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<DetectedModem> found;
    if (m_comm)
        found = DetectModems(m_host, *m_comm, m_skip, [this](int n) {
            lblInformation->setText(QStringLiteral("Checking communications port %1 ...").arg(n));
        });
    for (const DetectedModem &m : found) {
        auto *item = new QListWidgetItem(m.entry(), lstModems);
        item->setData(Qt::UserRole, m.port);
    }
    lblInformation->clear();
    QApplication::restoreOverrideCursor();
    cmdDetect->setEnabled(true);
    lblInformation->setText(ModemCountText(int(found.size())));
    // Making the first row current enables OK through currentRowChanged.
    if (lstModems->count() > 0)
        lstModems->setCurrentRow(0);
}

void frmModemAutoDetect::cmdOk_Click()
{
    m_canceled = false;
    // The dialog is hidden before it is closed accepted; Cancel does the same before reject.
    hide();
    accept();
}

void frmModemAutoDetect::cmdCancel_Click()
{
    m_canceled = true;
    hide();
    reject();
}

} // namespace orbix
