/*
 * Asks for a phone number in a modal dialog. ShowDialog fills the box, runs the dialog, and copies
 * the text back only when OK ended it. OK refuses a number with fewer than three digits and warns
 * through the prompts. m_canceled is set true before each run, so ending the dialog any way other
 * than OK counts as cancelled.
 */
#include "ui/frmPhoneNumber.h"

#include "platform/UserPrompts.h"
#include "transports/CTransModem.h"

#include "buildconfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace orbix {

frmPhoneNumber::frmPhoneNumber(IUserPrompts &prompts, QWidget *parent) : QDialog(parent), m_prompts(prompts)
{
    setWindowTitle(QStringLiteral("Phone Number"));
    auto *label = new QLabel(QStringLiteral("Enter the phone number of the remote system:"), this);
    label->setTextFormat(Qt::PlainText);
    tbPhoneNumber = new QLineEdit(this);
    tbPhoneNumber->setObjectName(QStringLiteral("tbPhoneNumber"));
    // Keys other than digits and the usual separators are not taken.
    tbPhoneNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9() .\\-]*")), tbPhoneNumber));
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(tbPhoneNumber);
    layout->addLayout(buttons);
}

bool frmPhoneNumber::ShowDialog(QString &number)
{
    // Only cmdOk_Click clears this flag. Esc, the close box and Cancel therefore all make
    // ShowDialog return false and leave number as it was.
    m_canceled = true;
    tbPhoneNumber->setText(number);
    // The caret goes after the last character: "555 12" puts it at position 6.
    tbPhoneNumber->setCursorPosition(int(tbPhoneNumber->text().size()));
    tbPhoneNumber->setFocus();
    exec();
    if (m_canceled)
        return false;
    number = tbPhoneNumber->text();
    return true;
}

void frmPhoneNumber::setVisible(bool visible)
{
    // The base call comes first, so the selection that showing causes is already there to be
    // undone below.
    QDialog::setVisible(visible);
    if (!visible)
        return;
    // A dialog that shows gives its box the focus as a Tab would, which selects the whole
    // text; the caret goes to the end instead, so what is typed adds to the number given.
    tbPhoneNumber->deselect();
    tbPhoneNumber->setCursorPosition(int(tbPhoneNumber->text().size()));
}

QString frmPhoneNumber::PhoneNumber() const
{
    // Only the digits count: "(555) 12-3" gives "555123", so separators never reach the length
    // check in cmdOk_Click.
    return PhoneNumberDigits(tbPhoneNumber->text());
}

void frmPhoneNumber::cmdOk_Click()
{
    // Three digits is the least that is taken. "1-2" has two digits, so it is refused; the dialog
    // stays open with the focus back in the box.
    if (PhoneNumber().size() < 3) {
        m_prompts.messageBox({QStringLiteral("Please enter a valid phone number to continue."),
                              QStringLiteral(ORBIX_APP_TITLE), PromptButtons::Ok, PromptIcon::Exclamation, 1});
        tbPhoneNumber->setFocus();
        return;
    }
    m_canceled = false;
    accept();
}

void frmPhoneNumber::cmdCancel_Click()
{
    m_canceled = true;
    reject();
}

} // namespace orbix
