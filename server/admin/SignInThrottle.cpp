#include "SignInThrottle.h"

#include <algorithm>
#include <iterator>

namespace anvilserver {
namespace {

constexpr std::size_t kRemembered = 10000;       // accounts or addresses, before the oldest are forgotten
constexpr std::size_t kNamesPerAddress = 1000;   // beyond it an address's failures are counted, not named
constexpr std::int64_t kForgetAfter = 24 * 3600; // a day without failures wipes the slate

} // namespace

std::int64_t SignInThrottle::waitAfter(const Failures& failures, int allowance, std::int64_t now)
{
    if (failures.count < allowance || failures.last < now - kForgetAfter)
        return 0;
    const int over = std::min(failures.count - allowance, 9); // 2^9 s is past the longest wait
    const std::int64_t wait = std::min<std::int64_t>(kLongestWait, std::int64_t{1} << over);
    return std::max<std::int64_t>(0, failures.last + wait - now);
}

std::int64_t SignInThrottle::wait(const std::string& name, const std::string& address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    std::int64_t wait = 0;
    if (auto account = m_accounts.find(name); account != m_accounts.end())
        wait = waitAfter(account->second, kFreeAccountFailures, now);
    if (auto from = m_addresses.find(address); from != m_addresses.end())
        wait = std::max(wait, waitAfter(from->second, kFreeAddressFailures, now));
    return wait;
}

void SignInThrottle::failed(const std::string& name, const std::string& address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    forgetOld(now);
    for (Failures* failures : {&m_accounts[name], &m_addresses[address]}) {
        if (failures->last < now - kForgetAfter)
            *failures = {};
        ++failures->count;
        failures->last = now;
    }
    Failures& from = m_addresses[address];
    if (from.byName.size() < kNamesPerAddress || from.byName.count(name))
        ++from.byName[name];
}

void SignInThrottle::succeeded(const std::string& name, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_accounts.erase(name);
    auto from = m_addresses.find(address);
    if (from == m_addresses.end())
        return;
    auto own = from->second.byName.find(name);
    if (own == from->second.byName.end())
        return;
    from->second.count -= own->second;
    from->second.byName.erase(own);
    if (from->second.count <= 0)
        m_addresses.erase(from);
}

// Bounded memory: when full, what failed longest ago goes first.
void SignInThrottle::forgetOld(std::int64_t now)
{
    for (auto* table : {&m_accounts, &m_addresses}) {
        if (table->size() < kRemembered)
            continue;
        std::erase_if(*table, [now](const auto& entry) { return entry.second.last < now - kLongestWait; });
        while (table->size() >= kRemembered)
            table->erase(std::min_element(table->begin(), table->end(), [](const auto& a, const auto& b) {
                return a.second.last < b.second.last;
            }));
    }
}

} // namespace anvilserver
