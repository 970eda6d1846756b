/*
 * Shows the program's prompts with Qt dialogs. A message box turns the request's button set and
 * icon into QMessageBox values through a table of button–answer pairs, and maps the pressed button
 * back to an answer through the same table. An input box uses the phone-number dialog for that
 * kind and a plain text input otherwise, and a cancel gives no value.
 */
#include "ui/QtUserPrompts.h"

#include "ui/frmPhoneNumber.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace orbix {

namespace {

struct ButtonSpec {
    QMessageBox::StandardButton button;
    PromptAnswer answer;
};

// The order of each list matters: defaultButton counts from 1 into it, and its last pair is the
// fallback answer.
std::vector<ButtonSpec> buttonsOf(PromptButtons buttons)
{
    using B = QMessageBox;
    using A = PromptAnswer;
    switch (buttons) {
    case PromptButtons::OkCancel: return {{B::Ok, A::Ok}, {B::Cancel, A::Cancel}};
    case PromptButtons::AbortRetryIgnore: return {{B::Abort, A::Abort}, {B::Retry, A::Retry}, {B::Ignore, A::Ignore}};
    case PromptButtons::YesNoCancel: return {{B::Yes, A::Yes}, {B::No, A::No}, {B::Cancel, A::Cancel}};
    case PromptButtons::YesNo: return {{B::Yes, A::Yes}, {B::No, A::No}};
    case PromptButtons::RetryCancel: return {{B::Retry, A::Retry}, {B::Cancel, A::Cancel}};
    case PromptButtons::Ok:
    // Any button set not listed above is shown as Ok alone.
    default: return {{B::Ok, A::Ok}};
    }
}

QMessageBox::Icon iconOf(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Exclamation: return QMessageBox::Warning;
    case PromptIcon::Information: return QMessageBox::Information;
    // Any icon not listed above shows no icon.
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

PromptAnswer QtUserPrompts::messageBox(const MessageBoxRequest &request)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(request.title);
    // Plain text, so that characters in the message are never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    box.setIcon(iconOf(request.icon));
    const auto specs = buttonsOf(request.buttons);
    QMessageBox::StandardButtons all;
    for (const auto &s : specs)
        all |= s.button;
    box.setStandardButtons(all);
    // defaultButton is one-based; for example, 2 with YesNoCancel picks No, while 0 or a value
    // past the list picks the first button.
    const int def = request.defaultButton - 1;
    box.setDefaultButton(specs[std::size_t(def >= 0 && def < int(specs.size()) ? def : 0)].button);
    // Closing the box with Esc or its title bar gives Cancel where there is one.
    for (const auto &s : specs)
        if (s.answer == PromptAnswer::Cancel || s.answer == PromptAnswer::No)
            box.setEscapeButton(s.button);
    const auto chosen = QMessageBox::StandardButton(box.exec());
    for (const auto &s : specs)
        if (s.button == chosen)
            return s.answer;
    // A result that matches no listed button gives the set's last answer, for example Cancel for
    // OkCancel or Ignore for AbortRetryIgnore; for Ok alone, back and front are the same.
    return specs.size() > 1 ? specs.back().answer : specs.front().answer;
}

std::optional<QString> QtUserPrompts::inputBox(const InputBoxRequest &request)
{
    if (request.kind == InputBoxRequest::Kind::PhoneNumber) {
        frmPhoneNumber dialog(*this, m_parent);
        QString number = request.defaultText;
        // A false return from ShowDialog means the user cancelled; otherwise the number is read
        // back from the dialog.
        if (!dialog.ShowDialog(number))
            return std::nullopt;
        return dialog.PhoneNumber();
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, request.title, request.prompt, QLineEdit::Normal, request.defaultText, &ok);
    // Only a cancel gives nullopt; an accepted empty entry comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace orbix
