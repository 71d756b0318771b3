/*
 * Maps each request path to how its caller is identified, the form of its reply and the rule
 * function that answers it. The rules themselves live behind the included headers, so adding a
 * path for an existing rule takes just one more row. Several paths may share a rule, as the eight
 * store paths do with ruleStoreCharge.
 */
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
    // Built on the first call; C++ makes that happen once even if several threads arrive together.
    // The table is const and lives until the program ends, so callers may keep the reference.
    // Identity and reply form are chosen separately per row: the Plain rows all use Session, but
    // Session also appears with Percent, so neither can be worked out from the other.
    static const std::vector<Endpoint> endpoints = {
        {"/userinfo.php", Login, Percent, true, ruleLogin},
        {"/sendpushkey2.php", GuestId, Percent, true, rulePushSwitch},
        {"/upgrade.php", GuestId, Percent, true, ruleUpgrade},
        {"/enchant.php", GuestId, Percent, true, ruleEnchant},
        {"/buyequip.php", GuestId, Percent, true, ruleBuyEquip},
        {"/battle_v2.php", GuestId, Percent, true, ruleBattle},
        {"/sendname.php", GuestId, Percent, true, ruleKingdomName},
        {"/setflag.php", GuestId, Percent, true, ruleStoryFlag},
        {"/cutscene.php", GuestId, Percent, false, ruleCutsceneScript},
        {"/ranking_simple.php", Session, Percent, false, ruleRankSummary},
        {"/rankingn.php", Session, Plain, true, ruleRankings},
        {"/multiplay.php", Session, Percent, true, ruleMultiplay},
        {"/rticketbuy.php", GuestId, Percent, true, ruleBuyPockets},
        {"/roulette_v3.php", GuestId, Percent, true, ruleSpin},
        {"/post_list.php", Session, Plain, true, ruleMailList},
        {"/recv_postitem.php", Session, Plain, true, ruleMailReceive},
        {"/use_coupon.php", GuestId, Percent, true, ruleCoupon},
        {"/charge_coin_unityads.php", Session, Plain, true, ruleAdReward},
        {"/charge_coin_mojise.php", Session, Plain, true, ruleInstallReward},
        // One store endpoint per store build; all verify receipts the same way.
        {"/charge_coin_naver.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_sktstore.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_lguplus.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_global.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_apple.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_test.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin_gpaid.php", Session, Plain, true, ruleStoreCharge},
        {"/charge_coin.php", Session, Plain, true, ruleStoreCharge},
    };
    return endpoints;
}

} // namespace anvilserver
