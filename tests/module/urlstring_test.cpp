#include <set>
#include <string>

#include <gtest/gtest.h>

#include "urlstring.h"

using namespace std::string_literals;

namespace {

struct Encoded
{
    const char* name;
    std::string plain;
    std::string encoded;
};

class UrlEncodeTest : public ::testing::TestWithParam<Encoded>
{
};

TEST_P(UrlEncodeTest, EncodesEveryByteOutsideTheKeptSet)
{
    EXPECT_EQ(urlstring::urlEncode(GetParam().plain), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlEncodeTest,
    ::testing::Values(Encoded{"SpaceAndDot", "a b.c", "a%20b%2ec"}, Encoded{"KeptSet", "A-Z_0~", "A-Z_0~"},
                      Encoded{"Hangul", "한", "%ed%95%9c"}, Encoded{"Signs", "+*/", "%2b%2a%2f"},
                      Encoded{"ZeroAndFF", "\x00\xff"s, "%00%ff"}, Encoded{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

struct Decoded
{
    const char* name;
    std::string encoded;
    std::string plain;
};

class UrlDecodeTest : public ::testing::TestWithParam<Decoded>
{
};

TEST_P(UrlDecodeTest, DecodesEscapesAndKeepsTheRest)
{
    EXPECT_EQ(urlstring::urlDecode(GetParam().encoded), GetParam().plain);
    std::string out;
    EXPECT_TRUE(urlstring::tryUrlDecode(GetParam().encoded, out));
    EXPECT_EQ(out, GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlDecodeTest,
                         ::testing::Values(Decoded{"Json", "%7B%22result%22%3A100%7D", "{\"result\":100}"},
                                           Decoded{"PlusKept", "a+b", "a+b"},
                                           Decoded{"BothCases", "%ed%95%9C", "한"},
                                           Decoded{"PercentAtTheEnd", "100%", "100\0"s}, // one 0 byte
                                           Decoded{"OneDigitAtTheEnd", "a%4", "a\x04"},
                                           // reading stops at "g", which is skipped
                                           Decoded{"StopsAtANonDigit", "%4g!", "\x04!"},
                                           Decoded{"DotAndSpace", "x%2ey%20z", "x.y z"},
                                           Decoded{"Empty", "", ""}),
                         [](const auto& info) { return info.param.name; });

TEST(UrlDecodeFailure, MalformedEscapeIsTheStreamDecodeFailure)
{
    for (const std::string bad : {"%zz", "ok%zz", "%g1", "%%41"}) {
        SCOPED_TRACE(bad);
        try {
            urlstring::urlDecode(bad);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "stream decode failure");
        }
        std::string out = "untouched";
        EXPECT_FALSE(urlstring::tryUrlDecode(bad, out));
        EXPECT_EQ(out, "untouched");
    }
}

TEST(UrlRoundTrip, EveryByteSurvivesEncodeThenDecode)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(urlstring::urlDecode(urlstring::urlEncode(all)), all);
}

TEST(HexDigits, CharToHexIsLowerCaseAndPadded)
{
    EXPECT_EQ(urlstring::charToHex(0x0a), "%0a");
    EXPECT_EQ(urlstring::charToHex(0xEA), "%ea");
    EXPECT_EQ(urlstring::hexToChar(""), 0);
    EXPECT_EQ(static_cast<unsigned char>(urlstring::hexToChar("fF")), 0xFF);
}

struct Comma
{
    const char* name;
    std::string before;
    const char* digits;
    std::string after;
};

class AddCommaCTest : public ::testing::TestWithParam<Comma>
{
};

TEST_P(AddCommaCTest, InsertsSeparatorsAndReversesTheWholeOutput)
{
    std::string out = GetParam().before;
    AddCommaC(GetParam().digits, out);
    EXPECT_EQ(out, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Table, AddCommaCTest,
                         ::testing::Values(Comma{"SevenDigits", "", "1234567", "1,234,567"},
                                           Comma{"ThreeDigits", "", "123", "123"},
                                           Comma{"FourDigits", "", "1234", "1,234"},
                                           Comma{"Empty", "", "", ""},
                                           Comma{"PriceOfFourDigits", " G", "1234", "1,234G "},
                                           Comma{"PriceOfTwoDigits", " G", "12", "12G "}),
                         [](const auto& info) { return info.param.name; });

TEST(AddCommaValue, FormatsTheDecimalValue)
{
    const std::pair<int, const char*> table[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {2000000000, "2,000,000,000"}};
    for (const auto& [value, text] : table) {
        std::string out;
        AddComma(value, out);
        EXPECT_EQ(out, text) << value;
    }
}

TEST(RandomIntBounds, StaysWithinBothBoundsAndReachesThem)
{
    RandomInit();
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        int value = RandomInt(0, 100);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 100);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 101u); // both ends included
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandomInt(5, 3), 5);
        EXPECT_EQ(RandomInt(7, 7), 7);
        int negative = RandomInt(-3, -1);
        EXPECT_TRUE(negative >= -3 && negative <= -1) << negative;
    }
}

TEST(RandomIntBounds, FollowsTheSeededGenerator)
{
    srand48(1234);
    const long raw = lrand48();
    srand48(1234);
    EXPECT_EQ(RandomInt(10, 1000000), 10 + raw % 999991);
}

} // namespace

TEST(ReplaceInvalidUtf8, EachBrokenSequenceBecomesOneReplacementCharacter)
{
    const std::string kReplacement = "\xEF\xBF\xBD";
    const struct
    {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Korean stays", "강화", "강화"},
        {"four-byte character stays", "\xF0\x9F\x94\xA8", "\xF0\x9F\x94\xA8"},
        {"syllable cut off at the end", "Ar\xED\x95", "Ar" + kReplacement},
        {"syllable cut off before a quote", "\xED\x95\"", kReplacement + "\""},
        {"two stray bytes", "\xff\xfe", kReplacement + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"surrogate half", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"zero bytes stay", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceInvalidUtf8(c.text), c.expected) << c.name;
}
