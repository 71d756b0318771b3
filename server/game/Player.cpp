#include "Player.h"

#include <algorithm>

namespace anvilserver {

void addCounter(int& counter, std::int64_t amount)
{
    counter = static_cast<int>(std::clamp<std::int64_t>(counter + amount, 0, kCounterMax));
}

void Player::gainCoin(std::int64_t amount, const char* reason, std::int64_t maxCoin)
{
    if (amount <= 0)
        return;
    std::int64_t added = std::min(amount, std::max<std::int64_t>(0, maxCoin - coin));
    coin += added;
    ledger.push_back({reason, added, coin});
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
