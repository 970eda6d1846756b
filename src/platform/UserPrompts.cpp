/*
 * Works out which answer a message box gives on Enter, by listing its buttons from the left and
 * picking the one its default number names.
 */
#include "platform/UserPrompts.h"

#include <vector>

namespace orbix {

PromptAnswer defaultAnswer(const MessageBoxRequest &request)
{
    using A = PromptAnswer;
    std::vector<A> order;
    switch (request.buttons) {
    case PromptButtons::Ok: order = {A::Ok}; break;
    case PromptButtons::OkCancel: order = {A::Ok, A::Cancel}; break;
    case PromptButtons::AbortRetryIgnore: order = {A::Abort, A::Retry, A::Ignore}; break;
    case PromptButtons::YesNoCancel: order = {A::Yes, A::No, A::Cancel}; break;
    case PromptButtons::YesNo: order = {A::Yes, A::No}; break;
    case PromptButtons::RetryCancel: order = {A::Retry, A::Cancel}; break;
    }
    const int index = request.defaultButton - 1;
    // A default outside 1 to the button count, such as 0 or 3 with OkCancel, falls back to the
    // leftmost button.
    return index >= 0 && index < int(order.size()) ? order[std::size_t(index)] : order.front();
}

} // namespace orbix
