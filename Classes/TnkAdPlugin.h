#pragma once

#include <string>

// The Tnk ad network's offer wall. On a phone the network's own plugin does
// this; here the two calls go to the host activity, which owns the network's
// SDK (TnkAd_setUserName, TnkAd_showAdList). A missing host method does nothing.
class TnkAdPlugin
{
public:
    TnkAdPlugin() = delete;

    // The player the offers are credited to: the user index as decimal text.
    static void setUserName(const std::string& name);
    // Opens the offer wall for the player named last.
    static void showAdList();
};
