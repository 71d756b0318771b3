/*
 * Holds the callback of one text request between asking the Java host for input and the host's
 * answer. show stores it and calls Java; deliver takes it out and runs it.
 */
#include "engine/platform/TextInput.h"

#include "engine/base/Log.h"
#include "engine/platform/jni/JniHelper.h"

namespace engine {

namespace {

TextInput::Receiver& pendingReceiver()
{
    static TextInput::Receiver receiver;
    return receiver;
}

} // namespace

void TextInput::show(const TextInputRequest& request, Receiver receiver)
{
    // Stored before the Java call, so an answer arriving during that call already finds its
    // receiver.
    pendingReceiver() = std::move(receiver);
    JniHelper::callStaticVoidMethod("com/quorvane/engine/EngineActivity", "showTextInput",
                                    "(Ljava/lang/String;Ljava/lang/String;IIII)V", request.title,
                                    request.initialText, request.inputMode, request.inputFlag,
                                    request.returnType, request.maxLength);
}

void TextInput::deliver(const std::string& text)
{
    Receiver receiver = std::move(pendingReceiver());
    // Emptied before the call below, so a receiver that calls show again keeps its new request.
    pendingReceiver() = nullptr;
    if (!receiver) {
        log("TextInput: text arrived with no input waiting for it");
        return;
    }
    receiver(text);
}

bool TextInput::isWaiting()
{
    return static_cast<bool>(pendingReceiver());
}

} // namespace engine
