#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace orbix::test {

PromptAnswer ScriptedPrompts::messageBox(const MessageBoxRequest &request)
{
    boxes.push_back(request);
    if (answers.empty()) {
        if (strict)
            ADD_FAILURE() << "Unexpected message box: " << request.text.toStdString();
        return defaultAnswer(request);
    }
    const PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<QString> ScriptedPrompts::inputBox(const InputBoxRequest &request)
{
    inputBoxes.push_back(request);
    if (inputs.empty()) {
        if (strict)
            ADD_FAILURE() << "Unexpected input box: " << request.prompt.toStdString();
        return std::nullopt;
    }
    auto a = inputs.front();
    inputs.pop_front();
    return a;
}

} // namespace orbix::test
