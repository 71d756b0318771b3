/*
 * Runs the Native wrappers with no host object present and pins down that each one falls back to a
 * fixed value or returns quietly, without leaving a Java exception pending.
 */
#include <string>

#include "ModuleTest.h"
#include "Native.h"

namespace {

using NativeWithoutHostTest = ModuleTest;

TEST_F(NativeWithoutHostTest, EveryWrapperGivesItsDefault)
{
    ASSERT_FALSE(testhost::present());
    EXPECT_EQ(Native::GetClientType(), 0);
    EXPECT_EQ(Native::requestGooglePlayMPisInvitation(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPcheckInvitation(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPcreate(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPinbox(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPquick(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPstop(), -1);
    EXPECT_EQ(Native::requestGooglePlayMPclose(), -1);
    // The message wrapper falls back to 1, whereas the other multiplayer requests fall back to -1.
    EXPECT_EQ(Native::sendGooglePlayMPmsg("{}"), 1);
    EXPECT_EQ(Native::getGuestKey(), "");
    EXPECT_EQ(Native::getPushKey(), "");
    EXPECT_EQ(Native::getGooglePlayUserId(), "");
    EXPECT_FALSE(testhost::env()->ExceptionCheck());
}

TEST_F(NativeWithoutHostTest, FailedCallsChangeNoFlag)
{
    Native::shareWith("text");
    Native::openWebview("http://page");
    // The flag follows a successful host call, so a failed open must leave it false.
    EXPECT_FALSE(Native::m_bIsOpenedWebview);

    // Set by hand so that showAdsFull gets past its check for a loaded ad and really tries the
    // missing host.
    Native::m_bIsLoadedAds = true;
    Native::showAdsFull();
    Native::loadAdsFull();
    EXPECT_TRUE(Native::m_bIsLoadedAds);

    // The void wrappers return quietly.
    Native::Vibrate(10);
    Native::VibratePattern("0,10");
    Native::ExitGame();
    Native::PurchaseItem(3000);
    Native::saveScoreGooglePlay(1, 2);
    EXPECT_FALSE(testhost::env()->ExceptionCheck());
    // GetClientType gives 0 here, and for that target ExitGame takes the ExitGameWithAds route.
    // The line is logged although the call itself cannot succeed.
    EXPECT_TRUE(logged("Native // Exit Game (ExitGameWithAds)"));
}

} // namespace
