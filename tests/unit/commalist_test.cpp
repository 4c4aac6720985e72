// Comma lists: splitting, quotes, blanks as separators, the trailing comma,
// double-byte characters of code page 936, and the integer-item rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qkRN/CommaList.h"
#include "qkRN/TextToInt.h"

namespace {

using Items = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  Items items;
};

class CommaListTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommaListTest, Splits) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(qk::SplitCommaList(c.text, qk::fake::IsLeadByte936), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CommaListTest,
    ::testing::Values(
        SplitCase{"Plain", "a,b,c", {"a", "b", "c"}},
        SplitCase{"EmptyInTheMiddle", "a,,b", {"a", "", "b"}},
        SplitCase{"TrailingComma", "a,", {"a", ""}},
        SplitCase{"TrailingCommaAfterEmpty", "a,b,", {"a", "b", ""}},
        SplitCase{"TrailingCommaAndBlank", "a, ", {"a"}},
        SplitCase{"LeadingComma", ",a", {"", "a"}},
        SplitCase{"CommasOnly", ",,", {"", "", ""}},
        SplitCase{"Empty", "", {}},
        SplitCase{"BlanksOnly", "  \t\r\n ", {}},
        SplitCase{"BlankSeparates", "a b", {"a", "b"}},
        SplitCase{"BlanksAroundComma", "  a  ,  b  ", {"a", "b"}},
        SplitCase{"ControlCharsAreBlanks", "\x01" "a\x1f" "b", {"a", "b"}},
        SplitCase{"DelIsNoBlank", "a\x7f" "b", {"a\x7f" "b"}},
        SplitCase{"QuotedComma", "\"x,y\",z", {"x,y", "z"}},
        SplitCase{"QuotedBlanks", "\" 12\",\"a b\"", {" 12", "a b"}},
        SplitCase{"DoubledQuote", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        SplitCase{"EmptyQuoted", "\"\"", {""}},
        SplitCase{"EmptyQuotedThenItem", "\"\",a", {"", "a"}},
        SplitCase{"UnclosedQuoteTakesTheRest", "\"ab, c", {"ab, c"}},
        SplitCase{"UnclosedQuoteReducesPairs", "\"ab\"\"", {"ab\""}},
        SplitCase{"TextAfterClosingQuoteStartsAnItem", "\"ab\"cd", {"ab", "cd"}},
        SplitCase{"QuoteInsidePlainItemStays", "a\"b,c", {"a\"b", "c"}},
        SplitCase{"UpToTheFirstNul", std::string("a,b\0c,d", 7), {"a", "b"}},
        SplitCase{"NulFirst", std::string("\0a", 2), {}},
        SplitCase{"Duplicates", "x,x,x", {"x", "x", "x"}},
        // GBK: 中文 (d6d0 cec4), 测试 (b2e2 cad4).
        SplitCase{"GbkItems", "中文,测试", {"中文", "测试"}},
        SplitCase{"GbkQuotedWithComma", "\"中,文\" 测试", {"中,文", "测试"}},
        SplitCase{"GbkMixed", "张三,\"李 四\",王五,", {"张三", "李 四", "王五", ""}},
        // A lead byte's partner is never a comma, a quote or a blank.
        SplitCase{"LeadByteSwallowsComma", "\x81,x,y", {"\x81,x", "y"}},
        SplitCase{"LeadByteSwallowsBlank", "\x81 x y", {"\x81 x", "y"}},
        SplitCase{"LeadByteSwallowsQuote", "\"\x81\"\",z", {"\x81\"", "z"}},
        SplitCase{"LeadByteSwallowsClosingQuote", "\"a\x81\"b\",c", {"a\x81\"b", "c"}},
        SplitCase{"LoneLeadByteAtTheEnd", "ab\x81", {"ab\x81"}},
        SplitCase{"LoneLeadByteAlone", "\x81", {"\x81"}},
        SplitCase{"LoneLeadByteQuoted", "\"ab\x81", {"ab\x81"}},
        SplitCase{"LoneLeadByteBeforeNul", std::string("a,\x81\0z", 5), {"a", "\x81"}},
        SplitCase{"TrailByteIsNoLead", "\x80,x", {"\x80", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that ends in a lone lead byte ends there: these buffers are exactly
// as long as the text, with no NUL after it, so reading one byte past shows
// under the address sanitizer.
TEST(CommaList, LoneLeadByteEndsTheTextWithoutReadingPast) {
  const std::vector<std::pair<std::string, Items>> cases = {
      {"ab\x81", {"ab\x81"}},
      {"\x81", {"\x81"}},
      {"\"q\x81", {"q\x81"}},
      {"a,\xd6", {"a", "\xd6"}},
      {"\xd6\xd0\xce", {"\xd6\xd0\xce"}},
      {"a,", {"a", ""}},
      {"\"", {""}},
      {"\"\"\"", {"\""}},
  };
  for (const auto& [text, items] : cases) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    EXPECT_EQ(qk::SplitCommaList(std::string_view(exact.get(), text.size()), qk::fake::IsLeadByte936),
              items)
        << text;
  }
}

TEST(CommaList, WithoutALeadByteTestEveryByteIsOneCharacter) {
  EXPECT_EQ(qk::SplitCommaList("\x81,x", nullptr), (Items{"\x81", "x"}));
}

TEST(CommaList, TheCodePageComesFromThePlatform) {
  qk::fake::FakeScope scope;
  EXPECT_EQ(qk::SplitCommaList("\x81,x"), (Items{"\x81,x"}));
  EXPECT_GT(scope.fake().CountOf(qk::platform::Call::IsLeadByte), 0);
  scope.fake().leadByte = [](unsigned char) { return false; };
  EXPECT_EQ(qk::SplitCommaList("\x81,x"), (Items{"\x81", "x"}));
}

// Integer items go through the text-to-number rule: a quoted " 12" is 12, a
// plain item with a blank would have been split, anything else gives 0.
TEST(CommaList, IntegerItems) {
  Items items = qk::SplitCommaList("abc,\" 12\",$1F,,-5,\"12 \",0x7fffffff,2147483648,\"\"",
                                   qk::fake::IsLeadByte936);
  std::vector<int32_t> values;
  for (const std::string& item : items) values.push_back(qk::TextToInt32Or0(item));
  EXPECT_EQ(values, (std::vector<int32_t>{0, 12, 31, 0, -5, 0, 2147483647, 0, 0}));
}

}  // namespace
