// The mailbox row's room is measured with the advances of the game's own font: this holds the table of
// the server to the font the game draws its labels with (the asset manifest names it), so that a change of
// font cannot leave the console's limits behind.
#include "MailboxRoom.h"

#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string gameFont()
{
    std::ifstream in(ANVIL_ASSET_MANIFEST);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document manifest;
    manifest.Parse(text.c_str());
    return manifest["font"]["sources"][0].GetString();
}

std::string utf8(std::uint32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    return out;
}

TEST(MailboxRoom, TheWidthsAreThoseOfTheGamesFontAndNeverLess)
{
    ASSERT_EQ(TTF_Init(), 0);
    struct Line
    {
        const char* what;
        int size;
        int (*width)(std::string_view);
    };
    for (const Line line :
         {Line{"message", 18, anvilserver::messageWidth}, Line{"sender", 20, anvilserver::senderWidth}}) {
        TTF_Font* font = TTF_OpenFont(gameFont().c_str(), line.size);
        ASSERT_NE(font, nullptr) << gameFont();
        for (std::uint32_t code = 0x20; code <= 0xffff; ++code) {
            if ((code >= 0xd800 && code <= 0xdfff) || !TTF_GlyphIsProvided(font, static_cast<Uint16>(code)))
                continue;
            int minX, maxX, minY, maxY, advance;
            TTF_GlyphMetrics(font, static_cast<Uint16>(code), &minX, &maxX, &minY, &maxY, &advance);
            const std::string letter = utf8(code);
            const int counted = line.width(letter + letter) - line.width(letter);
            if (code < 0x7f)
                ASSERT_EQ(counted, advance) << line.what << ": letter " << code;
            else
                ASSERT_GE(counted, advance) << line.what << ": letter " << std::hex << code;
            int width = 0, height = 0;
            TTF_SizeUTF8(font, letter.c_str(), &width, &height);
            ASSERT_LE(width, line.width(letter)) << line.what << ": letter " << std::hex << code;
        }
        // Whole texts as the label lays them out (kerning included) never come out wider than counted.
        for (const char* text : {"Sorry for the outage", "AVAVA WAWA To", "겨울 이벤트 선물입니다",
                                 "Operator", "[Winter] coupon reward", "Ünïcödé ½"}) {
            int width = 0, height = 0;
            TTF_SizeUTF8(font, text, &width, &height);
            EXPECT_LE(width, line.width(text)) << line.what << ": " << text;
        }
        TTF_CloseFont(font);
    }
    TTF_Quit();
}

// What the limits mean for the texts operators write.
TEST(MailboxRoom, TheRowHoldsAboutAShortSentence)
{
    using namespace anvilserver;
    EXPECT_LE(senderWidth("Support"), kSenderRoom);
    EXPECT_GT(senderWidth("Operator"), kSenderRoom);
    EXPECT_LE(messageWidth("Sorry for the outage, here is your gold"), kMessageRoom);
    std::string korean;
    for (int i = 0; i < 22; ++i)
        korean += "가";
    EXPECT_LE(messageWidth(korean), kMessageRoom);
    EXPECT_GT(messageWidth(korean + "가"), kMessageRoom);
}

} // namespace
