#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orbix {

class IUserPrompts;

// Asks for the number a modem dials. Only digits, "(", ")", "-", " " and "." can be typed; the
// number is the digits of the text.
class frmPhoneNumber : public QDialog {
    Q_OBJECT
public:
    // prompts shows the warning when the number is too short.
    frmPhoneNumber(IUserPrompts &prompts, QWidget *parent = nullptr);

    // Shows the dialog with number in the box, the caret at its end; true unless cancelled, and
    // number then holds what was typed.
    bool ShowDialog(QString &number);
    // The digits of the text.
    QString PhoneNumber() const;
    bool Canceled() const { return m_canceled; }

    void cmdOk_Click();
    void cmdCancel_Click();

    QLineEdit *tbPhoneNumber = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;

    void setVisible(bool visible) override;

private:
    IUserPrompts &m_prompts;
    bool m_canceled = true;
};

} // namespace orbix
