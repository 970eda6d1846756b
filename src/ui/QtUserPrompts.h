#pragma once

#include "platform/UserPrompts.h"

class QWidget;

namespace orbix {

// Message and input boxes as real dialogs. Texts are shown as plain text: some of them carry
// file names and other words from outside the program.
class QtUserPrompts : public IUserPrompts {
public:
    explicit QtUserPrompts(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    PromptAnswer messageBox(const MessageBoxRequest &request) override;
    std::optional<QString> inputBox(const InputBoxRequest &request) override;

private:
    QWidget *m_parent;
};

} // namespace orbix
