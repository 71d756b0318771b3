#include <functional>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "ModuleTest.h"
#include "UserData.h"

#include "engine/base/DeviceClock.h"

namespace {

// A record built in the test's own writable folder, with the host answering
// the given guest key and Google Play id.
class UserDataTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        testhost::setString("GetGuestKey", "guest-1");
        testhost::setString("GooglePlay_getUserIndex", "gp-1");
    }

    std::unique_ptr<UserData> makeRecord() { return std::make_unique<UserData>(); }

    static rapidjson::Document document(const std::string& json)
    {
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        EXPECT_FALSE(doc.HasParseError()) << json;
        return doc;
    }
};

TEST_F(UserDataTest, ConstructionGivesTheDefaultsAndWritesAFreshSave)
{
    auto record = makeRecord();
    const UserData& u = *record;
    const int now = static_cast<int>(kDeviceTime);

    EXPECT_EQ(u.m_nUserIdx, -1);
    EXPECT_EQ(u.m_strGuestId, "guest-1");
    EXPECT_EQ(u.m_strUserId, "gp-1"); // the fresh save refreshes it from the host
    EXPECT_EQ(u.m_strMpId, "");
    EXPECT_TRUE(u.m_bLoginDone);
    EXPECT_FALSE(u.m_bLoginFailed);
    EXPECT_TRUE(u.m_bMojiseActive);
    EXPECT_FALSE(u.m_bMojiseChecked);
    EXPECT_EQ(u.m_nMojiseNeed, 1);
    EXPECT_TRUE(u.m_bPushEnable);
    EXPECT_EQ(u.m_nSavedTime, 0); // the fresh save resets it
    EXPECT_EQ(u.m_nHeartCount, 5);
    EXPECT_EQ(u.m_nHeartTerm, 1800);
    EXPECT_EQ(u.m_nHeartChanged, now);
    EXPECT_EQ(u.m_nCacheGrade, 1);
    EXPECT_EQ(u.m_nMpItemPrice, 20000);
    EXPECT_EQ(u.m_nMpItem2Price, 30000);
    EXPECT_EQ(u.m_nCoin, 0);
    EXPECT_EQ(u.m_nTimeOffset, 0);
    EXPECT_FALSE(u.m_bTermsAgreed);
    for (int i = 0; i < UserData::kItemCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(u.m_Items[i].type, i);
        EXPECT_EQ(u.m_Items[i].level, 0);
        EXPECT_EQ(u.m_Items[i].name, "Empty");
        EXPECT_EQ(u.m_Items[i].namekr, "\xEC\x97\x86\xEC\x9D\x8C"); // 없음
    }
    EXPECT_FALSE(readWritable("userinfo.json").empty());
}

TEST_F(UserDataTest, DefaultOfferTableIsExact)
{
    struct Row
    {
        int nCount;
        const char* szCount;
        int price;
        const char* usd;
        const char* krw;
        const char* sign;
        int potion, limit, r, g, b;
    };
    // "원 " is EC 9B 90 20 (the label ends in a space); "￦" is U+FFE6, EF BF A6.
    const Row rows[] = {
        {60000, "60,000 G", 3000, "$ 2.9", "3,000\xEC\x9B\x90 ", "\xEF\xBF\xA6 3,000", 0, 0, 255, 255, 255},
        {150000, "150,000 G", 5000, "$ 4.9", "5,000\xEC\x9B\x90 ", "\xEF\xBF\xA6 5,000", 10, 0, 255, 255,
         255},
        {700000, "700,000 G", 30000, "$ 29.9", "30,000\xEC\x9B\x90 ", "\xEF\xBF\xA6 30,000", 40, 0, 255, 255,
         255},
        {1600000, "1,600,000 G", 50000, "$ 49.9", "50,000\xEC\x9B\x90 ", "\xEF\xBF\xA6 50,000", 120, 0, 255,
         255, 255},
        {700000, "700,000 G", 19000, "$ 18.9", "19,000\xEC\x9B\x90 ", "\xEF\xBF\xA6 19,000", 60, 255, 255,
         255, 0},
        {0, "0 G", 0, "$ 0", "0\xEC\x9B\x90 ", "\xEF\xBF\xA6 0", 0, 255, 255, 255, 0},
    };
    auto record = makeRecord();
    for (int slot = 0; slot < UserData::kPriceTagCount; ++slot) {
        SCOPED_TRACE(slot);
        const Row& row = rows[slot < 5 ? slot : 5];
        const _PriceTag& tag = record->m_PriceTags[slot];
        EXPECT_EQ(tag.nCount, row.nCount);
        EXPECT_EQ(tag.szCount, row.szCount);
        EXPECT_EQ(tag.price, row.price);
        EXPECT_EQ(tag.szPriceUSD, row.usd);
        EXPECT_EQ(tag.szPriceKRW, row.krw);
        EXPECT_EQ(tag.szPriceKRWSign, row.sign);
        EXPECT_EQ(tag.nABPotion, row.potion);
        EXPECT_EQ(tag.nABPotionAdded, 0);
        EXPECT_EQ(tag.nLife, 0);
        EXPECT_EQ(tag.nLifeAdded, 0);
        EXPECT_EQ(tag.limitTime, row.limit);
        EXPECT_EQ(tag.colorR, row.r);
        EXPECT_EQ(tag.colorG, row.g);
        EXPECT_EQ(tag.colorB, row.b);
    }

    // ResetPriceData puts a changed slot back; slots out of range are ignored.
    record->m_PriceTags[2].nCount = 1;
    record->m_PriceTags[2].szPriceKRW = "x";
    record->ResetPriceData(2);
    record->ResetPriceData(-1);
    record->ResetPriceData(10);
    EXPECT_EQ(record->m_PriceTags[2].nCount, 700000);
    EXPECT_EQ(record->m_PriceTags[2].szPriceKRW, "30,000\xEC\x9B\x90 ");
}

TEST_F(UserDataTest, ClampCoinKeepsTheCoinWithinItsLimits)
{
    const std::pair<int, int64_t> table[] = {{-1, 0},
                                             {INT32_MIN, 0},
                                             {0, 0},
                                             {12345, 12345},
                                             {2000000000, 2000000000},
                                             {2000000001, 2000000000},
                                             {INT32_MAX, 2000000000}};
    for (const auto& [value, expected] : table) {
        ClampCoin(value);
        EXPECT_EQ(UserData::getInstance()->m_nCoin, expected) << value;
    }
}

TEST_F(UserDataTest, ServerClockFollowsTheDeviceClockWithTheOffset)
{
    auto record = makeRecord();
    const int now = static_cast<int>(kDeviceTime);
    record->setTime(now + 3600);
    EXPECT_EQ(record->m_nTimeOffset, 3600);
    EXPECT_EQ(record->getTime(), now + 3600);
    engine::advanceDeviceTime(10);
    EXPECT_EQ(record->getTime(), now + 3610);
    record->setTime(now - 5);
    EXPECT_EQ(record->getTime(), now - 5);
}

// The reply's "nowtime" is taken in its low 32 bits; clocks past 2^31 and
// before 1970 must wrap as the record's 32-bit fields do, not overflow (the
// sanitizer build reports an overflow as an error).
TEST_F(UserDataTest, ServerClockWrapsInThirtyTwoBitsWithoutOverflow)
{
    auto record = makeRecord();
    const struct
    {
        int64_t nowtime;
        int32_t expected;
    } cases[] = {{3000000000LL, -1294967296}, {-400000000LL, -400000000}, {INT64_C(0x1'0000'0005), 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nowtime);
        rapidjson::Document doc;
        doc.Parse(("{\"UserData\":{\"nowtime\":" + std::to_string(c.nowtime) + "}}").c_str());
        record->ReadUserDocument(doc, false);
        EXPECT_EQ(record->getTime(), c.expected);
        engine::advanceDeviceTime(10);
        EXPECT_EQ(record->getTime(), static_cast<int32_t>(static_cast<uint32_t>(c.expected) + 10u));
    }
}

TEST_F(UserDataTest, BoostTimeUsesTheSinglePrecisionConstant)
{
    // Expected values of (speed - 1) * 0.01 + 0.01f in double, then float.
    // Speed 9 differs from an all-double sum, speed 5 from an all-float one;
    // speed 0 shows the two constants do not cancel.
    struct Case
    {
        int base, added;
        float rate;
    };
    const Case table[] = {{1, 0, 0x1.47ae14p-7f}, {3, 2, 0x1.99999ap-5f}, {9, 0, 0x1.70a3d6p-4f},
                          {30, 20, 0.5f},         {60, 40, 1.0f},         {0, 0, -0x1.eb851ep-33f}};
    auto record = makeRecord();
    for (const Case& c : table) {
        record->m_nCacheBaseSpd = c.base;
        record->m_nCacheAddedSpd = c.added;
        EXPECT_EQ(record->getBoostTime(), c.rate) << c.base << "+" << c.added;
    }
}

TEST_F(UserDataTest, ResetUserDataClearsProgressAndKeepsTheRest)
{
    auto record = makeRecord();
    UserData& u = *record;
    u.m_Items[4].level = 9;
    u.m_Items[4].name = "Wand";
    u.m_Items[4].atk = 50;
    u.m_Items[4].hpAdded = 3;
    u.m_Items[4].price = 100;
    u.m_Items[4].hpAddedMax = 7;
    u.m_nUserIdx = 77;
    u.m_strMpId = "mp";
    u.m_bTermsAgreed = true;
    u.m_bTutorialDone = true;
    u.m_bPushEnable = false;
    u.m_nCoin = 900;
    u.m_nUsedCoin = 800;
    u.m_nRuby = 3;
    u.m_nEnchantLowCount = 2;
    u.m_nPlayStore = 1;
    u.m_strUserName = "Lord";
    u.m_nHeartCount = 2;
    u.m_nCacheBaseAtk = 40;
    u.m_nMultiplayWin = 6;
    u.m_PriceTags[0].nCount = 1;
    testhost::setString("GetGuestKey", "guest-2");

    u.ResetUserData();

    EXPECT_EQ(u.m_Items[4].level, 0);
    EXPECT_EQ(u.m_Items[4].name, "Empty");
    EXPECT_EQ(u.m_Items[4].atk, 0);
    EXPECT_EQ(u.m_Items[4].hpAdded, 0);
    EXPECT_EQ(u.m_Items[4].price, 100);    // prices keep their values
    EXPECT_EQ(u.m_Items[4].hpAddedMax, 7); // and so do the maxima
    EXPECT_EQ(u.m_strGuestId, "guest-2");
    EXPECT_EQ(u.m_strUserId, "EMPTY");
    EXPECT_EQ(u.m_nUserIdx, -1);
    EXPECT_EQ(u.m_strMpId, "");
    EXPECT_FALSE(u.m_bTermsAgreed);
    EXPECT_FALSE(u.m_bTutorialDone);
    EXPECT_TRUE(u.m_bPushEnable);
    EXPECT_EQ(u.m_nCoin, 0);
    EXPECT_EQ(u.m_nUsedCoin, 0);
    EXPECT_EQ(u.m_nRuby, 0);
    EXPECT_EQ(u.m_nEnchantLowCount, 0);
    EXPECT_EQ(u.m_nPlayStore, 0);
    EXPECT_EQ(u.m_strUserName, "Lord");
    EXPECT_EQ(u.m_nHeartCount, 2);
    EXPECT_EQ(u.m_nCacheBaseAtk, 40);
    EXPECT_EQ(u.m_nMultiplayWin, 6);
    EXPECT_EQ(u.m_PriceTags[0].nCount, 1);
}

// One row of the reader's type rules: a "UserData" object, what the record
// looked like before, and what must hold after.
struct ReaderCase
{
    const char* name;
    const char* userData;
    std::function<void(UserData&)> before;
    std::function<void(const UserData&)> check;
};

class ReadUserDocumentTest : public UserDataTest, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(ReadUserDocumentTest, AppliesKeysByTheirTypeRules)
{
    auto record = makeRecord();
    if (GetParam().before)
        GetParam().before(*record);
    auto doc = document(std::string("{\"result\":100,\"UserData\":") + GetParam().userData + "}");
    ASSERT_TRUE(record->ReadUserDocument(doc, false));
    GetParam().check(*record);
}

const int kNow = static_cast<int>(ModuleTest::kDeviceTime);

const ReaderCase kReaderCases[] = {
    {"NoticeZeroKeepsTrue", R"({"notice":0})", [](UserData& u) { u.m_bNotice = true; },
     [](const UserData& u) { EXPECT_TRUE(u.m_bNotice); }},
    {"NoticeTextSetsFalse", R"({"notice":"yes"})", [](UserData& u) { u.m_bNotice = true; },
     [](const UserData& u) { EXPECT_FALSE(u.m_bNotice); }},
    {"NoticeMissingSetsFalse", R"({})", [](UserData& u) { u.m_bNotice = true; },
     [](const UserData& u) { EXPECT_FALSE(u.m_bNotice); }},
    {"NoticePositiveSetsTrue", R"({"notice":2})", nullptr,
     [](const UserData& u) { EXPECT_TRUE(u.m_bNotice); }},
    {"NoticeBoolFalse", R"({"notice":false})", [](UserData& u) { u.m_bNotice = true; },
     [](const UserData& u) { EXPECT_FALSE(u.m_bNotice); }},
    {"UnreadMessageNeedsPositiveInt", R"({"unreadMessage":"1"})",
     [](UserData& u) { u.m_bUnreadMessage = true; },
     [](const UserData& u) { EXPECT_FALSE(u.m_bUnreadMessage); }},
    {"UnreadMessagePositive", R"({"unreadMessage":3})", nullptr,
     [](const UserData& u) { EXPECT_TRUE(u.m_bUnreadMessage); }},
    {"ItemTypeTenChangesNothing", R"({"Items":[{"type":10,"level":5,"name":"X"}]})", nullptr,
     [](const UserData& u) {
         for (const auto& item : u.m_Items)
             EXPECT_TRUE(item.level == 0 && item.name == "Empty");
     }},
    {"ItemWithoutTypeChangesNothing", R"({"Items":[{"level":5,"name":"X"}]})", nullptr,
     [](const UserData& u) {
         for (const auto& item : u.m_Items)
             EXPECT_TRUE(item.level == 0 && item.name == "Empty");
     }},
    {"ItemWithoutLevelGetsMinusOne", R"({"Items":[{"type":3,"name":"Bow"}]})", nullptr,
     [](const UserData& u) {
         EXPECT_EQ(u.m_Items[3].level, -1);
         EXPECT_EQ(u.m_Items[3].name, "Bow");
     }},
    {"ItemMembersByName",
     R"({"Items":[{"type":2,"level":7,"namekr":"도끼","icon130":11,"icon":5,"price_enforce":300,"atk":9,
        "lukAdded":4,"attribute":2,"hpAddedMax":"8","def":1.5}, "noise", {"type":1,"icon":6}]})",
     [](UserData& u) { u.m_Items[2].hpAddedMax = 3; },
     [](const UserData& u) {
         const _ItemInfo& axe = u.m_Items[2];
         EXPECT_EQ(axe.type, 2);
         EXPECT_EQ(axe.level, 7);
         EXPECT_EQ(axe.name, "Empty");
         EXPECT_EQ(axe.namekr, "도끼");
         EXPECT_EQ(axe.icon, 11); // icon130 first
         EXPECT_EQ(axe.price_enforce, 300);
         EXPECT_EQ(axe.atk, 9);
         EXPECT_EQ(axe.lukAdded, 4);
         EXPECT_EQ(axe.attribute, 2);
         EXPECT_EQ(axe.hpAddedMax, 3); // wrong types are skipped
         EXPECT_EQ(axe.def, 0);
         EXPECT_EQ(u.m_Items[1].icon, 6);
         EXPECT_EQ(u.m_Items[1].level, -1);
     }},
    {"ShopItemExpiredResetsTheSlot", R"({"ShopItem":[{"price":3000,"limitTime":1000,"nCount":1}]})",
     [](UserData& u) {
         u.m_PriceTags[0].nCount = 5;
         u.m_PriceTags[0].szCount = "changed";
     },
     [](const UserData& u) {
         EXPECT_EQ(u.m_PriceTags[0].nCount, 60000);
         EXPECT_EQ(u.m_PriceTags[0].szCount, "60,000 G");
     }},
    {"ShopItemLiveReplacesTheSlot",
     R"({"nowtime":1700000000,"ShopItem":[{"price":3000,"limitTime":1700000100,"nCount":90000,
        "szCount":"90,000 G","nABPotionAdded":3,"nLife":2,"colorR":1,"colorG":2,"colorB":"3"}]})",
     nullptr,
     [](const UserData& u) {
         const _PriceTag& tag = u.m_PriceTags[0];
         EXPECT_EQ(tag.limitTime, 1700000100);
         EXPECT_EQ(tag.nCount, 90000);
         EXPECT_EQ(tag.szCount, "90,000 G");
         EXPECT_EQ(tag.nABPotionAdded, 3);
         EXPECT_EQ(tag.nLife, 2);
         EXPECT_EQ(tag.colorR, 1);
         EXPECT_EQ(tag.colorG, 2);
         EXPECT_EQ(tag.colorB, 255); // wrong type kept
         EXPECT_EQ(tag.szPriceKRW, "3,000\xEC\x9B\x90 ");
     }},
    {"ShopItemWithUnknownOrOutOfRangePriceIsIgnored",
     R"({"ShopItem":[{"price":3001,"limitTime":1800000000,"nCount":1},
                     {"price":300001,"limitTime":1800000000,"nCount":1},{"limitTime":1800000000,"nCount":1}]})",
     nullptr,
     [](const UserData& u) {
         for (const auto& tag : u.m_PriceTags)
             EXPECT_NE(tag.nCount, 1);
     }},
    {"ShopItemWithoutLimitTimeIsExpired", R"({"ShopItem":[{"price":19000,"nCount":1}]})",
     [](UserData& u) { u.m_PriceTags[4].nCount = 7; },
     [](const UserData& u) { EXPECT_EQ(u.m_PriceTags[4].nCount, 700000); }},
    {"RouletteTicketWins", R"({"rouletteticket":4,"rticket":9})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_nRouletteTicket, 4); }},
    {"RticketWhenRouletteTicketIsNotAnInt", R"({"rouletteticket":"4","rticket":9})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_nRouletteTicket, 9); }},
    {"RticketWhenRouletteTicketIsMissing", R"({"rticket":6})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_nRouletteTicket, 6); }},
    {"CoinInt64StoredWholeAndNotClamped", R"({"coin":5000000000,"usedcoin":-7})", nullptr,
     [](const UserData& u) {
         EXPECT_EQ(u.m_nCoin, 5000000000LL);
         EXPECT_EQ(u.m_nUsedCoin, -7);
     }},
    {"CoinNegativeIntSignExtended", R"({"coin":-5})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_nCoin, -5); }},
    {"CoinWithFractionIsSkipped", R"({"coin":1.5})", [](UserData& u) { u.m_nCoin = 33; },
     [](const UserData& u) { EXPECT_EQ(u.m_nCoin, 33); }},
    {"TimesTakeTheLow32Bits",
     R"({"savedtime":4294967297,"heart_changed":42,"ruby":4294967296,"battletime":7})", nullptr,
     [](const UserData& u) {
         EXPECT_EQ(u.m_nSavedTime, 1);
         EXPECT_EQ(u.m_nHeartChanged, 42);
         EXPECT_EQ(u.m_nRuby, 0);
         EXPECT_EQ(u.m_nBattleTime, 7);
     }},
    {"SavedTimeMissingIsTheServerClock", R"({})", [](UserData& u) { u.m_nTimeOffset = 50; },
     [](const UserData& u) { EXPECT_EQ(u.m_nSavedTime, kNow + 50); }},
    {"NowTimeSetsTheOffset", R"({"nowtime":1700000100})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_nTimeOffset, 100); }},
    {"NowTimeMissingClearsTheOffset", R"({})", [](UserData& u) { u.m_nTimeOffset = 50; },
     [](const UserData& u) { EXPECT_EQ(u.m_nTimeOffset, 0); }},
    {"WinRateFractionOrInt", R"({"multiplay_winrate":0.25,"multiplay_win":3})", nullptr,
     [](const UserData& u) {
         EXPECT_EQ(u.m_fMultiplayWinRate, 0.25f);
         EXPECT_EQ(u.m_nMultiplayWin, 3);
     }},
    {"WinRateInt", R"({"multiplay_winrate":3})", nullptr,
     [](const UserData& u) { EXPECT_EQ(u.m_fMultiplayWinRate, 3.0f); }},
    {"WrongTypesSkippedOneByOne",
     R"({"useridx":"42","heart_count":"5x","cleared":7,"username":12,"push_enable":0,"is_done_tutorial":true,
        "cacheBaseSpd":2147483648,"cacheAddedSpd":4,"lastdnamekr":"숲","mpid":"m-1"})",
     [](UserData& u) { u.m_nHeartCount = 3; },
     [](const UserData& u) {
         EXPECT_EQ(u.m_nUserIdx, -1);
         EXPECT_EQ(u.m_nHeartCount, 3);
         EXPECT_EQ(u.m_nCleared, 7);
         EXPECT_EQ(u.m_strUserName, "");
         EXPECT_TRUE(u.m_bPushEnable);
         EXPECT_TRUE(u.m_bTutorialDone);
         EXPECT_EQ(u.m_nCacheBaseSpd, 0);
         EXPECT_EQ(u.m_nCacheAddedSpd, 4);
         EXPECT_EQ(u.m_strLastDungeonNameKr, "숲");
         EXPECT_EQ(u.m_strMpId, "m-1");
     }},
    {"TermsAgreeNeverClears", R"({"termsagree":0})", [](UserData& u) { u.m_bTermsAgreed = true; },
     [](const UserData& u) { EXPECT_TRUE(u.m_bTermsAgreed); }},
    {"IdentityFromTheHost", R"({"useridx":8,"termsagree":1})",
     [](UserData&) {
         testhost::setString("GetGuestKey", "guest-new");
         testhost::setString("GooglePlay_getUserIndex", nullptr);
     },
     [](const UserData& u) {
         EXPECT_EQ(u.m_nUserIdx, 8);
         EXPECT_TRUE(u.m_bTermsAgreed);
         EXPECT_EQ(u.m_strGuestId, "guest-new");
         EXPECT_EQ(u.m_strUserId, ""); // a null id from the host is no text
     }},
};

INSTANTIATE_TEST_SUITE_P(TypeRules, ReadUserDocumentTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An item of a type outside 0-9 is skipped whole: the pieces and the offers beside them in the record
// read exactly as they do without it.
TEST_F(UserDataTest, AnItemOfAnUnknownTypeChangesNothingInTheRecord)
{
    const std::string known = R"({"type":0,"level":3,"name":"Sword","atk":12},{"type":9,"level":2,"hp":40})";
    const std::string offers = R"("ShopItem":[{"price":5000,"nCount":2,"limitTime":0}])";
    auto expected = makeRecord();
    auto doc = document(R"({"UserData":{"Items":[)" + known + "]," + offers + "}}");
    ASSERT_TRUE(expected->ReadUserDocument(doc, false));

    for (const char* type : {"10", "11", "-1", "2147483647", "-2147483648"}) {
        SCOPED_TRACE(type);
        auto record = makeRecord();
        auto bad = document(R"({"UserData":{"Items":[)" + known + R"(,{"type":)" + type + R"(,"level":5}],)" +
                            offers + "}}");
        ASSERT_TRUE(record->ReadUserDocument(bad, false));
        for (int i = 0; i < UserData::kItemCount; ++i)
            EXPECT_TRUE(record->m_Items[i] == expected->m_Items[i]) << "piece " << i;
        for (int i = 0; i < UserData::kPriceTagCount; ++i)
            EXPECT_TRUE(record->m_PriceTags[i] == expected->m_PriceTags[i]) << "offer " << i;
        EXPECT_EQ(record->m_bNotice, expected->m_bNotice);
        EXPECT_EQ(record->m_bLoginDone, expected->m_bLoginDone);
    }
}

TEST_F(UserDataTest, DocumentWithoutAnObjectUserDataIsIgnored)
{
    auto record = makeRecord();
    record->m_nCoin = 12;
    for (const char* json : {R"({"result":100})", R"({"UserData":[1]})", R"({"UserData":"x"})", R"([1,2])"}) {
        auto doc = document(json);
        EXPECT_FALSE(record->ReadUserDocument(doc, false)) << json;
    }
    EXPECT_EQ(record->m_nCoin, 12);
    EXPECT_FALSE(record->m_bNotice);
}

TEST_F(UserDataTest, LocalFileOfARegisteredPlayerAppliesOnlyTheIdentity)
{
    auto record = makeRecord();
    record->m_nTimeOffset = 30;
    record->m_bNotice = true;
    testhost::setString("GetGuestKey", "guest-later");
    auto doc =
        document(R"({"UserData":{"useridx":42,"termsagree":1,"username":"Lord","coin":5,"notice":false}})");

    ASSERT_TRUE(record->ReadUserDocument(doc, true));
    EXPECT_EQ(record->m_nUserIdx, 42);
    EXPECT_TRUE(record->m_bTermsAgreed);
    EXPECT_EQ(record->m_strGuestId, "guest-1"); // as constructed
    EXPECT_EQ(record->m_strUserId, "gp-1");
    EXPECT_EQ(record->m_strUserName, "");
    EXPECT_EQ(record->m_nCoin, 0);
    EXPECT_TRUE(record->m_bNotice);
    EXPECT_EQ(record->m_nTimeOffset, 30);
}

TEST_F(UserDataTest, LocalFileOfAnUnregisteredPlayerRefreshesEverything)
{
    auto record = makeRecord();
    record->m_nTimeOffset = 30;
    record->m_bNotice = true;
    record->m_bUnreadMessage = true;
    testhost::setString("GetGuestKey", "guest-later");
    testhost::setString("GooglePlay_getUserIndex", "gp-later");
    auto doc = document(R"({"UserData":{"useridx":-1}})");

    ASSERT_TRUE(record->ReadUserDocument(doc, true));
    EXPECT_EQ(record->m_strGuestId, "guest-later");
    EXPECT_EQ(record->m_strUserId, "gp-later");
    EXPECT_EQ(record->m_nSavedTime, kNow + 30); // getTime() before the offset is cleared
    EXPECT_EQ(record->m_nTimeOffset, 0);
    EXPECT_FALSE(record->m_bUnreadMessage);
    EXPECT_FALSE(record->m_bNotice);
}

} // namespace
