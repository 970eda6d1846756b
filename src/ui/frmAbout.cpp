/*
 * Builds the modal About dialog. It shows the product title, the caller's version line, the
 * supported transports, small print with the support address, and OK and System Info buttons. OK
 * accepts the dialog. System Info only shows an information box through the prompts the caller
 * gives.
 */
#include "ui/frmAbout.h"

#include "buildconfig.h"
#include "platform/UserPrompts.h"
#include "ui/Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbix {

QString frmAbout::description()
{
    // Static, so the supported-transport text can be read without building the dialog.
    return QStringLiteral("Supports: ORBIX 2000/Quillon v0-3/Serial, Serial USB, Lumen III USB Direct, Modem");
}

frmAbout::frmAbout(const QString &versionLine, IUserPrompts &prompts, QWidget *parent)
    : QDialog(parent), m_prompts(prompts)
{
    setObjectName("frmAbout");
    setWindowTitle(QStringLiteral("About ") + QStringLiteral(ORBIX_APP_TITLE));
    setModal(true);

    auto *title = new QLabel(QStringLiteral(ORBIX_PRODUCT_NAME), this);
    QFont big = title->font();
    // The title is 1.6 times the label's default size: 10 pt becomes 16 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    lblVersion = new QLabel(versionLine, this);
    lblVersion->setObjectName("lblVersion");
    // The description wraps, so a long transport list grows downwards within the dialog's width.
    lblDescription = new QLabel(description(), this);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setWordWrap(true);
    auto *legal = new QLabel(QStringLiteral("Support: ") + QStringLiteral(ORBIX_SUPPORT_URL) +
                                 QStringLiteral("\nThis program is provided as is, without warranty of any kind."),
                             this);
    legal->setObjectName("lblDisclaimer");
    // Small print, but readable (a disabled label is grey on grey) and the address can be copied.
    QFont small = legal->font();
    // The small print is 0.9 times the default size: 10 pt becomes 9 pt.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    legal->setFont(small);
    legal->setTextInteractionFlags(Qt::TextSelectableByMouse);

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName("cmdOK");
    // OK is the default button, so Enter closes the dialog.
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(tr("&System Info..."), this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::ShowSystemInfo);

    auto *picture = new QLabel(this);
    // The picture is the one the port display uses for the "USB" image key.
    picture->setPixmap(transportPicture("USB"));
    auto *top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(lblVersion);
    texts->addSpacing(6);
    texts->addWidget(lblDescription);
    top->addLayout(texts, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addWidget(legal);
    setMinimumWidth(480);
}

void frmAbout::ShowSystemInfo()
{
    // This platform has no system information program of the kind the button starts.
    m_prompts.messageBox({QStringLiteral("System Information Is Unavailable At This Time"),
                          QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Information, 1});
}

} // namespace orbix
