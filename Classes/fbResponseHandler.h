#pragma once

#include <functional>
#include <mutex>

// Where purchase results from the host reach the coin shop. The shop fills
// both callables on the engine thread; the host's callbacks invoke them on
// the host's thread. A registered callable must copy the strings it gets
// before it returns and hand its work to the engine thread.
class fbResponseHandler
{
public:
    using SuccessCallable =
        std::function<void(int code, const char* receiptData, const char* receiptSignature)>;
    using FailureCallable = std::function<void(int code, const char* message)>;

    static fbResponseHandler* getInstance();

    void setPurchaseSuccess(SuccessCallable callable);
    void setPurchaseFailure(FailureCallable callable);

    // Call the registered callable, if any; false when none is set.
    bool purchaseSucceeded(int code, const char* receiptData, const char* receiptSignature) const;
    bool purchaseFailed(int code, const char* message) const;

private:
    fbResponseHandler() = default;

    // Taken only to copy a callable in or out; the call runs outside it, so a
    // handler may replace the callables.
    mutable std::mutex m_mutex;
    SuccessCallable m_purchaseSuccess;
    FailureCallable m_purchaseFailure;
};
