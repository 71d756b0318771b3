/*
 * Passes each purchase result straight to a copy of the callable registered at that moment;
 * nothing is queued, so a result arriving before registration only yields false.
 */
#include "fbResponseHandler.h"

fbResponseHandler* fbResponseHandler::getInstance()
{
    // Initialised once even when two threads race here, and never deleted, so late host callbacks
    // still find it.
    static fbResponseHandler* instance = new fbResponseHandler;
    return instance;
}

// An empty callable unregisters the handler.
void fbResponseHandler::setPurchaseSuccess(SuccessCallable callable)
{
    std::lock_guard lock(m_mutex);
    m_purchaseSuccess = std::move(callable);
}

void fbResponseHandler::setPurchaseFailure(FailureCallable callable)
{
    std::lock_guard lock(m_mutex);
    m_purchaseFailure = std::move(callable);
}

bool fbResponseHandler::purchaseSucceeded(int code, const char* receiptData,
                                          const char* receiptSignature) const
{
    // The copy keeps the target alive if another thread replaces the member during the call.
    SuccessCallable callable;
    {
        std::lock_guard lock(m_mutex);
        callable = m_purchaseSuccess;
    }
    if (!callable)
        return false;
    callable(code, receiptData, receiptSignature);
    return true;
}

bool fbResponseHandler::purchaseFailed(int code, const char* message) const
{
    FailureCallable callable;
    {
        std::lock_guard lock(m_mutex);
        callable = m_purchaseFailure;
    }
    if (!callable)
        return false;
    callable(code, message);
    return true;
}
