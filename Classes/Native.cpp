#include "Native.h"

#include "urlstring.h"

#include "engine/base/Log.h"
#include "engine/platform/jni/JniHelper.h"

using engine::JniHelper;

std::atomic<bool> Native::m_bIsLoadedAds{false};
std::atomic<bool> Native::m_bIsOpenedWebview{false};

namespace {

constexpr const char* kActivity = "com/quorvane/Anvilcrest/AnvilcrestActivity";
constexpr int kClientTargetPaidGooglePlay = 10;
constexpr int kMultiplayNotStarted = -1;
constexpr int kMessageSentDefault = 1;

// Each returns the wrapper's default when the host method is missing.
void callVoid(const char* method)
{
    JniHelper::callStaticVoidMethod(kActivity, method, "()V");
}

void callVoid(const char* method, int value)
{
    JniHelper::callStaticVoidMethod(kActivity, method, "(I)V", value);
}

void callVoid(const char* method, int first, int second)
{
    JniHelper::callStaticVoidMethod(kActivity, method, "(II)V", first, second);
}

// True when the method was found and returned without throwing (the web-view flag follows it).
bool callVoid(const char* method, const char* text)
{
    return JniHelper::callStaticVoidMethod(kActivity, method, "(Ljava/lang/String;)V", text ? text : "");
}

int callInt(const char* method, int fallback)
{
    return JniHelper::callStaticIntMethod(kActivity, method, "()I", fallback);
}

std::string callString(const char* method)
{
    return JniHelper::callStaticStringMethod(kActivity, method, "()Ljava/lang/String;", std::string());
}

} // namespace

void Native::Vibrate(int milliseconds)
{
    callVoid("Vibrate", milliseconds);
}

void Native::VibratePattern(const char* pattern)
{
    callVoid("VibratePattern", pattern);
}

void Native::Terminate()
{
    callVoid("Terminate");
}

void Native::ExitGame()
{
    const bool plain = GetClientType() == kClientTargetPaidGooglePlay && RandomInt(0, 100) > 50;
    const char* method = plain ? "ExitGame" : "ExitGameWithAds";
    engine::log("Native // Exit Game (%s)", method);
    callVoid(method);
}

int Native::GetClientType()
{
    return callInt("GetClientTarget", 0);
}

void Native::shareWith(const char* text)
{
    if (callVoid("ShareWith", text))
        m_bIsOpenedWebview = true;
}

void Native::openWebview(const char* url)
{
    if (callVoid("OpenWebView", url))
        m_bIsOpenedWebview = true;
}

void Native::closeWebview()
{
    // exchange: only the call that finds the flag set closes the view.
    if (m_bIsOpenedWebview.exchange(false))
        callVoid("CloseWebView");
}

void Native::closeWebviewWithoutAnimation()
{
    if (m_bIsOpenedWebview.exchange(false))
        callVoid("CloseWebViewWithoutAnimation");
}

void Native::openWebbrowser(const char* url)
{
    closeWebview();
    callVoid("OpenWebBrowser", url);
}

void Native::showAdsBanner()
{
    callVoid("ShowAdsBanner");
}

void Native::hideAds()
{
    callVoid("HideAds");
}

void Native::loadAdsFull()
{
    if (!m_bIsLoadedAds)
        callVoid("LoadAdsFull");
}

void Native::showAdsFull()
{
    if (m_bIsLoadedAds)
        callVoid("ShowAdsFull");
}

void Native::showTapjoyAdWall()
{
    callVoid("Tapjoy_showAdWall");
}

void Native::showUnitAds()
{
    callVoid("UnitAds_Show");
}

void Native::mojiseCheckActivation()
{
    callVoid("Mojise_checkActivation");
}

void Native::mojiseShowPopup()
{
    callVoid("Mojise_showPopup");
}

void Native::PurchaseItem(int price)
{
    callVoid("PurchaseItem", price);
}

void Native::PurchaseCheck()
{
    callVoid("PurchaseCheck");
}

void Native::openGooglePlayLeaderBoard()
{
    callVoid("GooglePlay_openLeaderBoard");
}

void Native::openGooglePlayAchievement()
{
    callVoid("GooglePlay_openAchievement");
}

void Native::saveScoreGooglePlay(int leaderboard, long long score)
{
    JniHelper::callStaticVoidMethod(kActivity, "GooglePlay_saveScore", "(IJ)V", leaderboard, score);
}

void Native::saveAchievementGooglePlay(int achievement, int value)
{
    callVoid("GooglePlay_saveAchievement", achievement, value);
}

void Native::updateAchievementGooglePlay(int achievement, int value)
{
    callVoid("GooglePlay_updateAchievement", achievement, value);
}

std::string Native::getGooglePlayUserId()
{
    return callString("GooglePlay_getUserIndex");
}

int Native::requestGooglePlayMPisInvitation()
{
    return callInt("GooglePlay_isExistInvitation", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPcheckInvitation()
{
    return callInt("GooglePlay_CheckInvitation", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPcreate()
{
    return callInt("GooglePlay_Multiplay_CreateRoom", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPinbox()
{
    return callInt("GooglePlay_Multiplay_Inbox", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPquick()
{
    return callInt("GooglePlay_Multiplay_QuickGame", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPstop()
{
    return callInt("GooglePlay_Multiplay_LeaveGame", kMultiplayNotStarted);
}

int Native::requestGooglePlayMPclose()
{
    return requestGooglePlayMPstop();
}

int Native::sendGooglePlayMPmsg(const char* message)
{
    return JniHelper::callStaticIntMethod(kActivity, "GooglePlay_Multiplay_sendMessage",
                                          "(Ljava/lang/String;)I", kMessageSentDefault,
                                          message ? message : "");
}

std::string Native::getGuestKey()
{
    return callString("GetGuestKey");
}

std::string Native::getPushKey()
{
    return callString("GetPushKey");
}
