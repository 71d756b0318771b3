#include "Endpoints.h"

#include "BattleRules.h"
#include "ForgeRules.h"
#include "ProfileRules.h"
#include "RankingRules.h"

namespace anvilserver {

const std::vector<Endpoint>& allEndpoints()
{
    using enum Identity;
    using enum ReplyForm;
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
    };
    return endpoints;
}

} // namespace anvilserver
