#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "engine/base/Ref.h"

namespace engine {
class HttpClient;
class HttpResponse;
} // namespace engine

// One equipment slot; the field names are the keys of the player document.
struct _ItemInfo
{
    int32_t type = 0; // kind 0–9: sword, spear, axe, bow, wand, armour, shield, helmet, gauntlets, boots
    int32_t level = 0;
    std::string name;
    std::string namekr;
    int32_t icon = 0;
    int32_t price = 0;
    int32_t price_enforce = 0;
    int32_t price_enchant = 0;
    int32_t atk = 0;
    int32_t def = 0;
    int32_t spd = 0;
    int32_t luk = 0;
    int32_t hp = 0;
    int32_t atkAdded = 0;
    int32_t defAdded = 0;
    int32_t spdAdded = 0;
    int32_t lukAdded = 0;
    int32_t hpAdded = 0;
    int32_t attribute = 0;
    int32_t atkAddedMax = 0;
    int32_t defAddedMax = 0;
    int32_t spdAddedMax = 0;
    int32_t lukAddedMax = 0;
    int32_t hpAddedMax = 0;

    bool operator==(const _ItemInfo&) const = default;
};

// One coin-shop offer; offers are matched by `price` (won).
struct _PriceTag
{
    int32_t nCount = 0;
    std::string szCount;
    int32_t price = 0;
    std::string szPriceUSD;
    std::string szPriceKRW;
    std::string szPriceKRWSign;
    int32_t nABPotion = 0;
    int32_t nABPotionAdded = 0;
    int32_t nLife = 0;
    int32_t nLifeAdded = 0;
    int32_t limitTime = 0;
    int32_t colorR = 0;
    int32_t colorG = 0;
    int32_t colorB = 0;

    bool operator==(const _PriceTag&) const = default;
};

// The player record: the client's one copy of what the server says about the
// player, plus the identity kept in the local save file.
class UserData : public engine::Ref
{
public:
    static constexpr int kItemCount = 10;
    static constexpr int kPriceTagCount = 10;
    static constexpr int64_t kCoinMax = 2000000000;

    // The record of the process, built on first use (from any thread).
    static UserData* getInstance();
    // The game goes through getInstance(); tests build records of their own
    // to watch construction against a given writable folder.
    UserData();

    static int getCurrentLanguage();

    void setTime(int serverNow);
    int getTime() const;
    float getBoostTime() const;
    void ResetPriceData(int slot);
    void ResetUserData();

    // Player document and save file.
    static std::string simpleEncrypt(std::string s);
    static std::string simpleDecrypt(std::string s);
    static std::string simpleEncrypt2(std::string s);
    bool ReadUserDocument(rapidjson::Document& doc, bool fromLocalFile);
    void WriteDocumentWithCoin(rapidjson::Document& doc, int coin, int extra, bool resetSavedTime);
    bool SaveUserDataWithCoin(int coin, bool resetSavedTime);
    bool SaveUserData(bool resetSavedTime);
    bool LoadUserData();

    // The login: sends the identity, and the reply sets the three login flags.
    void RequestDownloadSave();
    void OnDownloadCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    _ItemInfo m_Items[kItemCount];
    _PriceTag m_PriceTags[kPriceTagCount];
    bool m_bNotice = false;
    bool m_bLoginDone = true;
    bool m_bLoginFailed = false;
    bool m_bUpdateRequired = false;
    // Written by host callbacks on the host's thread, polled by the engine thread.
    std::atomic<bool> m_bUnityAdsRewarded{false};
    std::atomic<bool> m_bMojiseChecked{false};
    std::atomic<bool> m_bMojiseActive{true};
    int32_t m_nMojiseNeed = 1;
    int32_t m_nMojiseTime = 0;
    bool m_bUnreadMessage = false;
    int32_t m_nUserIdx = -1;
    std::string m_strGuestId;
    std::string m_strUserId = "EMPTY";
    std::string m_strMpId;
    std::string m_strUserName;
    bool m_bPushEnable = true;
    bool m_bTutorialDone = false;
    int32_t m_nSavedTime = 0;
    int32_t m_nHeartCount = 5;
    int32_t m_nHeartCountMax = 0;
    int32_t m_nHeartChanged = 0;
    int32_t m_nHeartTerm = 1800;
    std::string m_strLastDungeonName;
    std::string m_strLastDungeonNameKr;
    int32_t m_nLastDungeonAttr = 0;
    int32_t m_nMultiplayTotal = 0;
    int32_t m_nMultiplayWin = 0;
    int32_t m_nMultiplayLose = 0;
    float m_fMultiplayWinRate = 0;
    int32_t m_nCacheGrade = 1;
    int32_t m_nCacheBaseAtk = 0;
    int32_t m_nCacheBaseDef = 0;
    int32_t m_nCacheBaseSpd = 0;
    int32_t m_nCacheBaseLuk = 0;
    int32_t m_nCacheBaseHp = 0;
    int32_t m_nCacheAddedAtk = 0;
    int32_t m_nCacheAddedDef = 0;
    int32_t m_nCacheAddedSpd = 0;
    int32_t m_nCacheAddedLuk = 0;
    int32_t m_nCacheAddedHp = 0;
    int32_t m_nCacheAttr = 0;
    int32_t m_nCacheStage = 0;
    int32_t m_nCleared = 0;
    int32_t m_nBattled = 0;
    int64_t m_nUsedCoin = 0;
    int32_t m_nUpgraded = 0;
    int32_t m_nSuccessed = 0;
    int32_t m_nFailured = 0;
    int32_t m_nEnchantCount = 0;
    int32_t m_nEnchantHighCount = 0;
    int32_t m_nEnchantLowCount = 0;
    int32_t m_nMpItemPrice = 20000;
    int32_t m_nMpItem2Price = 30000;
    int32_t m_nMultiplayItem = 0;
    int32_t m_nBattleTime = 0;
    int32_t m_nBattleTimeField = 0;
    int32_t m_nWeeklyScore = 0;
    int64_t m_nCoin = 0; // kept within 0 … kCoinMax by ClampCoin
    int32_t m_nRuby = 0;
    int32_t m_nTimeOffset = 0;
    int32_t m_nRouletteTicket = 0;
    int32_t m_nRouletteTotal = 0;
    int32_t m_nABPotion = 0;
    int32_t m_nFieldIdx = 0;
    int32_t m_nFieldTime = 0;
    int32_t m_nFieldNext = 0;
    int32_t m_nFacebook = 0;
    int32_t m_nGooglePlus = 0;
    int32_t m_nPlayStore = 0;
    bool m_bTermsAgreed = false;

private:
    void ReadItems(const rapidjson::Value& items);
    void ReadShopItems(const rapidjson::Value& shopItems);
};

// Sets the record's coin total from a reply value, kept within 0 … 2,000,000,000.
void ClampCoin(int value);
