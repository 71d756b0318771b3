// The settings popup: the switches and what they store, the coupon box with
// its length rules, the coupon reply and the id line.

#include <string>

#include "MessageDialog.h"
#include "SettingView.h"
#include "SideScreenTest.h"
#include "SoundManager.h"
#include "urlstring.h"

#include "engine/platform/AudioEngine.h"
#include "engine/platform/RecordingAudioBackend.h"

using namespace engine;

namespace {

constexpr const char* kCouponPath = "/ancrx_service/use_coupon.php";
constexpr const char* kPushPath = "/ancrx_service/sendpushkey2.php";

// Opens the settings popup with sounds recorded instead of played and scripted replies for the
// coupon and push requests. A test calls openSettings() first, since the helpers work on the popup
// it stored last.
class SettingsTest : public SideScreenTest
{
protected:
    void SetUp() override
    {
        SideScreenTest::SetUp();
        auto backend = std::make_unique<RecordingAudioBackend>();
        // Taken before the move: AudioEngine owns the backend from then on, and this pointer just
        // reads its calls.
        sounds = backend.get();
        AudioEngine::getInstance()->setBackend(std::move(backend));
        rapidjson::Document allOn;
        // An empty Sound object turns each sound setting on, which also undoes what an earlier
        // test in the same process left in the shared manager.
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
    }

    SettingView* openSettings()
    {
        SettingView* view = SettingView::create();
        view->initWithLayer(nullptr);
        settings = open(view, 104);
        return settings;
    }

    MessageDialog* messageBox() const
    {
        return dynamic_cast<MessageDialog*>(settings->getChildByTag(SettingView::kMessageBoxTag));
    }

    // Flips the switch of `tag` as a tap would.
    void flip(int tag)
    {
        auto* toggle = dynamic_cast<MenuItemToggle*>(findButton(settings, tag));
        ASSERT_NE(toggle, nullptr) << tag;
        toggle->activate();
    }

    // Enters `code`, presses the coupon button and, when asked, says yes.
    void useCoupon(const std::string& code, const FixtureServer::Reply& reply)
    {
        // Scripted before the yes, which is what sends the request. The code must have 12 to 20
        // bytes: a rejected one brings up a box as well, so the check for a box below cannot tell
        // the two apart.
        server.script(kCouponPath, reply);
        settings->getCouponBox()->setText(code);
        settings->ButtonCallback(findButton(settings, SettingView::kCouponTag));
        ASSERT_NE(messageBox(), nullptr);
        settings->OnCouponConfirmed(messageBox());
        EXPECT_TRUE(overlayShown());
    }

    RecordingAudioBackend* sounds = nullptr;
    SettingView* settings = nullptr;
};

// The limits are 12 and 20 bytes, both included: 11 is too short and 21 too long. Two cases
// separate bytes from characters: seven Korean characters are 21 bytes and so too long, not too
// short, and 19 letters plus one 3-byte character are 20 characters but 22 bytes.
TEST_F(SettingsTest, CouponCodesAreMeasuredInBytes)
{
    struct Case
    {
        std::string code;
        std::string message;
        bool asks;
    };
    const std::string korean7 = "쿠폰번호쿠폰번"; // 21 bytes in 7 characters
    const Case cases[] = {
        {"", "쿠폰번호를 입력해주세요.", false},
        {"ABCDEFGHIJK", "쿠폰번호가 너무 짧습니다.", false},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL \n 쿠폰을 사용하시겠습니까?", true},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST \n 쿠폰을 사용하시겠습니까?", true},
        {korean7, "쿠폰번호가 너무 깁니다.", false},
        {"ABCDEFGHIJKLMNOPQRS" + std::string("한"), "쿠폰번호가 너무 깁니다.", false},
    };
    openSettings();
    for (const Case& c : cases) {
        settings->getCouponBox()->setText(c.code);
        settings->checkCoupon();
        MessageDialog* box = messageBox();
        ASSERT_NE(box, nullptr) << c.code;
        EXPECT_TRUE(showsText(box, c.message)) << c.code;
        // The question has OK and Cancel; the others only OK.
        EXPECT_EQ(findButton(box, MessageDialog::kCancelTag) != nullptr, c.asks) << c.code;
        // Takes the box down so that the next round finds its own. For the question this counts as
        // a no, so the request count stays 0.
        settings->OnMessageBoxClose(box);
    }
    EXPECT_EQ(server.requestCount(kCouponPath), 0u) << "nothing is sent without a yes";
}

// The result number picks the message and decides whether the code is cleared. A coupon that is
// used up or expired (100, 411, 420, 421) clears it; a wrong code or a failure (400, 410, 422,
// 999) keeps it for another try. The string "100" is not taken for the number and ends in the
// general failure message.
TEST_F(SettingsTest, TheCouponReplyDecidesTheMessageAndTheCode)
{
    struct Case
    {
        // Some rows expect Korean text with this off: in the table, only the wrong-code and
        // general failure messages appear in English.
        bool korean;
        FixtureServer::Reply reply;
        std::string message;
        bool cleared;
    };
    // The body may come URL-encoded, as here, or plain, as in the other rows. The six-letter event
    // name is shown in brackets; the three-letter one is left out.
    const std::string event = urlstring::urlEncode(R"({"result":100,"event":"Winter"})");
    const Case cases[] = {
        {false, {200, event}, "[Winter]\n쿠폰을 사용하였습니다.\n우편함을 확인해주세요.", true},
        {false,
         {200, R"({"result":100,"event":"Win"})"},
         "쿠폰을 사용하였습니다.\n우편함을 확인해주세요.",
         true},
        {false, {200, R"({"result":400})"}, "Wrong Coupon.no#\nPlease Check coupon.", false},
        {true, {200, R"({"result":410})"}, "잘못된 쿠폰번호 입니다.\n다시 확인해주세요.", false},
        {false,
         {200, R"({"result":411})"},
         "이미 사용한 이벤트용 쿠폰입니다.\n쿠폰을 사용할 수 없습니다.",
         true},
        {false, {200, R"({"result":420})"}, "이용기간이 지난 쿠폰입니다.", true},
        {false, {200, R"({"result":421})"}, "이미 사용된 쿠폰입니다.\n쿠폰번호를 확인해주세요.", true},
        {false,
         {200, R"({"result":422})"},
         "쿠폰 정보를 읽어오는데 실패했습니다.\n잠시 후에 다시 시도해주세요.",
         false},
        {false, {200, R"({"result":999})"}, "Failed to use coupon.\nplease retry.", false},
        {true, {200, R"({"result":"100"})"}, "쿠폰사용에 실패했습니다.\n다시 시도해주세요.", false},
    };
    for (const Case& c : cases) {
        setLanguage(c.korean);
        openSettings();
        // Without this, the wait and the body check below could be met by the request of the row
        // before.
        server.clearRequests();
        useCoupon("WINTER2026AB", c.reply);
        ASSERT_TRUE(answered(kCouponPath));
        EXPECT_EQ(lastBody(kCouponPath), "useridx=42&guestidx=guest-42&coupon=WINTER2026AB");
        EXPECT_FALSE(overlayShown());
        EXPECT_EQ(messageBox(), nullptr) << "the message comes half a second later";
        stepSeconds(0.5f);
        ASSERT_NE(messageBox(), nullptr) << c.reply.body;
        EXPECT_TRUE(showsText(messageBox(), c.message)) << c.reply.body;
        EXPECT_EQ(settings->getCouponBox()->getText().empty(), c.cleared) << c.reply.body;
    }
}

TEST_F(SettingsTest, AFailedCouponRequestShowsNothingAndKeepsTheCode)
{
    openSettings();
    // Two ways to fail: an HTTP error, and a good status whose body is no valid percent-encoding,
    // since zz are not hex digits.
    for (const FixtureServer::Reply& reply :
         {FixtureServer::Reply{500, ""}, FixtureServer::Reply{200, "%zz"}}) {
        server.clearRequests();
        useCoupon("코드코드코드", reply); // 18 bytes, encoded in the body
        ASSERT_TRUE(answered(kCouponPath));
        EXPECT_EQ(lastBody(kCouponPath),
                  "useridx=42&guestidx=guest-42&coupon=" + urlstring::urlEncode("코드코드코드"));
        // Longer than the half second after which a coupon message appears, so one that was merely
        // delayed would be caught.
        stepSeconds(0.7f);
        EXPECT_EQ(messageBox(), nullptr);
        EXPECT_FALSE(overlayShown());
        EXPECT_EQ(settings->getCouponBox()->getText(), "코드코드코드");
    }
}

TEST_F(SettingsTest, SoundSwitchesTakeEffectAndAreSaved)
{
    struct Case
    {
        int tag;
        const char* key;
        bool vibrates; // when switched on
    };
    const Case cases[] = {{SettingView::kMusicTag, "bgm", false},
                          {SettingView::kEffectsTag, "effect", false},
                          {SettingView::kVibrationTag, "vibrate", true}};
    // rfind at position 0 matches at the start alone, so this counts played effects whose file is
    // the button click.
    auto clicks = [&] {
        size_t n = 0;
        for (const std::string& call : sounds->calls())
            n += call.rfind("playEffect ", 0) == 0 &&
                 call.find("Sound/Effects/button_click.wav") != std::string::npos;
        return n;
    };
    openSettings();
    for (const Case& c : cases) {
        testhost::takeCalls();
        sounds->clear();
        flip(c.tag); // on → off
        // The effects switch goes off silently because the new setting already holds when the
        // click would play; the other two still click.
        EXPECT_EQ(clicks(), c.tag == SettingView::kEffectsTag ? 0u : 1u) << c.key << ": the switch clicks";
        EXPECT_NE(readWritable("setting.dat").find(std::string("\"") + c.key + "\":false"), std::string::npos)
            << readWritable("setting.dat");
        EXPECT_EQ(countOf(testhost::takeCalls(), "Vibrate|300"), 0u) << c.key << " switched off";
        flip(c.tag); // off → on
        EXPECT_NE(readWritable("setting.dat").find(std::string("\"") + c.key + "\":true"), std::string::npos);
        EXPECT_EQ(countOf(testhost::takeCalls(), "Vibrate|300"), c.vibrates ? 1u : 0u) << c.key;
    }
}

TEST_F(SettingsTest, ThePushSwitchTellsTheServerAndIsSaved)
{
    testhost::setString("GetPushKey", "push:key/1");
    // Set before the popup opens, which is when the switch takes its position; the flip then turns
    // it off and sends enabled=0.
    user->m_bPushEnable = true;
    openSettings();
    server.script(kPushPath, {500, ""});
    flip(SettingView::kPushTag);
    // Checked before the answer is in: the setting does not wait for the server.
    EXPECT_FALSE(user->m_bPushEnable);
    EXPECT_TRUE(overlayShown());
    ASSERT_TRUE(answered(kPushPath));
    EXPECT_EQ(lastBody(kPushPath), "useridx=42&guestidx=guest-42&pushkey=push%3akey%2f1&enabled=0");
    EXPECT_FALSE(overlayShown()) << "a failed request still takes the overlay down";
    EXPECT_FALSE(user->m_bPushEnable) << "and the setting stays";
    ASSERT_FALSE(readWritable("userinfo.json").empty()) << "the record was saved";
}

TEST_F(SettingsTest, TheIdLineAndTheVersion)
{
    struct Case
    {
        const char* userId;
        const char* line;
    };
    // A user id of EMPTY counts as having none, so the line falls back to the guest id.
    for (const Case& c : {Case{"EMPTY", "GuestID: guest-42"}, Case{"g-play-7", "UserID: g-play-7"}}) {
        user->m_strUserId = c.userId;
        openSettings();
        EXPECT_TRUE(showsText(settings, c.line)) << c.userId;
        EXPECT_TRUE(showsText(settings, "Ver 1.0.1"));
        EXPECT_TRUE(showsText(settings, GameSettings::getInstance().supportAddress));
    }
}

TEST_F(SettingsTest, TheSwitchesStartFromTheStoredSettings)
{
    SoundManager::sharedManager()->SetVibration(false);
    user->m_bPushEnable = false;
    openSettings();
    // Index 0 is on and 1 is off. Music is still on from SetUp; the other two were switched off
    // before the popup opened.
    auto indexOf = [&](int tag) {
        return dynamic_cast<MenuItemToggle*>(findButton(settings, tag))->getSelectedIndex();
    };
    EXPECT_EQ(indexOf(SettingView::kMusicTag), 0u);
    EXPECT_EQ(indexOf(SettingView::kVibrationTag), 1u);
    EXPECT_EQ(indexOf(SettingView::kPushTag), 1u);
    settings->keyBackClicked();
    EXPECT_EQ(owner->closes, 1);
}

} // namespace
