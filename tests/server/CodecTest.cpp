/*
 * Checks the codecs and the form parser by calling them directly, with no server or database, so
 * no test depends on another. Percent-encoding and scrambling are tested as round trips as well as
 * against fixed results. Form input is split by Form::parse first and checked field by field
 * afterwards, and either step may throw the Refusal that the tests look for.
 */
#include "Form.h"
#include "PercentCodec.h"
#include "ResultCodes.h"
#include "Scramble.h"

#include <gtest/gtest.h>

using namespace anvilserver;

TEST(PercentCodec, EncodesAsTheClientDecodes)
{
    // Escapes use lower-case hex, one per byte, so the three-byte UTF-8 character becomes three of
    // them. The zero byte needs its explicit length, since a plain literal would end there.
    const std::pair<std::string, std::string> cases[] = {
        {"a b.c", "a%20b%2ec"},
        {"A-Z_0~", "A-Z_0~"},
        {"\xed\x95\x9c", "%ed%95%9c"},
        {"{\"result\":100}", "%7b%22result%22%3a100%7d"},
        {"+*", "%2b%2a"},
        {std::string("\0", 1), "%00"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(percentEncode(plain), encoded);
        EXPECT_EQ(percentDecode(encoded), plain);
    }
}

TEST(PercentCodec, DecodingRejectsBrokenEscapes)
{
    for (const char* broken : {"%", "%4", "%zz", "ab%g1", "100%"})
        EXPECT_FALSE(percentDecode(broken).has_value()) << broken;
    EXPECT_EQ(percentDecode("%7B%7d"), "{}");
    EXPECT_EQ(percentDecode("a+b"), "a+b");
}

TEST(Scramble, BothRoutinesUndoThemselves)
{
    const std::string text = "U5_3A100B7C2E\xea";
    EXPECT_EQ(scrambleWithByte(scrambleWithByte(text, 167), 167), text);
    EXPECT_NE(scrambleWithByte(text, 167), text);
    const std::string key = "Kr8vQ2mZ7pLx4NbT";
    std::string once = scrambleWithKey16(text, key);
    EXPECT_EQ(once[0], static_cast<char>('U' ^ 'K'));
    EXPECT_EQ(once[1], static_cast<char>('5' ^ 'r'));
    EXPECT_EQ(scrambleWithKey16(once, key), text);
}

TEST(FormFields, AcceptsOnlyWellFormedValues)
{
    Form form = Form::parse("a=12&b=-3&c=x%20y&d=%ed%95%9c&e=+&f=0012");
    EXPECT_EQ(form.integer("a", 0, 100), 12);
    EXPECT_EQ(form.integer("b", -5, 5), -3);
    EXPECT_EQ(form.text("c", 10), "x y");
    EXPECT_EQ(form.text("d", 10), "\xed\x95\x9c");
    EXPECT_EQ(form.text("e", 10), "+");
    EXPECT_EQ(form.integer("f", 0, 100), 12);
    // Only a Refusal carrying kBadInput counts: another code or a normal return gives false, and
    // another kind of exception fails the test.
    auto refused = [](auto&& call) {
        try {
            call();
        } catch (const Refusal& r) {
            return r.code == kBadInput;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { form.integer("a", 0, 11); }));
    EXPECT_TRUE(refused([&] { form.integer("c", 0, 100); }));
    EXPECT_TRUE(refused([&] { form.integer("missing", 0, 100); }));
    EXPECT_TRUE(refused([&] { form.text("c", 2); }));
    EXPECT_TRUE(refused([] { Form::parse("a=1&a=2"); }));
    EXPECT_TRUE(refused([] { Form::parse("a=%zz"); }));
    EXPECT_TRUE(refused([] { Form::parse("a=%ff%fe").text("a", 10); })); // not UTF-8
    EXPECT_TRUE(refused([] { Form::parse("a=x%0ay").text("a", 10); }));  // control character
    EXPECT_TRUE(refused([] { Form::parse("a=%c0%af").text("a", 10); })); // overlong form
    // Twenty digits exceed INT64_MAX, so the number must be refused, not wrapped.
    EXPECT_TRUE(refused([] { Form::parse("n=99999999999999999999").integer("n", 0, INT64_MAX); }));
    EXPECT_TRUE(refused([] { Form::parse("n=+5").integer("n", 0, 10); }));
    EXPECT_TRUE(refused([] { Form::parse("n=5%20").integer("n", 0, 10); }));
}
