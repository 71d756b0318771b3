#pragma once

#include <functional>
#include <string>

#include "ServerRequest.h"

#include "engine/base/Ref.h"
#include "engine/platform/HttpClient.h"

// Gold bought in the store, credited by the game server: the charge request
// of the build's store, its plain-JSON reply, and the receipts the host
// delivered, kept in the writable folder until the server has judged them.
// A receipt is money the player has paid: if the game ends before the
// server's answer arrives, the kept receipt is sent again at the next start
// (the server credits a receipt once and answers a repeat with 977).
class StoreCharge : public engine::Ref
{
public:
    static constexpr int kCredited = 100;
    static constexpr int kAlreadyCredited = 977;
    static constexpr int kStarterTaken = 978;
    // The server's answer for a receipt whose signature or text it refuses.
    static constexpr int kReceiptRefused = 970;

    // What a charge reply said.
    struct Outcome
    {
        bool transportFailed = true; // no response, a failed one or an empty body
        int result = -1;             // -1 also for a body that is not a JSON object
        // Whether this answer ends a kept receipt: the server has judged it.
        bool endsReceipt() const;
    };

    // The charge endpoint of a client target.
    static const char* endpointFor(int clientType);
    static RequestBody requestBody(int price, const std::string& receiptData,
                                   const std::string& receiptSignature);
    // Applies the reply to the record when it is a JSON object (the player
    // document, "coin", "abpotion", "heart_count", "heart_changed"), whatever its result.
    static Outcome readReply(const engine::HttpResponse* response);

    // Keeps a delivered receipt in `folder` (the writable folder, which the
    // caller read on the engine thread); any thread. The kept receipt's name,
    // or "" when it could not be written.
    static std::string keep(const std::string& folder, int price, const std::string& receiptData,
                            const std::string& receiptSignature);
    // Engine thread: the receipt of `name` is on its way to the server (not sent twice at once).
    static void markSent(const std::string& name);
    // Engine thread: the server has judged the receipt of `name`.
    static void forget(const std::string& name);
    // Engine thread: sends every kept receipt that is not on its way already.
    static void sendKept();
    // Engine thread: what shows the player's gold hears of a kept receipt credited; none when empty.
    static void setCreditListener(std::function<void()> listener);

    void OnChargeCompleted(engine::HttpClient* client, engine::HttpResponse* response);

private:
    explicit StoreCharge(std::string name) : m_strName(std::move(name)) {}

    std::string m_strName;
};
