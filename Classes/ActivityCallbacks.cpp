// The native callbacks of com.quorvane.Anvilcrest.AnvilcrestActivity.
//
// The host calls them on any of its threads. Each one either stores one
// atomic flag, or (purchases) runs the coin shop's registered callable, which
// copies what it needs and hands the work to the engine thread, or (rooms)
// copies its arguments and hands them over itself.

#include <jni.h>

#include "HeroLayer.h"
#include "Native.h"
#include "RoomMessageQueue.h"
#include "UserData.h"
#include "fbResponseHandler.h"

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"
#include "engine/platform/jni/JniHelper.h"

namespace {
// Room statuses; any other value is a room that failed.
constexpr jint kRoomReady = 100;
constexpr jint kRoomLeft = 900;
} // namespace

#define ACTIVITY_CALLBACK(name) JNIEXPORT void JNICALL Java_com_quorvane_Anvilcrest_AnvilcrestActivity_##name

extern "C" {

ACTIVITY_CALLBACK(initJNIBridge)(JNIEnv*, jobject)
{
    engine::log("initJNIBridge");
}

ACTIVITY_CALLBACK(onAdsLoaded)(JNIEnv*, jobject)
{
    Native::m_bIsLoadedAds = true;
}

ACTIVITY_CALLBACK(onAdsClosed)(JNIEnv*, jobject)
{
    Native::m_bIsLoadedAds = false;
}

ACTIVITY_CALLBACK(OnWebviewClosed)(JNIEnv*, jobject)
{
    Native::m_bIsOpenedWebview = false;
}

ACTIVITY_CALLBACK(onUnityAdsReward)(JNIEnv*, jobject)
{
    UserData::getInstance()->m_bUnityAdsRewarded = true;
}

ACTIVITY_CALLBACK(onMojiseCheckEnded)(JNIEnv*, jobject, jint flag)
{
    UserData* record = UserData::getInstance();
    record->m_bMojiseActive = flag != 0;
    record->m_bMojiseChecked = true;
}

ACTIVITY_CALLBACK(sendChargeResultSuccess)
(JNIEnv*, jobject, jint code, jstring receiptData, jstring receiptSignature)
{
    // The copies live until the callable has returned.
    const std::string data = engine::JniHelper::jstring2string(receiptData);
    const std::string signature = engine::JniHelper::jstring2string(receiptSignature);
    fbResponseHandler::getInstance()->purchaseSucceeded(code, data.c_str(), signature.c_str());
}

ACTIVITY_CALLBACK(sendChargeResultFailure)(JNIEnv*, jobject, jint code)
{
    fbResponseHandler::getInstance()->purchaseFailed(code, "Error");
}

ACTIVITY_CALLBACK(sendGoogleRankingResult)(JNIEnv*, jobject, jint first, jint second, jint third)
{
    engine::log("sendGoogleRankingResult %d, %d, %d", first, second, third);
}

// Events the game takes no action on; they exist so that the host's calls resolve.
ACTIVITY_CALLBACK(sendGoogleSigninSuccess)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(sendGoogleSigninFailure)(JNIEnv*, jobject, jint)
{
}
ACTIVITY_CALLBACK(OnDataFeeAgreementOk)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyInitSuccess)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyInitFailure)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyAdWallSuccess)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyAdWallFailure)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyAdWallClosed)(JNIEnv*, jobject)
{
}
ACTIVITY_CALLBACK(onTapjoyCurrencyEarned)(JNIEnv*, jobject)
{
}

// Room events. The status is handed to the engine thread, where the main
// screen (when there is one) takes it; a message joins the room-message
// queue, which drops it while there is no main screen.
ACTIVITY_CALLBACK(onGooglePlayMultiUserInfo)(JNIEnv*, jobject, jint, jint)
{
}

ACTIVITY_CALLBACK(onGooglePlayMultiRoom)(JNIEnv*, jobject, jint status, jint count)
{
    engine::runOnEngineThread([status, count] {
        if (!g_pHeroLayer)
            return;
        if (status == kRoomReady)
            g_pHeroLayer->reserveOpenMultiplayMode(count);
        else if (status != kRoomLeft)
            g_pHeroLayer->openMultiplayFailed();
        else if (!g_pHeroLayer->isAnswerToRoomWaitLeave())
            g_pHeroLayer->reserveCloseMultiplayMode();
    });
}

ACTIVITY_CALLBACK(onGooglePlayMultiReceive)(JNIEnv*, jobject, jstring sender, jstring message)
{
    // The sender is not used.
    (void)sender;
    RoomMessageQueue::getInstance().push(engine::JniHelper::jstring2string(message));
}

} // extern "C"
