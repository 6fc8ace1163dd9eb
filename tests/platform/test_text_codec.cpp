// GBK conversion: the bytes the adapter's tools write, and refusals instead
// of silent replacement.
#include <gtest/gtest.h>

#include <string>

#include "TextCodec.h"

namespace {

struct Case {
    const char* name;
    std::string utf8;
    std::string gbk;
};

class GbkRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(GbkRoundTrip, EncodesAndDecodes)
{
    const Case& c = GetParam();
    std::string gbk, back;
    ASSERT_TRUE(Utf8ToGbk(c.utf8, gbk));
    EXPECT_EQ(gbk, c.gbk);
    ASSERT_TRUE(GbkToUtf8(gbk, back));
    EXPECT_EQ(back, c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GbkRoundTrip,
    ::testing::Values(Case{"Empty", "", ""},
                      Case{"Ascii", "Test", "Test"},
                      Case{"Send", "发送", "\xB7\xA2\xCB\xCD"},
                      Case{"Receive", "接收", "\xBD\xD3\xCA\xD5"},
                      Case{"Mixed", "ID 0x3C 发送", std::string("ID 0x3C \xB7\xA2\xCB\xCD")}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(TextCodec, RefusesWhatGbkCannotHold)
{
    std::string out = "old";
    EXPECT_FALSE(Utf8ToGbk("日本語 \xF0\x9F\x98\x80", out)); // an emoji has no GBK form
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Utf8ToGbk("\xC3", out)); // cut UTF-8 sequence
    EXPECT_FALSE(Utf8ToGbk("\xFF\xFE", out)); // not UTF-8 at all
}

TEST(TextCodec, RefusesBytesThatAreNotGbk)
{
    std::string out;
    EXPECT_FALSE(GbkToUtf8("\xB7", out)); // lead byte without its trail
    EXPECT_FALSE(GbkToUtf8("\xFF\xFF", out));
}

// Bytes that are not GBK become "?" one by one and the rest converts, in one
// conversion however long the text.
TEST(TextCodec, ReplacingWhatIsNotGbk)
{
    struct {
        std::string gbk;
        std::string utf8;
        bool whole;
    } cases[] = {
        {"\xB7\xA2\xCB\xCD", "发送", true},
        {"T\xFF" "e", "T?e", false},
        {"\xB7", "?", false},                 // lead byte cut off at the end
        {"\xB7\xA2\xFE", "发?", false},
        {"\xFF\xB7\xA2\xFF\xFF", "?发??", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        std::string out = "old";
        EXPECT_EQ(GbkToUtf8Replacing(c.gbk, out), c.whole) << c.gbk;
        EXPECT_EQ(out, c.utf8);
    }
    std::string gbk, out, expected;
    for (int i = 0; i < 300000; ++i) {
        gbk += "\xFF\xB7\xA2";
        expected += "?发";
    }
    EXPECT_FALSE(GbkToUtf8Replacing(gbk, out));
    EXPECT_EQ(out, expected);
}

TEST(TextCodec, LongTextGrowsTheBuffer)
{
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "发送";
    std::string gbk, back;
    ASSERT_TRUE(Utf8ToGbk(utf8, gbk));
    EXPECT_EQ(gbk.size(), 20000u);
    ASSERT_TRUE(GbkToUtf8(gbk, back));
    EXPECT_EQ(back, utf8);
}

} // namespace
