#include "StoreCharge.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "File.h"
#include "Native.h"
#include "UserData.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

using namespace engine;

namespace {

constexpr const char* kTag = "chargeRuby";
constexpr const char* kKeptPrefix = "receipt-";
constexpr const char* kKeptSuffix = ".json";

struct ChargeEndpoint
{
    int clientType;
    const char* path;
};
constexpr ChargeEndpoint kChargeEndpoints[] = {
    {1, "/charge_coin_naver.php"},     {11, "/charge_coin_naver.php"},  {2, "/charge_coin_sktstore.php"},
    {12, "/charge_coin_sktstore.php"}, {3, "/charge_coin_lguplus.php"}, {13, "/charge_coin_lguplus.php"},
    {5, "/charge_coin_global.php"},    {15, "/charge_coin_global.php"}, {9, "/charge_coin_apple.php"},
    {19, "/charge_coin_apple.php"},    {10, "/charge_coin_gpaid.php"},  {99, "/charge_coin_test.php"},
};
constexpr const char* kDefaultChargeEndpoint = "/charge_coin.php";

// The answers after which a receipt needs no second try.
constexpr int kJudgedResults[] = {StoreCharge::kCredited, StoreCharge::kAlreadyCredited,
                                  StoreCharge::kStarterTaken, StoreCharge::kReceiptRefused};

// Kept receipts whose request is out (engine thread only).
std::set<std::string>& receiptsOnTheirWay()
{
    static std::set<std::string> names;
    return names;
}

// Told when a kept receipt was credited (engine thread only).
std::function<void()>& creditListener()
{
    static std::function<void()> listener;
    return listener;
}

std::string keptName(const std::string& receiptData)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%016zx%s", kKeptPrefix, std::hash<std::string>{}(receiptData),
                  kKeptSuffix);
    return name;
}

bool isKeptName(const std::string& name)
{
    const std::string prefix = kKeptPrefix, suffix = kKeptSuffix;
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

void readInt(const rapidjson::Value& doc, const char* name, int32_t& field)
{
    if (auto it = doc.FindMember(name); it != doc.MemberEnd() && it->value.IsInt())
        field = it->value.GetInt();
}

} // namespace

bool StoreCharge::Outcome::endsReceipt() const
{
    return !transportFailed && std::find(std::begin(kJudgedResults), std::end(kJudgedResults), result) !=
                                   std::end(kJudgedResults);
}

const char* StoreCharge::endpointFor(int clientType)
{
    for (const ChargeEndpoint& endpoint : kChargeEndpoints)
        if (endpoint.clientType == clientType)
            return endpoint.path;
    return kDefaultChargeEndpoint;
}

RequestBody StoreCharge::requestBody(int price, const std::string& receiptData,
                                     const std::string& receiptSignature)
{
    return RequestBody::forPlayer(false)
        .add("price", price)
        .addEncoded("receipt_txid", receiptData)
        .add("receipt_appid", std::string("Anvilcrest"))
        .addEncoded("receipt_sign", receiptSignature);
}

StoreCharge::Outcome StoreCharge::readReply(const HttpResponse* response)
{
    Outcome outcome;
    ServerReply reply = judgeReply(response, ReplyFormat::PlainJson, {kAlreadyCredited, kStarterTaken});
    using Status = ServerReply::Status;
    if (reply.status == Status::TransportFailed)
        return outcome;
    outcome.transportFailed = false;
    if (reply.status == Status::Malformed)
        return outcome;
    if (reply.status != Status::NoResult)
        outcome.result = reply.result;

    reply.applyUserDocument();
    UserData* record = UserData::getInstance();
    const rapidjson::Value& doc = reply.doc;
    if (auto coin = doc.FindMember("coin"); coin != doc.MemberEnd() && coin->value.IsInt())
        ClampCoin(coin->value.GetInt());
    readInt(doc, "abpotion", record->m_nABPotion);
    readInt(doc, "heart_count", record->m_nHeartCount);
    if (auto changed = doc.FindMember("heart_changed");
        changed != doc.MemberEnd() && changed->value.IsInt64())
        record->m_nHeartChanged = static_cast<int32_t>(static_cast<uint32_t>(changed->value.GetInt64()));
    return outcome;
}

std::string StoreCharge::keep(const std::string& folder, int price, const std::string& receiptData,
                              const std::string& receiptSignature)
{
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    writer.Key("price");
    writer.Int(price);
    writer.Key("receipt");
    writer.String(receiptData.c_str(), static_cast<rapidjson::SizeType>(receiptData.size()));
    writer.Key("signature");
    writer.String(receiptSignature.c_str(), static_cast<rapidjson::SizeType>(receiptSignature.size()));
    writer.EndObject();
    const std::string name = keptName(receiptData);
    return File::ReplaceFileIn(folder, name.c_str(), text.GetString()) ? name : std::string();
}

void StoreCharge::markSent(const std::string& name)
{
    if (!name.empty())
        receiptsOnTheirWay().insert(name);
}

void StoreCharge::forget(const std::string& name)
{
    receiptsOnTheirWay().erase(name);
    if (name.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(FileUtils::getInstance().getWritablePath() + name, ignored);
}

void StoreCharge::sendKept()
{
    std::error_code error;
    std::filesystem::directory_iterator folder(FileUtils::getInstance().getWritablePath(), error);
    if (error)
        return;
    const int clientType = Native::GetClientType();
    for (const auto& entry : folder) {
        const std::string name = entry.path().filename().string();
        if (!isKeptName(name) || receiptsOnTheirWay().count(name))
            continue;
        unsigned long size = 0;
        auto bytes = File::ReadWritableFile(name.c_str(), &size);
        rapidjson::Document kept;
        if (bytes)
            kept.Parse(reinterpret_cast<const char*>(bytes.get()), size);
        if (!bytes || kept.HasParseError() || !kept.IsObject() || !kept.HasMember("price") ||
            !kept["price"].IsInt() || !kept.HasMember("receipt") || !kept["receipt"].IsString() ||
            !kept.HasMember("signature") || !kept["signature"].IsString()) {
            // Not written by us (a kept receipt is replaced whole): leave it for a person to look at.
            log("StoreCharge: %s is not a kept receipt; left alone", name.c_str());
            continue;
        }
        log("StoreCharge: sending the kept receipt %s again", name.c_str());
        markSent(name);
        auto* charge = new StoreCharge(name);
        charge->autorelease();
        ServerRequest::post(
            endpointFor(clientType), kTag,
            requestBody(kept["price"].GetInt(), kept["receipt"].GetString(), kept["signature"].GetString()),
            charge, &StoreCharge::OnChargeCompleted);
    }
}

void StoreCharge::OnChargeCompleted(HttpClient*, HttpResponse* response)
{
    receiptsOnTheirWay().erase(m_strName);
    const Outcome outcome = readReply(response);
    if (!outcome.endsReceipt()) {
        log("StoreCharge: the kept receipt %s stays for the next start", m_strName.c_str());
        return;
    }
    log("StoreCharge: the kept receipt %s was answered with %d", m_strName.c_str(), outcome.result);
    forget(m_strName);
    // The gold counter of the main screen rolls to the credited gold.
    if (outcome.result == kCredited && creditListener())
        creditListener()();
}

void StoreCharge::setCreditListener(std::function<void()> listener)
{
    creditListener() = std::move(listener);
}
