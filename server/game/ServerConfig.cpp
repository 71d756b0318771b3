#include "ServerConfig.h"

#include "AppStoreJws.h"
#include "Crypto.h"
#include "JsonRead.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace anvilserver {
namespace {

int intIn(const rapidjson::Value& object, const char* name, std::int64_t low, std::int64_t high)
{
    auto value = integerMember(object, name);
    if (value < low || value > high)
        throw std::runtime_error(std::string("setting '") + name + "' is out of range");
    return static_cast<int>(value);
}

Range readRange(const rapidjson::Value& object)
{
    Range range{intIn(object, "min", 0, 100000000), intIn(object, "max", 0, 100000000)};
    if (range.max < range.min)
        throw std::runtime_error("a range has max below min");
    return range;
}

template <std::size_t N> std::array<int, N> readIntArray(const rapidjson::Value& value, const char* name)
{
    if (!value.IsArray() || value.Size() != N)
        throw std::runtime_error(std::string("setting '") + name + "' must be an array of " +
                                 std::to_string(N));
    std::array<int, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!value[static_cast<rapidjson::SizeType>(i)].IsInt())
            throw std::runtime_error(std::string("setting '") + name + "' holds a non-integer");
        out[i] = value[static_cast<rapidjson::SizeType>(i)].GetInt();
    }
    return out;
}

void readShared(ServerConfig& config, const rapidjson::Value& settings)
{
    config.scrambleKeyByte = static_cast<std::uint8_t>(intIn(settings, "scramble_key_byte", 1, 255));
    config.scrambleKey16 = textMember(settings, "scramble_key16");
    if (config.scrambleKey16.size() != 16)
        throw std::runtime_error("scramble_key16 must have 16 characters");
    config.checkM = intIn(settings, "check_m", 1, 1000000);
    config.checkQ1 = intIn(settings, "check_q1", 1, 1000000);
    config.checkQ2 = intIn(settings, "check_q2", 1, 1000000);
    config.checkQ3 = intIn(settings, "check_q3", 1, 1000000);
}

void readRooms(RoomSettings& rooms, const rapidjson::Value& settings)
{
    rooms.graceSeconds = intIn(settings, "grace_seconds", 1, 3600);
    rooms.maxMessageBytes = intIn(settings, "max_message_bytes", 256, 1 << 20);
    rooms.messagesPerSecond = intIn(settings, "messages_per_second", 1, 10000);
    rooms.roomsPerPlayer = intIn(settings, "rooms_per_player", 1, 100);
    rooms.idleRoomSeconds = intIn(settings, "idle_room_seconds", 1, 86400);
    rooms.idleConnectionSeconds = intIn(settings, "idle_connection_seconds", 1, 86400);
    rooms.pingSeconds = intIn(settings, "ping_seconds", 1, 300);
    rooms.invitationSeconds = intIn(settings, "invitation_seconds", 1, 86400 * 7);
    rooms.maxConnections = intIn(settings, "max_connections", 1, 1000000);
}

void readRules(ServerConfig& config, const rapidjson::Value& rules)
{
    config.clientVersion = readIntArray<3>(member(rules, "client_version"), "client_version");
    config.documentVersion = intIn(rules, "document_version", 3, 1000);
    config.sessionHours = intIn(rules, "session_hours", 1, 24 * 365);
    const auto& start = member(rules, "start");
    config.startCoin = intIn(start, "coin", 0, 2000000000);
    config.startAbpotion = intIn(start, "abpotion", 0, 1000000);
    config.startRouletteTickets = intIn(start, "rouletteticket", 0, 1000000);
    config.startHearts = intIn(start, "hearts", 0, 1000);
    const auto& hearts = member(rules, "hearts");
    config.heartMax = intIn(hearts, "max", 1, 1000);
    config.heartTermSeconds = intIn(hearts, "term_seconds", 1, 86400 * 7);
    const auto& battle = member(rules, "battle");
    config.tapsPerSecond = intIn(battle, "taps_per_second", 1, 100);
    config.slackSeconds = intIn(battle, "slack_seconds", 0, 60);
    config.slackHits = intIn(battle, "slack_hits", 0, 1000);
    config.reportElapsedCeilingSeconds = intIn(battle, "elapsed_ceiling_seconds", 1, 3600);
    const auto& packs = member(rules, "shop_packs");
    if (!packs.IsArray())
        throw std::runtime_error("shop_packs must be an array");
    for (const auto& pack : packs.GetArray()) {
        ShopPack p;
        p.price = intIn(pack, "price", 1, 300000);
        p.productId = textMember(pack, "product_id");
        p.coin = intIn(pack, "coin", 0, 2000000000);
        p.abpotion = intIn(pack, "abpotion", 0, 100000);
        p.life = intIn(pack, "life", 0, 100000);
        p.starter = pack.HasMember("starter") && member(pack, "starter").IsTrue();
        for (const ShopPack& other : config.shopPacks)
            if (other.price == p.price || other.productId == p.productId)
                throw std::runtime_error("two shop packs share a price or a product id");
        config.shopPacks.push_back(p);
    }
    const auto& ads = member(rules, "ad_reward");
    config.adReward = readRange(ads);
    config.adRewardsPerDay = intIn(ads, "per_day", 0, 1000);
    config.txidWindowSeconds = intIn(ads, "txid_window_seconds", 1, 86400);
    config.installReward = readRange(member(rules, "install_reward"));
    const auto& mp = member(rules, "multiplay");
    config.mpItemPrices = readIntArray<3>(member(mp, "item_prices"), "item_prices");
    config.mpReadySeconds = intIn(mp, "ready_seconds", 0, 60);
    config.mpGameSeconds = intIn(mp, "game_seconds", 5, 600);
    config.mpCheckinTimeoutSeconds = intIn(mp, "checkin_timeout_seconds", 1, 600);
    config.mpClockToleranceSeconds = intIn(mp, "clock_tolerance_seconds", 0, 10);
    config.mpEndWindowSeconds = intIn(mp, "end_window_seconds", 10, 3600);
    config.mpReward = intIn(mp, "reward", 0, 10000000);
    config.mpRewardPerExtraPlayer = intIn(mp, "reward_per_extra_player", 0, 10000000);
    config.mpDailyRewardCap = intIn(mp, "daily_reward_cap", 0, 2000000000);
    config.mpDailyPairRewardCap = intIn(mp, "daily_pair_reward_cap", 0, 2000000000);
    const auto& monsters = member(mp, "monsters");
    if (!monsters.IsArray() || monsters.Empty())
        throw std::runtime_error("multiplay.monsters must be a non-empty array");
    for (const auto& m : monsters.GetArray())
        config.mpMonsters.push_back(
            {intIn(m, "image", 0, 100000), intIn(m, "attribute", 0, 6), intIn(m, "def", 0, 10000000)});
    const auto& names = member(rules, "names");
    config.nameMinChars = intIn(names, "min_chars", 1, 50);
    config.nameMaxChars = intIn(names, "max_chars", config.nameMinChars, 50);
    const auto& forbidden = member(names, "forbidden");
    if (!forbidden.IsArray())
        throw std::runtime_error("names.forbidden must be an array");
    for (const auto& word : forbidden.GetArray()) {
        if (!word.IsString())
            throw std::runtime_error("names.forbidden holds a non-string");
        std::string lower(word.GetString(), word.GetStringLength());
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c < 128 ? std::tolower(c) : c); });
        config.forbiddenNameWords.push_back(lower);
    }
    config.tutorialFlag = intIn(rules, "tutorial_flag", 0, 1000);
    config.mailKeepDays = intIn(rules, "mail_keep_days", 1, 365);
    config.maxCoin = intIn(rules, "max_coin", 1, 2000000000);
    const auto& rate = member(rules, "rate_limit");
    config.rateLimitPerSecond = intIn(rate, "per_second", 0, 100000);
    config.rateLimitBurst = intIn(rate, "burst", 1, 1000000);
    if (rules.HasMember("rooms"))
        readRooms(config.rooms, member(rules, "rooms"));
}

} // namespace

ServerConfig loadServerConfig(const std::string& settingsPath, const std::string& dataDir)
{
    namespace fs = std::filesystem;
    ServerConfig config;
    config.dataDir = dataDir.empty() ? fs::path(settingsPath).parent_path().string() : dataDir;
    if (config.dataDir.empty())
        config.dataDir = ".";
    std::string rulesPath = (fs::path(config.dataDir) / "server.json").string();
    // Whatever is wrong is reported with the file it is in.
    try {
        auto settings = readJsonFile(settingsPath);
        readShared(config, settings);
        if (settings.HasMember("reference_server")) {
            const auto& own = settings["reference_server"];
            if (own.IsObject() && own.HasMember("rules"))
                rulesPath = textMember(own, "rules");
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(settingsPath + ": " + e.what());
    }
    try {
        readRules(config, readJsonFile(rulesPath));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(rulesPath + ": " + e.what());
    }
    return config;
}

void loadStoreSettings(ServerConfig& config, const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    auto fileText = [&](const std::string& name) {
        const fs::path file = folder / name;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error(path + ": cannot read " + file.string());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    StoreSettings stores;
    const auto document = readJsonFile(path);
    try {
        if (document.HasMember("google_play")) {
            const auto& play = member(document, "google_play");
            const auto& apps = member(play, "apps");
            if (!apps.IsArray())
                throw std::runtime_error("google_play.apps must be an array");
            for (const auto& app : apps.GetArray()) {
                // The licence key as Google Play's console shows it: base64 of the key's DER form.
                const auto der = fromBase64(textMember(app, "licence_key"));
                if (!der || !isRsaPublicKey(*der))
                    throw std::runtime_error("a licence_key is not a base64 RSA public key");
                stores.googlePlayApps.push_back({textMember(app, "package_name"), *der});
            }
            if (play.HasMember("push_token"))
                stores.googlePlayPushToken = textMember(play, "push_token");
        }
        if (document.HasMember("app_store")) {
            const auto& apple = member(document, "app_store");
            stores.appStoreBundleId = textMember(apple, "bundle_id");
            const auto& environments = member(apple, "environments");
            if (!environments.IsArray())
                throw std::runtime_error("app_store.environments must be an array");
            for (const auto& environment : environments.GetArray()) {
                if (!environment.IsString())
                    throw std::runtime_error("app_store.environments holds a non-string");
                stores.appStoreEnvironments.emplace_back(environment.GetString(),
                                                         environment.GetStringLength());
            }
            stores.appStoreRootDer = certificateDer(fileText(textMember(apple, "root_certificate")));
            if (stores.appStoreRootDer.empty())
                throw std::runtime_error("app_store.root_certificate holds no certificate");
        }
        if (document.HasMember("test_store")) {
            stores.testStorePublicKey = fileText(textMember(member(document, "test_store"), "public_key"));
            if (!isEd25519PublicKey(stores.testStorePublicKey))
                throw std::runtime_error("test_store.public_key holds no Ed25519 public key");
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    config.stores = std::move(stores);
}

} // namespace anvilserver
