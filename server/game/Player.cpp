#include "Player.h"

#include <algorithm>

namespace anvilserver {

void addCounter(int& counter, std::int64_t amount)
{
    counter = static_cast<int>(std::clamp<std::int64_t>(counter + amount, 0, kCounterMax));
}

std::int64_t Player::gainCoin(std::int64_t amount, const char* reason, std::int64_t maxCoin)
{
    if (amount <= 0)
        return 0;
    const std::int64_t repaid = std::min(amount, goldDebt);
    const std::int64_t added = std::min(amount - repaid, std::max<std::int64_t>(0, maxCoin - coin));
    if (repaid == 0) {
        coin += added;
        ledger.push_back({reason, added, coin});
        return added;
    }
    // The player earned it all; the debt takes its part straight back, so that the history shows both.
    goldDebt -= repaid;
    ledger.push_back({reason, repaid + added, coin + repaid + added});
    coin += added;
    ledger.push_back({kDebtRepaid, -repaid, coin});
    return repaid + added;
}

std::int64_t Player::takeBackCoin(std::int64_t amount, const char* reason)
{
    if (amount <= 0)
        return 0;
    const std::int64_t taken = std::min(amount, coin);
    coin -= taken;
    goldDebt += amount - taken;
    ledger.push_back({reason, -taken, coin});
    return taken;
}

bool Player::spendCoin(std::int64_t price, const char* reason)
{
    if (price < 0 || coin < price)
        return false;
    coin -= price;
    usedCoin += price;
    ledger.push_back({reason, -price, coin});
    return true;
}

void Player::regenerateHearts(std::int64_t now, int maxHearts, int termSeconds)
{
    if (hearts >= maxHearts) {
        heartChanged = now;
        return;
    }
    if (now <= heartChanged)
        return;
    std::int64_t earned = (now - heartChanged) / termSeconds;
    if (earned <= 0)
        return;
    if (hearts + earned >= maxHearts) {
        hearts = maxHearts;
        heartChanged = now;
    } else {
        hearts += static_cast<int>(earned);
        heartChanged += earned * termSeconds;
    }
}

int Player::weekOf(std::int64_t now)
{
    // 1970-01-01 was a Thursday; shift so that weeks start on Monday.
    return static_cast<int>((now + 3 * 86400) / (7 * 86400));
}

void Player::rollWeek(std::int64_t now)
{
    int week = weekOf(now);
    if (week != weeklyWeek) {
        weeklyWeek = week;
        weeklyScore = 0;
    }
}

} // namespace anvilserver
