#pragma once

namespace anvilserver {

// "result" codes. The client knows 100 and the per-endpoint refusals; the 90x codes below are this
// server's own general refusals, which every client screen treats as a failed request.
enum ResultCode : int
{
    kOk = 100,
    kLoginNoDocument = 900,
    kUpdateRequired = 910,
    kBadIdentity = 901, // unknown player, wrong guest id, no or expired session
    kBadInput = 902,    // a field missing, of the wrong form, out of range or oversized
    kServerError = 903, // storage failure; nothing was changed
    kSuspended = 904,   // an operator has suspended the player; nothing was changed
    kRateLimited = 905, // the player's requests came faster than the rate limit; nothing was changed
    kBattleNoTicket = 930,
    kBattleAllCleared = 931,
    kBattleReportRefused = 940, // a damage report whose check fails or that exceeds what the hero can deal
    kNoSuchMail = 950,
    kRouletteNoGold = 960,
    kRouletteNoPockets = 961,
    kRouletteNoPack = 962,
    kChargeBadReceipt = 970, // signature does not verify, price unknown, or receipt text malformed
    kChargeReplay = 977,
    kChargeStarterTaken = 978,
    kChargeRefused = 979,     // ad or install reward not due (old or foreign txid, daily limit, once only)
    kMultiplayNotReady = 150, // not every player has checked in yet
    kMultiplayNoGame = 160,   // no such game, not this player's, already judged, or abandoned
    kMultiplayTooEarly = 170, // the end came before the ready time and the game length had passed
    kMultiplayBusy = 180,     // a seated player is in another game that is still running
    kCouponMalformed = 400,
    kCouponUnknown = 401,
    kCouponNotYet = 410,
    kCouponEventUsed = 411,
    kCouponExpired = 420,
    kCouponUsed = 421,
    kCouponReadFailure = 422,
    kNameRefused = 800,
    kNameNoMoreChanges = 870,
    kNameUnusable = 880,
    kNameTaken = 890,
};

// Thrown by a rule to answer with a refusal code; the request's transaction is rolled back.
struct Refusal
{
    int code;
};

} // namespace anvilserver
