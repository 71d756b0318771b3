// Pictures of the side screens, drawn headless with the generated placeholder
// art and written as PNG files for people to look at.

#include <functional>
#include <string>

#include "PostView.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "SettingView.h"
#include "SideScreenTest.h"

#include "engine/core/GLView.h"

using namespace engine;

namespace {

class SideScreensPicture : public SideScreenTest
{
protected:
    // A skip returns from SetUp and the test body does not run, so machines that cannot draw
    // report a skip and no failure. The extra atlases are loaded only once drawing works.
    void SetUp() override
    {
        SideScreenTest::SetUp();
        if (std::string why = startDrawing({"Images/roulette.plist", "Images/ranking.plist"}); !why.empty())
            GTEST_SKIP() << why;
        for (const char* atlas : {"Images/hero_manage1.plist", "Images/hero_manage3.plist"})
            SpriteFrameCache::getInstance().addSpriteFramesWithFile(atlas);
    }

    // Draws what is on stage after `settle` and checks that the point `drawn`
    // is not the empty backdrop of the corner.
    void picture(const char* file, Vec2 drawn)
    {
        stepFrame();
        std::vector<uint8_t> frame = readFrame();
        // The corner pixel (3, 3) stands for the backdrop. Each caller picks a point that its
        // screen must cover.
        EXPECT_NE(pixel(frame, static_cast<int>(drawn.x), static_cast<int>(drawn.y)), pixel(frame, 3, 3))
            << file;
        writeScreenshot(frame, file);
    }
};

TEST_F(SideScreensPicture, Roulette)
{
    user->m_nRouletteTicket = 7;
    open(RouletteView::create(), 1013);
    // A third of the width is 426.67, which picture() cuts to column 426.
    picture("roulette.png", {1280.0f / 3, 360});
}

TEST_F(SideScreensPicture, Mailbox)
{
    setLanguage(true);
    // The messages vary on purpose: the first and third have only the msgkr text, the second has
    // both texts, and the third carries no item.
    server.script("/ancrx_service/post_list.php",
                  {200,
                   R"({"PostList":[{"sender":"GM","msgkr":"겨울 이벤트 선물입니다","id":1,"item_type":1,)"
                   R"("item_count":50000},{"sender":"Coupon","msg":"Winter coupon","msgkr":"쿠폰 보상",)"
                   R"("id":2,"item_type":2,"item_count":3},{"sender":"GM","msgkr":"안내","id":3}]})"});
    PostView* mailbox = PostView::create();
    mailbox->initWithLayer(nullptr);
    open(mailbox, 1014);
    ASSERT_TRUE(answered("/ancrx_service/post_list.php"));
    // The answer has to be in before drawing, or the list would have no messages to show. The
    // point lies 180 above the middle, at height 540.
    picture("mailbox-screen.png", {640, 360 + 180});
}

TEST_F(SideScreensPicture, Rankings)
{
    server.script("/ancrx_service/rankingn.php",
                  {200,
                   R"({"result":100,"ranking":{"myrank_power":2,"myscore_power":880,"power":[)"
                   R"({"rank":1,"name":"Alda","score":1200},{"rank":2,"name":"Ravenmoor","score":880}]}})"});
    RankingView* ranking = RankingView::create();
    ranking->initWithLayer(nullptr);
    open(ranking, 104);
    ASSERT_TRUE(answered("/ancrx_service/rankingn.php"));
    // Taken after the ranking answer, at height 541.
    picture("rankings-screen.png", {640, 360 + 181});
}

TEST_F(SideScreensPicture, Settings)
{
    user->m_strUserId = "EMPTY";
    SettingView* settings = SettingView::create();
    settings->initWithLayer(nullptr);
    open(settings, 104);
    // No request is scripted here; the point is at height 353, just below the middle.
    picture("settings.png", {640, 360 - 7});
}

} // namespace
