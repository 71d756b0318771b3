/*
 * Exercises Native in both directions against a recording test host. Outgoing wrapper calls are
 * read back with testhost::takeCalls, which also empties the record, so each check sees just the
 * calls made since the previous one. Incoming callbacks are raised with testhost::fire, on the
 * test's thread or another one, and end up in Native's static flags, in the UserData record, in
 * the log or in a callable registered with fbResponseHandler. The web view and ad flags decide
 * whether later wrappers call the host at all, so the order of steps inside a test matters.
 */
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ModuleTest.h"
#include "Native.h"
#include "UserData.h"
#include "fbResponseHandler.h"

namespace {

using Calls = std::vector<std::string>;

class NativeTest : public ModuleTest
{
protected:
    // The handler is a singleton that outlives the test, while the registered lambdas capture the
    // test's locals by reference. Without this reset, a purchase callback in a later test would
    // write to variables that no longer exist.
    void TearDown() override
    {
        fbResponseHandler::getInstance()->setPurchaseSuccess({});
        fbResponseHandler::getInstance()->setPurchaseFailure({});
        ModuleTest::TearDown();
    }
};

// One row of the wrapper table. The expected text is the host method's name followed by its
// arguments, each after a '|', so Vibrate(50) is recorded as "Vibrate|50".
struct WrapperCase
{
    // Becomes part of the gtest name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    // Any result of the wrapper is dropped here. ResultsAreTheHostsAnswers looks at return values.
    std::function<void()> call;
    const char* expected;
};

class NativeWrapperTest : public NativeTest, public ::testing::WithParamInterface<WrapperCase>
{
};

TEST_P(NativeWrapperTest, CallsTheHostMethodWithItsArguments)
{
    GetParam().call();
    // The whole list is compared, so a wrapper that makes a second host call fails as well as one
    // that makes none.
    EXPECT_EQ(testhost::takeCalls(), Calls{GetParam().expected});
}

// Wrappers that need a flag set before they call the host, and ExitGame with its varying method,
// have their own tests below. The openWebbrowser row relies on a clear web view flag, since an
// open view would put a CloseWebView call first, and loadAdsFull likewise needs the ad flag clear.
// The score 5000000000 does not fit in 32 bits, so it shows that the value crosses to the host as
// a 64-bit number. Stop and close share one host method on purpose of the table: both expect
// LeaveGame.
const WrapperCase kWrappers[] = {
    {"Vibrate", [] { Native::Vibrate(50); }, "Vibrate|50"},
    {"VibratePattern", [] { Native::VibratePattern("0,100,50,75"); }, "VibratePattern|0,100,50,75"},
    {"Terminate", [] { Native::Terminate(); }, "Terminate"},
    {"GetClientType", [] { Native::GetClientType(); }, "GetClientTarget"},
    {"shareWith", [] { Native::shareWith("공유 text"); }, "ShareWith|공유 text"},
    {"openWebview", [] { Native::openWebview("http://x/a?b=1"); }, "OpenWebView|http://x/a?b=1"},
    {"openWebbrowser", [] { Native::openWebbrowser("market://details"); }, "OpenWebBrowser|market://details"},
    {"showAdsBanner", [] { Native::showAdsBanner(); }, "ShowAdsBanner"},
    {"hideAds", [] { Native::hideAds(); }, "HideAds"},
    {"loadAdsFull", [] { Native::loadAdsFull(); }, "LoadAdsFull"},
    {"showTapjoyAdWall", [] { Native::showTapjoyAdWall(); }, "Tapjoy_showAdWall"},
    {"showUnitAds", [] { Native::showUnitAds(); }, "UnitAds_Show"},
    {"mojiseCheckActivation", [] { Native::mojiseCheckActivation(); }, "Mojise_checkActivation"},
    {"mojiseShowPopup", [] { Native::mojiseShowPopup(); }, "Mojise_showPopup"},
    {"PurchaseItem", [] { Native::PurchaseItem(30000); }, "PurchaseItem|30000"},
    {"PurchaseCheck", [] { Native::PurchaseCheck(); }, "PurchaseCheck"},
    {"openGooglePlayLeaderBoard", [] { Native::openGooglePlayLeaderBoard(); }, "GooglePlay_openLeaderBoard"},
    {"openGooglePlayAchievement", [] { Native::openGooglePlayAchievement(); }, "GooglePlay_openAchievement"},
    {"saveScoreGooglePlay", [] { Native::saveScoreGooglePlay(3, 5000000000LL); },
     "GooglePlay_saveScore|3|5000000000"},
    {"saveAchievementGooglePlay", [] { Native::saveAchievementGooglePlay(4, -2); },
     "GooglePlay_saveAchievement|4|-2"},
    {"updateAchievementGooglePlay", [] { Native::updateAchievementGooglePlay(5, 9); },
     "GooglePlay_updateAchievement|5|9"},
    {"getGooglePlayUserId", [] { Native::getGooglePlayUserId(); }, "GooglePlay_getUserIndex"},
    {"requestGooglePlayMPisInvitation", [] { Native::requestGooglePlayMPisInvitation(); },
     "GooglePlay_isExistInvitation"},
    {"requestGooglePlayMPcheckInvitation", [] { Native::requestGooglePlayMPcheckInvitation(); },
     "GooglePlay_CheckInvitation"},
    {"requestGooglePlayMPcreate", [] { Native::requestGooglePlayMPcreate(); },
     "GooglePlay_Multiplay_CreateRoom"},
    {"requestGooglePlayMPinbox", [] { Native::requestGooglePlayMPinbox(); }, "GooglePlay_Multiplay_Inbox"},
    {"requestGooglePlayMPquick", [] { Native::requestGooglePlayMPquick(); },
     "GooglePlay_Multiplay_QuickGame"},
    {"requestGooglePlayMPstop", [] { Native::requestGooglePlayMPstop(); }, "GooglePlay_Multiplay_LeaveGame"},
    {"requestGooglePlayMPclose", [] { Native::requestGooglePlayMPclose(); },
     "GooglePlay_Multiplay_LeaveGame"},
    {"sendGooglePlayMPmsg", [] { Native::sendGooglePlayMPmsg(R"({"type":1,"n":"한"})"); },
     R"(GooglePlay_Multiplay_sendMessage|{"type":1,"n":"한"})"},
    {"getGuestKey", [] { Native::getGuestKey(); }, "GetGuestKey"},
    {"getPushKey", [] { Native::getPushKey(); }, "GetPushKey"},
};

// The generator turns each row into a separate test named after its wrapper, so a failure points
// at the row.
INSTANTIATE_TEST_SUITE_P(EveryWrapper, NativeWrapperTest, ::testing::ValuesIn(kWrappers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeTest, ResultsAreTheHostsAnswers)
{
    testhost::setInt("GetClientTarget", 13);
    testhost::setInt("GooglePlay_Multiplay_CreateRoom", 1);
    // Zero is a real answer from the host and must stay distinct from the -1 that means the call
    // failed.
    testhost::setInt("GooglePlay_isExistInvitation", 0);
    testhost::setInt("GooglePlay_Multiplay_sendMessage", 7);
    testhost::setString("GetGuestKey", "게스트-𝄞"); // outside the BMP too
    testhost::setString("GetPushKey", "push-1");
    testhost::setString("GooglePlay_getUserIndex", nullptr);

    EXPECT_EQ(Native::GetClientType(), 13);
    EXPECT_EQ(Native::requestGooglePlayMPcreate(), 1);
    EXPECT_EQ(Native::requestGooglePlayMPisInvitation(), 0);
    EXPECT_EQ(Native::sendGooglePlayMPmsg("m"), 7);
    // JNI's modified UTF-8 writes the last character as a surrogate pair in six bytes, while this
    // literal holds the four bytes of standard UTF-8. Returning the JNI bytes unchanged would fail
    // here.
    EXPECT_EQ(Native::getGuestKey(), "게스트-𝄞");
    EXPECT_EQ(Native::getPushKey(), "push-1");
    EXPECT_EQ(Native::getGooglePlayUserId(), ""); // null is no text
}

TEST_F(NativeTest, WebviewIsClosedOnlyWhileItIsOpen)
{
    // Nothing has been opened yet, so both ways of closing must stay silent.
    Native::closeWebview();
    Native::closeWebviewWithoutAnimation();
    EXPECT_EQ(testhost::takeCalls(), Calls{});

    Native::openWebview("http://page");
    EXPECT_TRUE(Native::m_bIsOpenedWebview);
    Native::closeWebview();
    // The first close already cleared the flag, so this one adds no second CloseWebView to the
    // list below.
    Native::closeWebview();
    EXPECT_EQ(testhost::takeCalls(), (Calls{"OpenWebView|http://page", "CloseWebView"}));
    EXPECT_FALSE(Native::m_bIsOpenedWebview);

    Native::shareWith("text");
    // After the host itself reports the view closed, a further close must not reach it.
    testhost::fire("OnWebviewClosed");
    Native::closeWebviewWithoutAnimation();
    EXPECT_EQ(testhost::takeCalls(), Calls{"ShareWith|text"});

    Native::openWebview("http://page");
    Native::closeWebviewWithoutAnimation();
    EXPECT_EQ(testhost::takeCalls(), (Calls{"OpenWebView|http://page", "CloseWebViewWithoutAnimation"}));

    // The browser closes an open web view first.
    Native::openWebview("http://page");
    // Three calls are expected in this order: the open, the close that openWebbrowser makes on its
    // own, then the browser.
    Native::openWebbrowser("http://out");
    EXPECT_EQ(testhost::takeCalls(),
              (Calls{"OpenWebView|http://page", "CloseWebView", "OpenWebBrowser|http://out"}));
    EXPECT_FALSE(Native::m_bIsOpenedWebview);

    // A room message leaves the flag as it is.
    Native::openWebview("http://page");
    Native::sendGooglePlayMPmsg("{}");
    EXPECT_TRUE(Native::m_bIsOpenedWebview);
}

TEST_F(NativeTest, InterstitialIsShownOnlyWhileOneIsLoaded)
{
    Native::showAdsFull();
    EXPECT_EQ(testhost::takeCalls(), Calls{});

    // The host may report ads from a thread of its own. The flag is read right after this call, so
    // the callback has to be finished when fire returns.
    testhost::fire("onAdsLoaded", 0, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    EXPECT_TRUE(Native::m_bIsLoadedAds);
    // Skipped because an ad is already loaded, which is why the list below holds two shows and no
    // load.
    Native::loadAdsFull();
    Native::showAdsFull();
    Native::showAdsFull();
    EXPECT_EQ(testhost::takeCalls(), (Calls{"ShowAdsFull", "ShowAdsFull"}));
    EXPECT_TRUE(Native::m_bIsLoadedAds); // only the host's callbacks change the flag

    testhost::fire("onAdsClosed", 0, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    EXPECT_FALSE(Native::m_bIsLoadedAds);
    // With the flag cleared the roles swap: showing is skipped and loading goes through to the
    // host.
    Native::showAdsFull();
    Native::loadAdsFull();
    EXPECT_EQ(testhost::takeCalls(), Calls{"LoadAdsFull"});
}

TEST_F(NativeTest, ExitMethodDependsOnTheClientTarget)
{
    // The exit method varies from call to call for target 10. A fixed seed for the drand48 family
    // keeps the mix the same in each run.
    srand48(1);
    testhost::setInt("GetClientTarget", 10);
    int plain = 0;
    int withAds = 0;
    for (int i = 0; i < 200; ++i) {
        Native::ExitGame();
        for (const std::string& call : testhost::takeCalls()) {
            // A matching comparison adds 1 and any other adds 0. The GetClientTarget lookups count
            // in neither total, so a sum of 200 shows that the 200 exits made one exit call each
            // on average, with none dropped overall.
            plain += call == "ExitGame";
            withAds += call == "ExitGameWithAds";
        }
    }
    EXPECT_EQ(plain + withAds, 200);
    EXPECT_GT(plain, 0);
    EXPECT_GT(withAds, 0);
    EXPECT_TRUE(logged("Native // Exit Game (ExitGame)"));
    EXPECT_TRUE(logged("Native // Exit Game (ExitGameWithAds)"));

    // For these targets the choice is fixed. Fifty repeats make it very unlikely that a leftover
    // random choice would pass unnoticed.
    for (int target : {0, 1, 20, 99}) {
        testhost::setInt("GetClientTarget", target);
        for (int i = 0; i < 50; ++i) {
            Native::ExitGame();
            // The target is asked for again at each exit, so a changed answer takes effect at
            // once.
            EXPECT_EQ(testhost::takeCalls(), (Calls{"GetClientTarget", "ExitGameWithAds"})) << target;
        }
    }
}

TEST_F(NativeTest, PurchaseFailureReachesTheRegisteredCallable)
{
    std::vector<std::pair<int, std::string>> seen;
    // Overwritten by each callback, so the check at the end sees the thread of the second one,
    // which was fired from another thread.
    std::thread::id caller;
    fbResponseHandler::getInstance()->setPurchaseFailure([&](int code, const char* message) {
        seen.emplace_back(code, message);
        caller = std::this_thread::get_id();
    });
    testhost::fire("sendChargeResultFailure", 799);
    testhost::fire("sendChargeResultFailure", 798, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    // The host sends just a code for a failure, and the text "Error" is filled in on the native
    // side.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{799, "Error"}, {798, "Error"}}));
    EXPECT_NE(caller, std::this_thread::get_id()); // called on the host's thread, synchronously
}

TEST_F(NativeTest, PurchaseSuccessPassesCopiesOfTheReceipt)
{
    std::vector<std::string> seen;
    fbResponseHandler::getInstance()->setPurchaseSuccess(
        [&](int code, const char* data, const char* signature) {
            // Storing std::string copies keeps the receipt readable after the callback returns,
            // whatever happens to the pointers passed in.
            seen = {std::to_string(code), data, signature};
        });
    testhost::fire("sendChargeResultSuccess", 100, 0, 0, R"({"orderId":"가-1"})", "c2lnbmF0dXJl");
    EXPECT_EQ(seen, (std::vector<std::string>{"100", R"({"orderId":"가-1"})", "c2lnbmF0dXJl"}));
    // Null strings from the host must arrive as empty text, because a callable that builds a
    // std::string from a null pointer has undefined behaviour.
    testhost::fire("sendChargeResultSuccess", 101, 0, 0, nullptr, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"101", "", ""}));
}

TEST_F(NativeTest, PurchaseCallbackWithNothingRegisteredDoesNothing)
{
    // Both callables are empty at this point, which depends on TearDown clearing what earlier
    // tests registered.
    testhost::fire("sendChargeResultSuccess", 100, 0, 0, "data", "signature");
    testhost::fire("sendChargeResultFailure", 799, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    // False tells the caller that no callable was there to take the failure.
    EXPECT_FALSE(fbResponseHandler::getInstance()->purchaseFailed(1, "x"));
    EXPECT_EQ(testhost::takeCalls(), Calls{});
}

TEST_F(NativeTest, RecordFlagCallbacksSetTheRecordsFlags)
{
    UserData* record = UserData::getInstance();
    // Each flag starts at the opposite of what its first callback should set, so a callback that
    // does nothing cannot pass.
    record->m_bUnityAdsRewarded = false;
    record->m_bMojiseChecked = false;
    record->m_bMojiseActive = true;

    testhost::fire("onUnityAdsReward", 0, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    EXPECT_TRUE(record->m_bUnityAdsRewarded);

    // Code 0 marks the check as done but not active. The 5 sent further down is nonzero and turns
    // the active flag on.
    testhost::fire("onMojiseCheckEnded", 0);
    EXPECT_TRUE(record->m_bMojiseChecked);
    EXPECT_FALSE(record->m_bMojiseActive);
    testhost::fire("onMojiseCheckEnded", 5, 0, 0, nullptr, nullptr, /*onOtherThread=*/true);
    EXPECT_TRUE(record->m_bMojiseActive);
}

TEST_F(NativeTest, LoggingCallbacksWriteTheirLines)
{
    testhost::fire("initJNIBridge");
    // The negative middle value shows that the numbers are logged as signed.
    testhost::fire("sendGoogleRankingResult", 1, -2, 3);
    EXPECT_TRUE(logged("initJNIBridge"));
    EXPECT_TRUE(logged("sendGoogleRankingResult 1, -2, 3"));
}

TEST_F(NativeTest, EveryOtherCallbackIsLinkedAndHasNoEffect)
{
    // These callbacks are reachable from the host but act on nothing. Give one of them an effect
    // and it must leave this list and get its own test.
    const char* const callbacks[] = {
        "sendGoogleSigninSuccess",   "sendGoogleSigninFailure", "OnDataFeeAgreementOk",
        "onTapjoyInitSuccess",       "onTapjoyInitFailure",     "onTapjoyAdWallSuccess",
        "onTapjoyAdWallFailure",     "onTapjoyAdWallClosed",    "onTapjoyCurrencyEarned",
        "onGooglePlayMultiUserInfo", "onGooglePlayMultiRoom",   "onGooglePlayMultiReceive"};
    for (const char* callback : callbacks)
        testhost::fire(callback, 100, 2, 0, "sender", "{}");
    EXPECT_FALSE(Native::m_bIsLoadedAds);
    EXPECT_FALSE(Native::m_bIsOpenedWebview);
    EXPECT_EQ(testhost::takeCalls(), Calls{});
    // Even a log line counts as an effect here.
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

} // namespace
