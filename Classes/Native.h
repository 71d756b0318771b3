#pragma once

#include <atomic>
#include <string>

// The bridge to the host activity com.quorvane.Anvilcrest.AnvilcrestActivity:
// one wrapper per static host method. Wrappers run on the engine thread. A
// host method that cannot be found gives the wrapper's default and changes no
// flag. String results are UTF-8; a missing or null string is "".
class Native
{
public:
    Native() = delete;

    // True while the host reports a loaded interstitial that was not closed.
    static std::atomic<bool> m_bIsLoadedAds;
    // True while a web view or share sheet the module opened may be showing.
    static std::atomic<bool> m_bIsOpenedWebview;

    static void Vibrate(int milliseconds);
    // Comma-separated milliseconds, alternately pause and vibration.
    static void VibratePattern(const char* pattern);
    static void Terminate();
    // ExitGame about half of the time for the paid Google Play edition (10),
    // ExitGameWithAds otherwise.
    static void ExitGame();
    static int GetClientType();

    static void shareWith(const char* text);
    static void openWebview(const char* url);
    static void closeWebview();
    static void closeWebviewWithoutAnimation();
    static void openWebbrowser(const char* url);

    static void showAdsBanner();
    static void hideAds();
    static void loadAdsFull();
    static void showAdsFull();
    static void showTapjoyAdWall();
    static void showUnitAds();
    static void mojiseCheckActivation();
    static void mojiseShowPopup();

    static void PurchaseItem(int price);
    static void PurchaseCheck();

    static void openGooglePlayLeaderBoard();
    static void openGooglePlayAchievement();
    static void saveScoreGooglePlay(int leaderboard, long long score);
    static void saveAchievementGooglePlay(int achievement, int value);
    static void updateAchievementGooglePlay(int achievement, int value);
    static std::string getGooglePlayUserId();

    static int requestGooglePlayMPisInvitation();
    static int requestGooglePlayMPcheckInvitation();
    static int requestGooglePlayMPcreate();
    static int requestGooglePlayMPinbox();
    static int requestGooglePlayMPquick();
    static int requestGooglePlayMPstop();
    static int requestGooglePlayMPclose();
    static int sendGooglePlayMPmsg(const char* message);

    static std::string getGuestKey();
    static std::string getPushKey();
};
