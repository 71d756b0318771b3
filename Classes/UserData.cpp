#include "UserData.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "File.h"
#include "GameSettings.h"
#include "Native.h"
#include "urlstring.h"

#include "engine/base/DeviceClock.h"
#include "engine/platform/Application.h"

namespace {

constexpr const char* kSaveFileName = "userinfo.json";
constexpr int kSaveVersion = 5;
constexpr const char* kGameId = "ANVLCRST";
constexpr int kShopPriceMax = 300000;

struct DefaultOffer
{
    int32_t nCount;
    const char* szCount;
    int32_t price;
    const char* szPriceUSD;
    const char* szPriceKRW;
    const char* szPriceKRWSign;
    int32_t nABPotion;
    int32_t limitTime;
    int32_t colorR, colorG, colorB;
};

// The won labels end in a space; the sign labels use U+FFE6 (full-width won).
constexpr DefaultOffer kDefaultOffers[UserData::kPriceTagCount] = {
    {60000, "60,000 G", 3000, "$ 2.9", "3,000원 ", "￦ 3,000", 0, 0, 255, 255, 255},
    {150000, "150,000 G", 5000, "$ 4.9", "5,000원 ", "￦ 5,000", 10, 0, 255, 255, 255},
    {700000, "700,000 G", 30000, "$ 29.9", "30,000원 ", "￦ 30,000", 40, 0, 255, 255, 255},
    {1600000, "1,600,000 G", 50000, "$ 49.9", "50,000원 ", "￦ 50,000", 120, 0, 255, 255, 255},
    {700000, "700,000 G", 19000, "$ 18.9", "19,000원 ", "￦ 19,000", 60, 255, 255, 255, 0},
    {0, "0 G", 0, "$ 0", "0원 ", "￦ 0", 0, 255, 255, 255, 0},
    {0, "0 G", 0, "$ 0", "0원 ", "￦ 0", 0, 255, 255, 255, 0},
    {0, "0 G", 0, "$ 0", "0원 ", "￦ 0", 0, 255, 255, 255, 0},
    {0, "0 G", 0, "$ 0", "0원 ", "￦ 0", 0, 255, 255, 255, 0},
    {0, "0 G", 0, "$ 0", "0원 ", "￦ 0", 0, 255, 255, 255, 0},
};

int32_t deviceSeconds()
{
    return static_cast<int32_t>(engine::deviceTime());
}

int32_t low32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Readers of one member of the player document. Each changes the field only
// when the key is present with an accepted type.
const rapidjson::Value* member(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

void readInt(const rapidjson::Value& object, const char* key, int32_t& field)
{
    if (auto* value = member(object, key); value && value->IsInt())
        field = value->GetInt();
}

// "int64 or int", low 32 bits.
void readTime(const rapidjson::Value& object, const char* key, int32_t& field)
{
    if (auto* value = member(object, key); value && value->IsInt64())
        field = low32(value->GetInt64());
}

void readInt64(const rapidjson::Value& object, const char* key, int64_t& field)
{
    if (auto* value = member(object, key); value && value->IsInt64())
        field = value->GetInt64();
}

void readBool(const rapidjson::Value& object, const char* key, bool& field)
{
    if (auto* value = member(object, key); value && value->IsBool())
        field = value->GetBool();
}

void readString(const rapidjson::Value& object, const char* key, std::string& field)
{
    if (auto* value = member(object, key); value && value->IsString())
        field.assign(value->GetString(), value->GetStringLength());
}

int32_t intOr(const rapidjson::Value& object, const char* key, int32_t fallback)
{
    readInt(object, key, fallback);
    return fallback;
}

std::string scramble(std::string s, const std::string& key)
{
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(s[i] ^ key[i % key.size()]);
    return s;
}

// Iterative parsing: a file of deeply nested brackets cannot exhaust the stack.
bool parse(rapidjson::Document& doc, const std::string& text)
{
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !doc.HasParseError();
}

} // namespace

UserData* UserData::getInstance()
{
    // Static-local construction is thread-safe: the host's Mojise answer may
    // build the record on its thread while the engine thread asks for it.
    static UserData instance;
    return &instance;
}

UserData::UserData()
{
    for (int slot = 0; slot < kPriceTagCount; ++slot)
        ResetPriceData(slot);
    m_strGuestId = Native::getGuestKey();
    m_strUserId = "EMPTY";
    m_nHeartChanged = deviceSeconds();

    ResetUserData();

    if (!LoadUserData())
        SaveUserData(true);
}

int UserData::getCurrentLanguage()
{
    // Before the application object exists nothing is shown, so English is as
    // good as any answer.
    auto* application = engine::Application::getInstance();
    return static_cast<int>(application ? application->getCurrentLanguage() : engine::LanguageType::English);
}

// Both clocks are 32-bit; the difference and the sum are taken in 64 bits and
// kept in their low 32 bits, so clocks past 2^31 or before 1970 wrap instead
// of overflowing.
void UserData::setTime(int serverNow)
{
    m_nTimeOffset = low32(static_cast<int64_t>(serverNow) - deviceSeconds());
}

int UserData::getTime() const
{
    return low32(static_cast<int64_t>(deviceSeconds()) + m_nTimeOffset);
}

float UserData::getBoostTime() const
{
    // The second 0.01 is a float constant on purpose: the attack rate the
    // game has always had is 0.01 * (speed - 1) + 0.0099999998.
    const int64_t speed = int64_t{m_nCacheBaseSpd} + m_nCacheAddedSpd;
    return static_cast<float>(static_cast<double>(speed - 1) * 0.01 + static_cast<double>(0.01f));
}

void UserData::ResetPriceData(int slot)
{
    if (slot < 0 || slot >= kPriceTagCount)
        return;
    const DefaultOffer& row = kDefaultOffers[slot];
    _PriceTag tag;
    tag.nCount = row.nCount;
    tag.szCount = row.szCount;
    tag.price = row.price;
    tag.szPriceUSD = row.szPriceUSD;
    tag.szPriceKRW = row.szPriceKRW;
    tag.szPriceKRWSign = row.szPriceKRWSign;
    tag.nABPotion = row.nABPotion;
    tag.limitTime = row.limitTime;
    tag.colorR = row.colorR;
    tag.colorG = row.colorG;
    tag.colorB = row.colorB;
    m_PriceTags[slot] = tag;
}

void UserData::ResetUserData()
{
    for (int i = 0; i < kItemCount; ++i) {
        _ItemInfo& item = m_Items[i];
        item.type = i;
        item.level = 0;
        item.name = "Empty";
        item.namekr = "없음";
        item.icon = 0;
        item.atk = item.def = item.spd = item.luk = item.hp = 0;
        item.atkAdded = item.defAdded = item.spdAdded = item.lukAdded = item.hpAdded = 0;
        item.attribute = 0;
    }
    m_strGuestId = Native::getGuestKey();
    m_strUserId = "EMPTY";
    m_nUserIdx = -1;
    m_strMpId = "";
    m_bPushEnable = true;
    m_bTutorialDone = false;
    m_bTermsAgreed = false;
    m_nWeeklyScore = m_nABPotion = m_nRouletteTicket = m_nRouletteTotal = 0;
    m_nCoin = 0;
    m_nRuby = m_nCleared = m_nBattled = m_nBattleTime = m_nBattleTimeField = 0;
    m_nUsedCoin = 0;
    m_nUpgraded = m_nSuccessed = m_nFailured = 0;
    m_nEnchantCount = m_nEnchantHighCount = m_nEnchantLowCount = 0;
    m_nFieldIdx = m_nFieldTime = m_nFieldNext = 0;
    m_nSavedTime = 0;
    m_nFacebook = m_nGooglePlus = m_nPlayStore = 0;
}

std::string UserData::simpleEncrypt(std::string s)
{
    return scramble(std::move(s),
                    std::string(1, static_cast<char>(GameSettings::getInstance().scrambleKeyByte)));
}

std::string UserData::simpleDecrypt(std::string s)
{
    return simpleEncrypt(std::move(s));
}

std::string UserData::simpleEncrypt2(std::string s)
{
    return scramble(std::move(s), GameSettings::getInstance().scrambleKey16);
}

bool UserData::ReadUserDocument(rapidjson::Document& doc, bool fromLocalFile)
{
    if (!doc.IsObject())
        return false;
    const rapidjson::Value* found = member(doc, "UserData");
    if (!found || !found->IsObject())
        return false;
    const rapidjson::Value& u = *found;

    readInt(u, "useridx", m_nUserIdx);
    if (auto* value = member(u, "termsagree"); value && value->IsInt() && value->GetInt() > 0)
        m_bTermsAgreed = true;

    // A registered player takes only the identity from the local file.
    if (fromLocalFile && m_nUserIdx >= 0)
        return true;

    m_strGuestId = Native::getGuestKey();
    m_strUserId = Native::getGooglePlayUserId();

    readString(u, "username", m_strUserName);
    readString(u, "mpid", m_strMpId);
    if (member(u, "savedtime"))
        readTime(u, "savedtime", m_nSavedTime);
    else
        m_nSavedTime = getTime();
    readBool(u, "push_enable", m_bPushEnable);
    readBool(u, "is_done_tutorial", m_bTutorialDone);
    readInt(u, "weekly_score", m_nWeeklyScore);
    readInt(u, "heart_count", m_nHeartCount);
    readInt(u, "heart_count_max", m_nHeartCountMax);
    readTime(u, "heart_changed", m_nHeartChanged);
    readTime(u, "heart_term", m_nHeartTerm);
    readInt(u, "mojise_need", m_nMojiseNeed);
    readTime(u, "mojise_time", m_nMojiseTime);
    readInt(u, "multiplay_total", m_nMultiplayTotal);
    readInt(u, "multiplay_win", m_nMultiplayWin);
    readInt(u, "multiplay_lose", m_nMultiplayLose);
    if (auto* value = member(u, "multiplay_winrate"); value && (value->IsDouble() || value->IsInt()))
        m_fMultiplayWinRate = static_cast<float>(value->GetDouble());
    readInt(u, "mpitem_price", m_nMpItemPrice);
    readInt(u, "mpitem2_price", m_nMpItem2Price);
    readInt(u, "cacheBaseAtk", m_nCacheBaseAtk);
    readInt(u, "cacheBaseDef", m_nCacheBaseDef);
    readInt(u, "cacheBaseSpd", m_nCacheBaseSpd);
    readInt(u, "cacheBaseLuk", m_nCacheBaseLuk);
    readInt(u, "cacheBaseHp", m_nCacheBaseHp);
    readInt(u, "cacheAddedAtk", m_nCacheAddedAtk);
    readInt(u, "cacheAddedDef", m_nCacheAddedDef);
    readInt(u, "cacheAddedSpd", m_nCacheAddedSpd);
    readInt(u, "cacheAddedLuk", m_nCacheAddedLuk);
    readInt(u, "cacheAddedHp", m_nCacheAddedHp);
    readInt(u, "cacheAttr", m_nCacheAttr);
    readInt(u, "cacheGrade", m_nCacheGrade);
    readInt(u, "cacheStage", m_nCacheStage);
    {
        auto* value = member(u, "unreadMessage");
        m_bUnreadMessage = value && value->IsInt() && value->GetInt() > 0;
    }
    if (auto* value = member(u, "nowtime")) {
        if (value->IsInt64())
            setTime(low32(value->GetInt64()));
    } else {
        setTime(deviceSeconds());
    }
    readInt64(u, "coin", m_nCoin);
    readInt64(u, "usedcoin", m_nUsedCoin);
    readTime(u, "ruby", m_nRuby);
    readInt(u, "cleared", m_nCleared);
    readInt(u, "battled", m_nBattled);
    readTime(u, "battletime", m_nBattleTime);
    readString(u, "lastdname", m_strLastDungeonName);
    readString(u, "lastdnamekr", m_strLastDungeonNameKr);
    readInt(u, "lastdattr", m_nLastDungeonAttr);
    readInt(u, "upgraded", m_nUpgraded);
    readInt(u, "successed", m_nSuccessed);
    readInt(u, "failured", m_nFailured);
    readInt(u, "fieldidx", m_nFieldIdx);
    readInt(u, "fieldtime", m_nFieldTime);
    readInt(u, "fieldnext", m_nFieldNext);
    readInt(u, "facebook", m_nFacebook);
    readInt(u, "googleplus", m_nGooglePlus);
    readInt(u, "playstore", m_nPlayStore);
    if (auto* value = member(u, "notice"); value && value->IsBool())
        m_bNotice = value->GetBool();
    else if (value && value->IsInt()) {
        if (value->GetInt() > 0)
            m_bNotice = true;
    } else {
        m_bNotice = false;
    }
    readInt(u, "abpotion", m_nABPotion);
    if (auto* value = member(u, "rouletteticket"); value && value->IsInt())
        m_nRouletteTicket = value->GetInt();
    else
        readInt(u, "rticket", m_nRouletteTicket);
    readInt(u, "roulettetotal", m_nRouletteTotal);
    if (auto* value = member(u, "Items"); value && value->IsArray())
        ReadItems(*value);
    if (auto* value = member(u, "ShopItem"); value && value->IsArray())
        ReadShopItems(*value);
    return true;
}

void UserData::ReadItems(const rapidjson::Value& items)
{
    for (const auto& element : items.GetArray()) {
        if (!element.IsObject())
            continue;
        const int32_t type = intOr(element, "type", -1);
        if (type < 0 || type >= kItemCount)
            continue;
        _ItemInfo& item = m_Items[type];
        item.type = type;
        item.level = intOr(element, "level", -1);
        readString(element, "name", item.name);
        readString(element, "namekr", item.namekr);
        if (auto* icon = member(element, "icon130"); icon && icon->IsInt())
            item.icon = icon->GetInt();
        else
            readInt(element, "icon", item.icon);
        readInt(element, "price", item.price);
        readInt(element, "price_enforce", item.price_enforce);
        readInt(element, "price_enchant", item.price_enchant);
        readInt(element, "atk", item.atk);
        readInt(element, "def", item.def);
        readInt(element, "spd", item.spd);
        readInt(element, "luk", item.luk);
        readInt(element, "hp", item.hp);
        readInt(element, "attribute", item.attribute);
        readInt(element, "atkAdded", item.atkAdded);
        readInt(element, "defAdded", item.defAdded);
        readInt(element, "spdAdded", item.spdAdded);
        readInt(element, "lukAdded", item.lukAdded);
        readInt(element, "hpAdded", item.hpAdded);
        readInt(element, "atkAddedMax", item.atkAddedMax);
        readInt(element, "defAddedMax", item.defAddedMax);
        readInt(element, "spdAddedMax", item.spdAddedMax);
        readInt(element, "lukAddedMax", item.lukAddedMax);
        readInt(element, "hpAddedMax", item.hpAddedMax);
    }
}

void UserData::ReadShopItems(const rapidjson::Value& shopItems)
{
    for (const auto& element : shopItems.GetArray()) {
        if (!element.IsObject())
            continue;
        const int32_t price = intOr(element, "price", -1);
        if (price < 0 || price > kShopPriceMax)
            continue;
        int slot = 0;
        while (slot < kPriceTagCount && m_PriceTags[slot].price != price)
            ++slot;
        if (slot == kPriceTagCount)
            continue;

        int32_t limitTime = 0;
        readTime(element, "limitTime", limitTime);
        if (getTime() >= limitTime) {
            ResetPriceData(slot);
            continue;
        }
        _PriceTag& tag = m_PriceTags[slot];
        tag.limitTime = limitTime;
        readInt(element, "nCount", tag.nCount);
        readString(element, "szCount", tag.szCount);
        readInt(element, "nABPotion", tag.nABPotion);
        readInt(element, "nABPotionAdded", tag.nABPotionAdded);
        readInt(element, "nLife", tag.nLife);
        readInt(element, "nLifeAdded", tag.nLifeAdded);
        readInt(element, "colorR", tag.colorR);
        readInt(element, "colorG", tag.colorG);
        readInt(element, "colorB", tag.colorB);
    }
}

void UserData::WriteDocumentWithCoin(rapidjson::Document& doc, int /*coin*/, int /*extra*/,
                                     bool resetSavedTime)
{
    m_strGuestId = Native::getGuestKey();
    m_strUserId = Native::getGooglePlayUserId();
    m_nSavedTime = resetSavedTime ? 0 : deviceSeconds();

    auto& allocator = doc.GetAllocator();
    if (!doc.IsObject())
        doc.SetObject();
    doc.RemoveMember("UserData");

    auto text = [&allocator](const std::string& s) {
        return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), allocator);
    };
    rapidjson::Value u(rapidjson::kObjectType);
    u.AddMember("version", kSaveVersion, allocator);
    u.AddMember("gameid", rapidjson::StringRef(kGameId), allocator);
    u.AddMember("useridx", m_nUserIdx, allocator);
    u.AddMember("guestid", text(m_strGuestId), allocator);
    u.AddMember("guestkey", text(urlstring::urlEncode(simpleEncrypt(m_strGuestId))), allocator);
    u.AddMember("userid", text(m_strUserId), allocator);
    if (m_bTermsAgreed)
        u.AddMember("termsagree", 1, allocator);
    doc.AddMember("UserData", u, allocator);
}

bool UserData::SaveUserDataWithCoin(int coin, bool resetSavedTime)
{
    // Writing the document refreshes both ids and the save time; a save that
    // does not happen must leave them as they were.
    const std::string guestId = m_strGuestId, userId = m_strUserId;
    const int32_t savedTime = m_nSavedTime;

    rapidjson::Document doc(rapidjson::kObjectType);
    WriteDocumentWithCoin(doc, coin, 0, resetSavedTime);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // Replaced whole, never truncated in place: a crash mid-write keeps the
    // previous save.
    if (File::ReplaceWritableFile(kSaveFileName,
                                  simpleEncrypt(std::string(buffer.GetString(), buffer.GetSize()))))
        return true;
    m_strGuestId = guestId;
    m_strUserId = userId;
    m_nSavedTime = savedTime;
    return false;
}

bool UserData::SaveUserData(bool resetSavedTime)
{
    return SaveUserDataWithCoin(static_cast<int>(m_nCoin), resetSavedTime);
}

bool UserData::LoadUserData()
{
    unsigned long size = 0;
    auto buffer = File::ReadWritableFile(kSaveFileName, &size);
    if (!buffer)
        return false;
    std::string bytes(reinterpret_cast<const char*>(buffer.get()), size);
    buffer.reset();

    rapidjson::Document doc;
    if (!parse(doc, simpleDecrypt(bytes)) && !parse(doc, bytes))
        return false;
    ReadUserDocument(doc, true);
    return true;
}

void ClampCoin(int value)
{
    const int64_t coin = value;
    UserData::getInstance()->m_nCoin = coin < 0 ? 0 : (coin > UserData::kCoinMax ? UserData::kCoinMax : coin);
}
