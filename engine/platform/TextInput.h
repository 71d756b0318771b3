#pragma once

#include <functional>
#include <string>

namespace engine {

// What the host's text input is opened with (EngineActivity.showTextInput).
struct TextInputRequest
{
    std::string title;
    std::string initialText;
    int inputMode = 0;
    int inputFlag = 0;
    int returnType = 0;
    int maxLength = -1; // -1: no limit
};

// Typed text is asked of the host and answered later through the
// text-input entry. One request is outstanding at a time. Engine thread only.
class TextInput
{
public:
    using Receiver = std::function<void(const std::string& text)>;

    // Opens the host's text input; `receiver` gets the answer. A request
    // still outstanding is replaced (its receiver is never called).
    static void show(const TextInputRequest& request, Receiver receiver);

    // The host's answer; it goes to the outstanding request's receiver, or is
    // dropped with one log line when nothing is waiting.
    static void deliver(const std::string& text);

    static bool isWaiting();
};

} // namespace engine
