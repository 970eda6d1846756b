#pragma once

#include <QString>

#include <optional>

namespace orbix {

enum class PromptButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class PromptIcon { None, Critical, Question, Exclamation, Information };
enum class PromptAnswer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

// One message box: its text (line breaks as "\n"), title, buttons, icon and which button
// (1, 2 or 3, counted from the left) is the default.
struct MessageBoxRequest {
    QString text;
    QString title;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    int defaultButton = 1;
    // Every answer goes on: the question only chooses how (set a node's clock or not, use the
    // Node OS inside the Design or not). Answering No to it ends nothing.
    bool choiceOnly = false;
};

struct InputBoxRequest {
    QString prompt;
    QString title;
    QString defaultText;
    // What is asked: any text, or the phone number a modem dials (the window shows its phone
    // number dialog, orbix-cli takes --phone).
    enum class Kind { Text, PhoneNumber };
    Kind kind = Kind::Text;
};

// The user's side of every question the program asks. The GUI shows real dialogs, the CLI
// answers from its options or a terminal, tests answer from a script and keep every text.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    virtual PromptAnswer messageBox(const MessageBoxRequest &request) = 0;
    // The text entered, or nothing when the user cancelled.
    virtual std::optional<QString> inputBox(const InputBoxRequest &request) = 0;
};

// The answer a box gives when the user just presses Enter.
PromptAnswer defaultAnswer(const MessageBoxRequest &request);

} // namespace orbix
