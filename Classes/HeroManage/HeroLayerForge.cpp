// Upgrade, enchant and purchase of equipment, as the main screen's buttons
// start them.

#include "HeroLayer.h"

#include <cstdio>

#include "UserData.h"

#include "engine/base/Log.h"

using namespace engine;

namespace {

// The soldier's purchase line for each kind; %d is the kind's price.
struct PurchaseLine
{
    const char* korean;
    const char* english;
};
constexpr PurchaseLine kPurchaseLines[UserData::kItemCount] = {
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

// The upgrade, enchant and purchase requests are the next piece of this
// screen to be built. Until they are, the buttons say so in the log and give
// the menu back, so the screen is never left blocked.
void requestNotBuilt(HeroLayer* screen, const char* request, int kind)
{
    log("%s %d: not built yet", request, kind);
    screen->releaseTouch(request);
}

} // namespace

void HeroLayer::offerPurchase(int kind)
{
    const PurchaseLine& line = kPurchaseLines[kind];
    char text[256];
    std::snprintf(text, sizeof text, pick(line.korean, line.english),
                  UserData::getInstance()->m_Items[kind].price_enforce);
    QuestDialogBoxWithYesNo(pick("군인", "Soldier"), text, 5, 0, &HeroLayer::OnBuyWeaponOkButton,
                            &HeroLayer::OnBuyWeaponNoButton);
}

void HeroLayer::RequestUpgrade(int kind)
{
    requestNotBuilt(this, "RequestUpgrade", kind);
}

void HeroLayer::RequestEnchant(int kind)
{
    requestNotBuilt(this, "RequestEnchant", kind);
}

void HeroLayer::OnBuyWeaponOkButton(Node*)
{
    // The dialog's next handler gives touches back; nothing is blocked here.
    log("RequestBuyEquip %d: not built yet", m_nBuyEquipType);
}

void HeroLayer::OnBuyWeaponNoButton(Node*)
{
}
