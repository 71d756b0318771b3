#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace anvilserver {

// Slows repeated failed sign-ins, counted per account (the name tried, from any address) and per address
// (across every name tried from it). Past its allowance each further failure doubles the wait before the
// next attempt, up to kLongestWait. A successful sign-in forgives only that account's own failures, in its
// count and in its address's: another account's success forgives nothing.
class SignInThrottle
{
public:
    static constexpr int kFreeAccountFailures = 3;
    // More than one operator mistyping may share an address (everyone on the machine is 127.0.0.1): the
    // address is slowed only when several names fail there, or one name many times.
    static constexpr int kFreeAddressFailures = 10;
    static constexpr std::int64_t kLongestWait = 300; // seconds

    // Seconds before the name may be tried again from the address (0: now).
    std::int64_t wait(const std::string& name, const std::string& address, std::int64_t now);
    void failed(const std::string& name, const std::string& address, std::int64_t now);
    void succeeded(const std::string& name, const std::string& address);

private:
    struct Failures
    {
        int count = 0;
        std::int64_t last = 0;
        std::map<std::string, int> byName; // an address's failures, by the name tried
    };
    static std::int64_t waitAfter(const Failures& failures, int allowance, std::int64_t now);
    void forgetOld(std::int64_t now);

    std::mutex m_mutex;
    std::map<std::string, Failures> m_accounts;  // by name
    std::map<std::string, Failures> m_addresses; // by client address
};

} // namespace anvilserver
