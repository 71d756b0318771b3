#include "Endpoints.h"

#include "BattleRules.h"
#include "ChargeRules.h"
#include "ForgeRules.h"
#include "MailRules.h"
#include "MultiplayRules.h"
#include "ProfileRules.h"
#include "RankingRules.h"
#include "RouletteRules.h"

namespace anvilserver {

const std::vector<Endpoint>& allEndpoints()
{
    using enum Identity;
    using enum ReplyForm;
    using enum Storage;
    static const std::vector<Endpoint> endpoints = {
        {"/userinfo.php", Login, Percent, Writes, ruleLogin},
        {"/sendpushkey2.php", GuestId, Percent, PlayerOnly, rulePushSwitch},
        {"/upgrade.php", GuestId, Percent, PlayerOnly, ruleUpgrade},
        {"/enchant.php", GuestId, Percent, PlayerOnly, ruleEnchant},
        {"/buyequip.php", GuestId, Percent, PlayerOnly, ruleBuyEquip},
        {"/battle_v2.php", GuestId, Percent, Writes, ruleBattle},
        {"/sendname.php", GuestId, Percent, Writes, ruleKingdomName},
        {"/setflag.php", GuestId, Percent, Writes, ruleStoryFlag},
        {"/cutscene.php", GuestId, Percent, Reads, ruleCutsceneScript},
        {"/ranking_simple.php", Session, Percent, Reads, ruleRankSummary},
        {"/rankingn.php", Session, Plain, Writes, ruleRankings},
        {"/multiplay.php", Session, Percent, Writes, ruleMultiplay},
        {"/rticketbuy.php", GuestId, Percent, PlayerOnly, ruleBuyPockets},
        {"/roulette_v3.php", GuestId, Percent, PlayerOnly, ruleSpin},
        {"/post_list.php", Session, Plain, Writes, ruleMailList},
        {"/recv_postitem.php", Session, Plain, Writes, ruleMailReceive},
        {"/use_coupon.php", GuestId, Percent, Writes, ruleCoupon},
        {"/charge_coin_unityads.php", Session, Plain, Writes, ruleAdReward},
        {"/charge_coin_mojise.php", Session, Plain, Writes, ruleInstallReward},
        // One store endpoint per store build (client target); the free Google Play edition has the
        // plain one.
        {"/charge_coin_naver.php", Session, Plain, Writes, ruleChargeIn<Store::Naver>},
        {"/charge_coin_sktstore.php", Session, Plain, Writes, ruleChargeIn<Store::TStore>},
        {"/charge_coin_lguplus.php", Session, Plain, Writes, ruleChargeIn<Store::LgUplus>},
        {"/charge_coin_global.php", Session, Plain, Writes, ruleChargeIn<Store::GooglePlay>},
        {"/charge_coin_apple.php", Session, Plain, Writes, ruleChargeIn<Store::AppStore>},
        {"/charge_coin_test.php", Session, Plain, Writes, ruleChargeIn<Store::TestStore>},
        {"/charge_coin_gpaid.php", Session, Plain, Writes, ruleChargeIn<Store::GooglePlay>},
        {"/charge_coin.php", Session, Plain, Writes, ruleChargeIn<Store::GooglePlay>},
    };
    return endpoints;
}

} // namespace anvilserver
