// Upgrade, enchant and purchase of equipment: the purchase prompt, the three
// requests and their completions. The server decides every outcome; the
// client applies the reply and shows it (the effects are in
// HeroForgeEffects.cpp).

#include "HeroForge.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <span>

#include "LocalText.h"
#include "Native.h"
#include "ServerRequest.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

// The soldier's purchase line for each kind; %d is the kind's price.
constexpr LocalText kPurchaseLines[UserData::kItemCount] = {
    {"검을 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy sword!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG "},
    {"창을 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy spear!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"도끼를 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy axe!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"활을 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy bow!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"지팡이를 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy magic-wand!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"갑옷을 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy armor!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"방패를 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy shield!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"투구를 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy helmet!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"장갑을 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy guntlet!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
    {"부츠를 구매해야 된다구요!!(쳇!! 왜 빨리 안 사줘~) 성주님!!\n비용 : %dG입니다. ",
     "I have to buy boots!! (heh!! Why you don’t buy~) castellan!! \nCost : %dG"},
};

// The blacksmith's reason for a refused request, by outcome code; any code
// not listed gets the request's generic line.
struct Refusal
{
    int code;
    LocalText text;
};

constexpr LocalText kShortOfGold = {"골드가 부족합니다!! 방안을 마련해주세요!! 제발~~",
                                    "Shortage of Gold, please find an alternative way!~~"};

constexpr Refusal kUpgradeRefusals[] = {
    {-2,
     {"최고등급입니다.\n더 이상 강화할 수 없습니다.", "This is Best class.\nNot able to upgrade anymore."}},
    {-1, kShortOfGold},
    {-3, {"장비보호권이 없습니다.", "You don't have EquipProtecter."}},
};
constexpr Refusal kEnchantRefusals[] = {
    {-2,
     {"최고 인챈트입니다.\n인챈트를 다시 할 수 없습니다.",
      "This is Best enchant.\nNot able to enchant more."}},
    {-1, kShortOfGold},
    {-3, {"장비보호권이 없습니다.", "You don't have EquipProtecter"}},
};
constexpr Refusal kPurchaseRefusals[] = {
    {-1, kShortOfGold},
};

// What tells the three requests apart.
struct ForgeRequest
{
    const char* path;
    const char* tag;
    const char* object;     // the reply's outcome object
    int errorKind;          // of showErrorDialog
    const char* touchPlace; // where a refusal gives touches back
    std::span<const Refusal> refusals;
    LocalText otherRefusal;
};

constexpr ForgeRequest kUpgrade = {
    "/upgrade.php",
    "upgrade",
    "upgrade",
    0,
    "OnUpgradeCompleted",
    kUpgradeRefusals,
    {"강화를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to upgrade.\nPlease wait for second and\nretry again."},
};
constexpr ForgeRequest kEnchant = {
    "/enchant.php",
    "enchant",
    "enchant",
    2,
    "OnEnchantCompleted",
    kEnchantRefusals,
    {"인챈트를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to enchant.\nPlease wait for second and\nretry again."},
};
// The purchase is tagged like the enchant; a tag only names a request in the logs.
constexpr ForgeRequest kPurchase = {
    "/buyequip.php",
    "enchant",
    "buyequip",
    3,
    "OnBuyEquipCompleted",
    kPurchaseRefusals,
    {"장비를 구매하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to buy equipments.\nPlease try again in a few minutes."},
};

const LocalText& refusalText(const ForgeRequest& request, int code)
{
    for (const Refusal& refusal : request.refusals)
        if (refusal.code == code)
            return refusal.text;
    return request.otherRefusal;
}

// What a reinforcement reply says, read from its outcome object.
struct Outcome
{
    bool read = false;          // false: the reply failed and nothing below was read
    bool resultRefused = false; // "result" was missing, not an integer or not 100
    int32_t success = -1;       // missing or not an integer: short of gold
    std::optional<int> coin;
    std::optional<int32_t> count;
    std::optional<int32_t> enchantValue;
};

std::optional<int32_t> intMember(const rapidjson::Value& object, const char* name)
{
    auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsInt())
        return std::nullopt;
    return member->value.GetInt();
}

// The gold after the request, missing counting as 0. A 64-bit amount is
// brought into int range first, so that a huge one clamps to the ceiling
// instead of wrapping around. An amount that is not a number leaves the gold
// as it is: a player who owns gold is never shown none because one member of
// a reply was broken.
std::optional<int> coinMember(const rapidjson::Value& object)
{
    auto member = object.FindMember("coin");
    if (member == object.MemberEnd())
        return 0;
    if (!member->value.IsInt64())
        return std::nullopt;
    const int64_t coin = member->value.GetInt64();
    return coin > INT_MAX ? INT_MAX : (coin < INT_MIN ? INT_MIN : static_cast<int>(coin));
}

// Judges the reply, applies its player document (only once "result" said
// 100) and reads the request's outcome object. A missing response counts as
// a failed one, so that its error dialog gives the blocked menu back.
Outcome readOutcome(const HttpResponse* response, const ForgeRequest& request)
{
    Outcome outcome;
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!reply.isSuccess()) {
        outcome.resultRefused = reply.status == ServerReply::Status::NoResult ||
                                reply.status == ServerReply::Status::UnknownResult;
        return outcome;
    }
    reply.applyUserDocument();
    auto object = reply.doc.FindMember(request.object);
    if (object == reply.doc.MemberEnd() || !object->value.IsObject())
        return outcome;
    const rapidjson::Value& members = object->value;
    outcome.read = true;
    outcome.success = intMember(members, "success").value_or(-1);
    outcome.coin = coinMember(members);
    outcome.count = intMember(members, "count");
    outcome.enchantValue = intMember(members, "enchantvalue");
    return outcome;
}

// Outcomes from here on count as successes in the player's counters.
constexpr int kFirstSuccess = 3;

// Upgrade and enchant carry the kind and whether a protection ticket is spent.
RequestBody protectedBody(int kind, bool useProtect)
{
    return RequestBody::forPlayer().add("type", kind).add("abp", useProtect ? 1 : 0);
}

// The buttons that send a reinforcement request for the selected piece.
struct ForgeButton
{
    int tag;
    const char* touchPlace;
    LocalText choosePrompt;
    void (HeroForge::*request)(int kind);
};
constexpr ForgeButton kForgeButtons[] = {
    {11,
     "Menucallbalck - Enforce",
     {"강화 할 장비를 선택하세욧!!", "Choose apparatus which could be strengthened."},
     &HeroForge::RequestUpgrade},
    {12,
     "Menucallbalck - Enchant",
     {"인챈트 할 장비를 선택하세욧!!", "Choose apparatus which could be enchant."},
     &HeroForge::RequestEnchant},
};

} // namespace

HeroForge* HeroForge::create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                             HeroSideMenu& sideMenu)
{
    auto* forge = new HeroForge(screen, status, dialogs, sideMenu);
    forge->autorelease();
    return forge;
}

void HeroForge::reset()
{
    m_bUseProtect = false;
    m_nBuyEquipType = -1;
}

// The main menu's buttons -----------------------------------------------------------

void HeroForge::selectSlot(int kind)
{
    if (m_screen.m_bBattleRunning) {
        log("Touch Blocked");
        return;
    }
    m_screen.m_bBattleLeft = false;
    HeroScreen::playClick();
    const _ItemInfo& item = UserData::getInstance()->m_Items[kind];
    if (item.level < 0) {
        m_nBuyEquipType = kind;
        offerPurchase(kind);
        return;
    }
    m_status.m_nSelectedEquip = kind;
    m_status.showSelectedPiece();
}

bool HeroForge::runForgeButton(int tag)
{
    for (const ForgeButton& forge : kForgeButtons) {
        if (tag != forge.tag)
            continue;
        if (m_screen.m_bBattleRunning)
            return true;
        m_screen.m_bBattleLeft = false;
        m_screen.blockTouch(forge.touchPlace);
        if (m_status.m_nSelectedEquip < 0) {
            HeroScreen::playClick();
            m_dialogs.QuestDialogBoxWithPos(
                HeroScreen::blacksmith(),
                HeroScreen::pick(forge.choosePrompt.korean, forge.choosePrompt.english), 1, 1);
            return true;
        }
        (this->*forge.request)(m_status.m_nSelectedEquip);
        return true;
    }
    return false;
}

void HeroForge::onProtectToggled()
{
    if (!m_pProtectToggle)
        return;
    m_bUseProtect = m_pProtectToggle->getSelectedIndex() == 0;
    if (!m_bUseProtect || UserData::getInstance()->m_nABPotion >= 1)
        return;
    m_dialogs.QuestDialogBoxWithPos(
        HeroScreen::blacksmith(),
        HeroScreen::pick("장비보호권이 없습니다.", "You don't have EquipProtecter."), 1, 1);
    m_bUseProtect = false;
    m_pProtectToggle->setSelectedIndex(1);
}

void HeroForge::undoProtectToggle()
{
    // The toggle has already flipped itself; a tap that is ignored leaves no trace.
    if (m_pProtectToggle)
        m_pProtectToggle->setSelectedIndex(m_bUseProtect ? 0 : 1);
}

// Requests --------------------------------------------------------------------------

void HeroForge::offerPurchase(int kind)
{
    const LocalText& line = kPurchaseLines[kind];
    char text[256];
    std::snprintf(text, sizeof text, HeroScreen::pick(line.korean, line.english),
                  UserData::getInstance()->m_Items[kind].price_enforce);
    m_dialogs.QuestDialogBoxWithYesNo(HeroScreen::pick("군인", "Soldier"), text, 5, 0, this,
                                      &HeroForge::OnBuyWeaponOkButton, &HeroForge::OnBuyWeaponNoButton);
}

void HeroForge::RequestUpgrade(int kind)
{
    if (!m_screen.BeginServerRequest(m_screen.m_bRequestPending))
        return;
    m_screen.post(kUpgrade.path, kUpgrade.tag, protectedBody(kind, m_bUseProtect), this,
                  &HeroForge::OnUpgradeCompleted);
}

void HeroForge::RequestEnchant(int kind)
{
    if (!m_screen.BeginServerRequest(m_screen.m_bRequestPending))
        return;
    m_screen.post(kEnchant.path, kEnchant.tag, protectedBody(kind, m_bUseProtect), this,
                  &HeroForge::OnEnchantCompleted);
    m_nLastResult = -1;
}

void HeroForge::RequestBuyEquip(int kind)
{
    if (!m_screen.BeginServerRequest(m_screen.m_bRequestPending))
        return;
    m_screen.post(kPurchase.path, kPurchase.tag, RequestBody::forPlayer().add("type", kind), this,
                  &HeroForge::OnBuyEquipCompleted);
    m_nLastResult = -1;
}

void HeroForge::showStrongResultAd()
{
    if (m_nLastResult <= 2)
        return;
    const int draw = RandomInt(0, 100);
    if ((m_nLastResult == 4 || m_nLastResult == 5) && draw <= 5)
        Native::showAdsFull();
    m_nLastResult = 0;
}

void HeroForge::OnBuyWeaponOkButton(Node*)
{
    // The dialog's next handler runs afterwards and gives touches back.
    RequestBuyEquip(m_nBuyEquipType);
}

void HeroForge::OnBuyWeaponNoButton(Node*)
{
}

void HeroForge::showRefusal(const char* touchPlace, const char* text)
{
    HeroScreen::playClick();
    m_status.updateHeroStat();
    m_status.updateCoin(-1);
    m_screen.releaseTouch(touchPlace);
    m_dialogs.QuestDialogBoxWithPos(HeroScreen::blacksmith(), text, 1, 1);
}

void HeroForge::OnUpgradeCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.EndServerRequest(m_screen.m_bRequestPending);
    const Outcome outcome = readOutcome(response, kUpgrade);
    if (!outcome.read) {
        m_dialogs.showErrorDialog(kUpgrade.errorKind);
        return;
    }
    m_nLastUpgradeResult = outcome.success;
    if (outcome.success < 0) {
        const LocalText& reason = refusalText(kUpgrade, outcome.success);
        showRefusal(kUpgrade.touchPlace, HeroScreen::pick(reason.korean, reason.english));
        return;
    }
    UserData* user = UserData::getInstance();
    if (outcome.coin)
        ClampCoin(*outcome.coin);
    if (outcome.count)
        user->m_nUpgraded = *outcome.count;
    ++(outcome.success >= kFirstSuccess ? user->m_nSuccessed : user->m_nFailured);
    m_status.updateCoin(-1);
    Native::saveAchievementGooglePlay(1, 0);
    Native::saveScoreGooglePlay(0, user->m_nCacheGrade);
    // Touch stays blocked until the effect has shown the outcome.
    playEffect_enforce();
}

void HeroForge::OnEnchantCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.EndServerRequest(m_screen.m_bRequestPending);
    const Outcome outcome = readOutcome(response, kEnchant);
    if (!outcome.read) {
        m_dialogs.showErrorDialog(kEnchant.errorKind);
        return;
    }
    m_nLastResult = outcome.success;
    if (outcome.success < 0) {
        const LocalText& reason = refusalText(kEnchant, outcome.success);
        showRefusal(kEnchant.touchPlace, HeroScreen::pick(reason.korean, reason.english));
        return;
    }
    UserData* user = UserData::getInstance();
    if (outcome.coin)
        ClampCoin(*outcome.coin);
    if (outcome.count)
        user->m_nEnchantCount = *outcome.count;
    ++(outcome.success >= kFirstSuccess ? user->m_nEnchantHighCount : user->m_nEnchantLowCount);
    if (outcome.enchantValue)
        m_nEnchantValue = *outcome.enchantValue;
    m_status.updateCoin(-1);
    Native::saveAchievementGooglePlay(2, 0);
    Native::saveScoreGooglePlay(0, user->m_nCacheGrade);
    playEffect_enchant();
}

void HeroForge::OnBuyEquipCompleted(HttpClient*, HttpResponse* response)
{
    m_screen.EndServerRequest(m_screen.m_bRequestPending);
    const Outcome outcome = readOutcome(response, kPurchase);
    if (!outcome.read) {
        if (outcome.resultRefused)
            m_nBuyEquipType = -1;
        m_dialogs.showErrorDialog(kPurchase.errorKind);
        return;
    }
    m_nLastResult = outcome.success;
    if (outcome.success < 0) {
        const LocalText& reason = refusalText(kPurchase, outcome.success);
        showRefusal(kPurchase.touchPlace, HeroScreen::pick(reason.korean, reason.english));
    } else {
        // No effect follows: the purchase dialog has already given touches back.
        if (outcome.coin)
            ClampCoin(*outcome.coin);
        m_status.m_nSelectedEquip = m_nBuyEquipType;
        Native::saveScoreGooglePlay(0, UserData::getInstance()->m_nCacheGrade);
        m_status.updateHeroStat();
        m_status.updateCoin(-1);
    }
    m_nBuyEquipType = -1;
}
