// The rules of `qkCaller check-host` that need no window: handle texts, the
// items of the activation and attribute replies measured against the
// library's own record layouts, and the GBK test that tells a member file
// unscrambled with the wrong key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRules.h"
#include "qkRN/Scramble.h"

namespace {

using qkcall::GbkFlaw;

// ---- handle texts

struct HandleCase {
  // It ends the generated test's name through the lambda of the instantiation, so it must be
  // unique in the table and made of letters, digits or underscores, as googletest requires.
  const char* name;
  std::string text;
  bool decimal;
  // Independent of the decimal flag: "65568" passes both tests, "1003A" only this one, "100000000"
  // only the decimal one and "-1" neither.
  bool bareHex;
  // Read only when bareHex is true; rows that fail carry 0 here, and the test then expects the
  // output variable to be untouched.
  uint32_t hex;
};

class HandleTextTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(HandleTextTest, ReadsAsTheHostWroteIt) {
  const HandleCase& c = GetParam();
  EXPECT_EQ(qkcall::IsDecimalText(c.text), c.decimal);
  // A pattern that no row expects as a result: if it is still there after a failed read,
  // ReadBareHex left its output alone, while a stray write of 0 would show.
  uint32_t v = 0xbdbdbdbd;
  EXPECT_EQ(qkcall::ReadBareHex(c.text, &v), c.bareHex);
  EXPECT_EQ(v, c.bareHex ? c.hex : 0xbdbdbdbdu);
}

// The limit is on significant digits, not on length: "000FFFFFFFF" has eleven characters but reads
// as 0xFFFFFFFF, while "100000000" has nine significant digits, needs 33 bits and is refused. A
// prefix, a sign or a blank makes a text fail both readings.
INSTANTIATE_TEST_SUITE_P(
    Texts, HandleTextTest,
    ::testing::Values(HandleCase{"Decimal", "65568", true, true, 0x65568},
                      HandleCase{"LeadingZeros", "0065568", true, true, 0x65568},
                      HandleCase{"HexLetters", "1003A", false, true, 0x1003A},
                      HandleCase{"SmallHexLetters", "1003a", false, true, 0x1003A},
                      HandleCase{"EightDigits", "FFFFFFFF", false, true, 0xFFFFFFFFu},
                      HandleCase{"NineSignificant", "100000000", true, false, 0},
                      HandleCase{"ZerosBeforeEight", "000FFFFFFFF", false, true, 0xFFFFFFFFu},
                      HandleCase{"Prefixed", "0x1003A", false, false, 0},
                      HandleCase{"Dollar", "$1003A", false, false, 0},
                      HandleCase{"Signed", "-1", false, false, 0},
                      HandleCase{"Blank", " 42", false, false, 0},
                      HandleCase{"Empty", "", false, false, 0}),
    [](const ::testing::TestParamInfo<HandleCase>& i) { return std::string(i.param.name); });

// ---- the verdict on a published handle

using qkcall::HandleFinding;

// Passed to JudgeHandle as the class a good handle must have. Rows that reuse it as className
// match, so only their other fields decide the finding.
constexpr const char* kHelperClass = "TfrmHelperCon";

// One published text together with what a look at the windows would have found. The facts are
// given by hand, so no real window is needed, and a row must keep them consistent: where exists is
// false, className is empty and topLevel is false.
struct JudgeCase {
  const char* name;
  std::string text;
  uint32_t value;        // what the library's text-to-handle rule reads
  bool exists;           // ... names a live window
  std::string className;
  bool topLevel;
  uint32_t byClass;      // the class search's window
  HandleFinding finding;
  // True in just the rows where the text, read as bare hex, equals a nonzero byClass. "20040" with
  // byClass 0x20040 is such a row; "131130" is not, as 0x131130 differs from 131130.
  bool writtenInHex;
  uint32_t hex;
};

class JudgeHandleTest : public ::testing::TestWithParam<JudgeCase> {};

// The table also fixes which finding wins. "-1" and "4294967295" both carry the value 0xFFFFFFFF,
// yet the first is NotDecimal and the second NamesAll, so the text is judged ahead of the value.
// Likewise "32" names no window but gives NoWindowValue, not NoWindow.
TEST_P(JudgeHandleTest, NamesWhatTheLibraryMakesOfIt) {
  const JudgeCase& c = GetParam();
  qkcall::PublishedHandle h;
  h.text = c.text;
  h.value = c.value;
  h.exists = c.exists;
  h.className = c.className;
  h.topLevel = c.topLevel;
  h.byClass = c.byClass;
  const qkcall::HandleVerdict v = qkcall::JudgeHandle(h, kHelperClass);
  // Compared as integers so that a mismatch prints as plain numbers.
  EXPECT_EQ(static_cast<int>(v.finding), static_cast<int>(c.finding));
  EXPECT_EQ(v.writtenInHex, c.writtenInHex);
  // The hex reading is reported only along with writtenInHex. "2003A" with byClass 0x30036 is
  // readable hex, but the verdict must still hold 0.
  EXPECT_EQ(v.hex, c.writtenInHex ? c.hex : 0u);
}

// The helper window is 0x2003A or 0x20040 (131130, 131136): the host that
// writes "%X" publishes "2003A" (a letter: the library reads 0) or "20040"
// (decimal digits only: the library reads 20040, which names no window, or
// another program's window, or a child window). Each of these is a host
// that wrote its handle in hex.
INSTANTIATE_TEST_SUITE_P(
    Values, JudgeHandleTest,
    ::testing::Values(
        JudgeCase{"Decimal", "131130", 131130, true, kHelperClass, true, 131130, HandleFinding::Good, false, 0},
        JudgeCase{"HexWithALetter", "2003A", 0, false, "", false, 0x2003A, HandleFinding::NotDecimal, true,
                  0x2003A},
        JudgeCase{"HexDigitsNamingNoWindow", "20040", 20040, false, "", false, 0x20040,
                  HandleFinding::NoWindow, true, 0x20040},
        JudgeCase{"HexDigitsNamingAnotherProgramsWindow", "20040", 20040, true, "Notepad", true, 0x20040,
                  HandleFinding::WrongClass, true, 0x20040},
        JudgeCase{"HexDigitsNamingAChildWindow", "20040", 20040, true, kHelperClass, false, 0x20040,
                  HandleFinding::Child, true, 0x20040},
        // Hex of a window that is not the class search's: no sign of hex.
        JudgeCase{"HexOfNoHelper", "2003A", 0, false, "", false, 0x30036, HandleFinding::NotDecimal, false, 0},
        JudgeCase{"NoHelperWindow", "2003A", 0, false, "", false, 0, HandleFinding::NotDecimal, false, 0},
        JudgeCase{"DecimalOfAGoneWindow", "131130", 131130, false, "", false, 0x20040, HandleFinding::NoWindow,
                  false, 0},
        JudgeCase{"DecimalOfAnotherClass", "131136", 131136, true, "TfrmHelperSvr", true, 131130,
                  HandleFinding::WrongClass, false, 0},
        JudgeCase{"Small", "32", 32, false, "", false, 0x20040, HandleFinding::NoWindowValue, false, 0},
        // "20" read as hex is 32: still not the helper window.
        JudgeCase{"SmallAsHex", "20", 20, false, "", false, 0x20040, HandleFinding::NoWindowValue, false, 0},
        JudgeCase{"Broadcast", "65535", 65535, false, "", false, 0x20040, HandleFinding::NamesAll, false, 0},
        JudgeCase{"BroadcastIsTheHexOfTheHelper", "65535", 65535, false, "", false, 0x65535,
                  HandleFinding::NamesAll, true, 0x65535},
        JudgeCase{"AllOnes", "4294967295", 4294967295u, false, "", false, 0x20040, HandleFinding::NamesAll,
                  false, 0},
        JudgeCase{"Signed", "-1", 0xFFFFFFFFu, false, "", false, 0x20040, HandleFinding::NotDecimal, false,
                  0}),
    [](const ::testing::TestParamInfo<JudgeCase>& i) { return std::string(i.param.name); });

// ---- characters in messages

struct CharCase {
  const char* name;
  // Unsigned, so that 0xB0 stays 176 and does not turn negative where plain char is signed.
  unsigned char c;
  const char* en;
  // The rows fill this from u8 literals, which are plain char arrays up to C++17. From C++20 on
  // they are char8_t and would no longer convert to this type.
  const char* zh;
};

class DescribeCharTest : public ::testing::TestWithParam<CharCase> {};

// The language is passed with each call, so these cases do not depend on the one currently set;
// the one-argument form, which follows the current language, has its own test below.
TEST_P(DescribeCharTest, ByNameInEitherLanguage) {
  const CharCase& c = GetParam();
  EXPECT_EQ(qkcall::DescribeChar(c.c, qkmsg::Lang::En), c.en);
  EXPECT_EQ(qkcall::DescribeChar(c.c, qkmsg::Lang::Zh), c.zh);
}

INSTANTIATE_TEST_SUITE_P(
    Chars, DescribeCharTest,
    ::testing::Values(CharCase{"LineFeed", '\n', "a line feed (0x0A)", u8"换行符（0x0A）"},
                      CharCase{"CarriageReturn", '\r', "a carriage return (0x0D)", u8"回车符（0x0D）"},
                      CharCase{"Tab", '\t', "a tab (0x09)", u8"制表符（0x09）"},
                      CharCase{"Blank", ' ', "a blank (0x20)", u8"空格（0x20）"},
                      CharCase{"Nul", 0, "a NUL byte (0x00)", u8"NUL 字节（0x00）"},
                      CharCase{"Printable", '-', "'-' (0x2D)", u8"'-'（0x2D）"},
                      // A brace is the character, not a placeholder.
                      CharCase{"Brace", '{', "'{' (0x7B)", u8"'{'（0x7B）"},
                      CharCase{"Delete", 0x7F, "byte 0x7F", u8"字节 0x7F"},
                      CharCase{"HighByte", 0xB0, "byte 0xB0", u8"字节 0xB0"}),
    [](const ::testing::TestParamInfo<CharCase>& i) { return std::string(i.param.name); });

TEST(HostRules, DescribesCharactersInTheLanguageInUse) {
  // The current language outlives this test, so it is saved here and put back on the last line.
  // The checks between are EXPECT, not ASSERT: an ASSERT that failed would return early and leave
  // later tests in the wrong language.
  const qkmsg::Lang before = qkmsg::CurrentLang();
  qkmsg::SetLang(qkmsg::Lang::Zh);
  EXPECT_EQ(qkcall::DescribeChar('\n'), u8"换行符（0x0A）");
  qkmsg::SetLang(qkmsg::Lang::En);
  EXPECT_EQ(qkcall::DescribeChar('\n'), "a line feed (0x0A)");
  qkmsg::SetLang(before);
}

// ---- the activation reply

std::vector<std::string> Items(size_t n, const std::string& fill = "1") {
  // The default "1" converts as an integer and is short enough for the text fields too, so a test
  // need only change the items it is about.
  return std::vector<std::string>(n, fill);
}

TEST(ActivationItems, SixteenShortItemsFitAndConvert) {
  qkcall::ActivationItems a = qkcall::CheckActivationItems(Items(16));
  EXPECT_EQ(a.count, 16u);
  // Items are numbered from 0. The integers list runs parallel to this one: its entry k is the
  // converted text of item integerItems[k].
  EXPECT_EQ(a.integerItems, (std::vector<size_t>{4, 5, 7, 13, 15}));
  EXPECT_EQ(a.integers, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_TRUE(a.badIntegers.empty());
  EXPECT_TRUE(a.cut.empty());
  EXPECT_EQ(a.ignored, 0u);
}

TEST(ActivationItems, FifteenItemsLeaveItemFifteenOut) {
  qkcall::ActivationItems a = qkcall::CheckActivationItems(Items(15));
  EXPECT_EQ(a.count, 15u);
  // Fifteen items are numbered 0 to 14, so of the five integer items only number 15 is missing.
  EXPECT_EQ(a.integerItems, (std::vector<size_t>{4, 5, 7, 13}));
}

TEST(ActivationItems, OneItemFillsNothing) {
  // The sole item has 400 characters, more than any room the cut cases below expect, and still
  // must not be reported as cut; the reply is counted but not measured.
  qkcall::ActivationItems a = qkcall::CheckActivationItems(Items(1, std::string(400, 'x')));
  EXPECT_EQ(a.count, 1u);
  EXPECT_TRUE(a.integerItems.empty());
  EXPECT_TRUE(a.cut.empty());
}

TEST(ActivationItems, IntegersByTheLibrarysRule) {
  std::vector<std::string> items = Items(16);
  items[4] = "abc";   // not a number: 0
  items[5] = " 12";   // leading blank skipped
  items[7] = "$1F";   // hexadecimal
  items[13] = "12 ";  // trailing blank fails
  items[15] = "-1";
  qkcall::ActivationItems a = qkcall::CheckActivationItems(items);
  // In the order of items 4, 5, 7, 13 and 15. "$1F" gives 1 * 16 + 15 = 31. A text that fails
  // keeps its place with a 0, so the list stays aligned with integerItems, and it is also recorded
  // in badIntegers with its number and original text.
  EXPECT_EQ(a.integers, (std::vector<int32_t>{0, 12, 31, 0, -1}));
  // ASSERT, since the lines below index the list and must not run when it is shorter.
  ASSERT_EQ(a.badIntegers.size(), 2u);
  EXPECT_EQ(a.badIntegers[0].item, 4u);
  EXPECT_EQ(a.badIntegers[0].text, "abc");
  EXPECT_EQ(a.badIntegers[1].item, 13u);
}

struct CutCase {
  const char* name;
  size_t item;
  size_t length;
  bool cut;
  // Characters the field can hold, checked only when cut is true; rows that fit carry 0.
  size_t room;
};

class CheckedActivationCutTest : public ::testing::TestWithParam<CutCase> {};

// The other items are all "1", so a single reported cut can only come from the item under test.
// Twenty-six items are needed for number 25, the last slot, to exist.
TEST_P(CheckedActivationCutTest, LongerThanTheFieldIsCut) {
  const CutCase& c = GetParam();
  std::vector<std::string> items = Items(26);
  items[c.item] = std::string(c.length, 'x');
  qkcall::ActivationItems a = qkcall::CheckActivationItems(items);
  if (!c.cut) {
    EXPECT_TRUE(a.cut.empty());
    return;
  }
  ASSERT_EQ(a.cut.size(), 1u);
  EXPECT_EQ(a.cut[0].item, c.item);
  EXPECT_EQ(a.cut[0].length, c.length);
  EXPECT_EQ(a.cut[0].room, c.room);
}

// A text exactly as long as the room fits: 31 characters pass in item 1, and 32 are cut with a
// room of 31. Item 4 is converted to a number and not stored as text, so its 400 characters are no
// cut.
INSTANTIATE_TEST_SUITE_P(
    Fields, CheckedActivationCutTest,
    ::testing::Values(CutCase{"CardIdFull", 1, 31, false, 0}, CutCase{"CardIdOver", 1, 32, true, 31},
                      CutCase{"Item2Over", 2, 20, true, 19}, CutCase{"Item9Full", 9, 256, false, 0},
                      CutCase{"Item9Over", 9, 300, true, 256}, CutCase{"Item14Over", 14, 12, true, 11},
                      CutCase{"IntegerItemLong", 4, 400, false, 0},
                      CutCase{"FirstSlotFull", 16, 100, false, 0},
                      CutCase{"FirstSlotOver", 16, 101, true, 100},
                      CutCase{"LastSlotOver", 25, 150, true, 100}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// The slots end at item 25, so 26 items use them all, and of 28 the items 26 and 27 are left over.
TEST(ActivationItems, ItemsAfterTheLastSlotAreIgnored) {
  EXPECT_EQ(qkcall::CheckActivationItems(Items(26)).ignored, 0u);
  EXPECT_EQ(qkcall::CheckActivationItems(Items(28)).ignored, 2u);
}

// The ten slots take items 0 to 9. Item 0 fills its slot exactly, item 3 is one character over,
// and items 10 and 11 are ignored.
TEST(AttrItems, TenSlotsOfOneHundred) {
  std::vector<std::string> items = Items(12);
  items[0] = std::string(100, 'a');
  items[3] = std::string(101, 'b');
  items[11] = std::string(500, 'c');  // ignored, so not cut
  qkcall::AttrItems a = qkcall::CheckAttrItems(items);
  EXPECT_EQ(a.count, 12u);
  ASSERT_EQ(a.cut.size(), 1u);
  EXPECT_EQ(a.cut[0].item, 3u);
  EXPECT_EQ(a.cut[0].length, 101u);
  EXPECT_EQ(a.cut[0].room, 100u);
  EXPECT_EQ(a.ignored, 2u);
}

// ---- GBK text

struct GbkCase {
  const char* name;
  // A std::string and not a char pointer, so that the "Nul" row can hold a zero byte; that row
  // passes its length of 4 explicitly.
  std::string bytes;
  GbkFlaw flaw;
  // Counted from 1, so "ab" followed by 0x03 gives 3; 0 goes with GbkFlaw::None.
  size_t position;
  // For a broken pair this is the lead byte, not the byte after it: 0xD5 before a comma reports
  // 0xD5 at the lead's position.
  unsigned char byte;
};

class GbkTextTest : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkTextTest, NamesTheFirstFlaw) {
  const GbkCase& c = GetParam();
  qkcall::GbkCheck g = qkcall::CheckGbkText(c.bytes);
  EXPECT_EQ(static_cast<int>(g.flaw), static_cast<int>(c.flaw));
  EXPECT_EQ(g.position, c.position);
  EXPECT_EQ(g.byte, c.byte);
}

// The rows sit on the edges of the pair ranges: leads 0x81 and 0xFE pass while 0x80 and 0xFF are
// NotGbk; trails 0x40 and 0xFE pass while 0x7F and 0xFF break the pair. Literals such as "\x03"
// "c" are split because a hex escape would otherwise swallow the following hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, GbkTextTest,
    ::testing::Values(
        GbkCase{"Empty", "", GbkFlaw::None, 0, 0},
        GbkCase{"Ascii", "8001,Zhang San,100", GbkFlaw::None, 0, 0},
        GbkCase{"LinesAndTabs", "a\tb\r\nc\n", GbkFlaw::None, 0, 0},
        GbkCase{"Chinese", "\xd5\xc5\xc8\xfd,\xc0\xee\xcb\xc4", GbkFlaw::None, 0, 0},
        GbkCase{"TrailAt40", "\x81\x40", GbkFlaw::None, 0, 0},
        GbkCase{"TrailAtFE", "\xfe\xfe", GbkFlaw::None, 0, 0},
        GbkCase{"ControlByte", "ab\x03" "c", GbkFlaw::Control, 3, 0x03},
        GbkCase{"Escape", "\x1b[0m", GbkFlaw::Control, 1, 0x1b},
        GbkCase{"Delete", "a\x7f", GbkFlaw::Control, 2, 0x7f},
        GbkCase{"Nul", std::string("ab\0c", 4), GbkFlaw::Control, 3, 0},
        GbkCase{"Byte80", "a\x80", GbkFlaw::NotGbk, 2, 0x80},
        GbkCase{"ByteFF", "\xff", GbkFlaw::NotGbk, 1, 0xff},
        GbkCase{"LeadAtTheEnd", "ab\xd5", GbkFlaw::BrokenPair, 3, 0xd5},
        GbkCase{"LeadBeforeComma", "\xd5,", GbkFlaw::BrokenPair, 1, 0xd5},
        GbkCase{"LeadBefore7F", "x\xd5\x7f", GbkFlaw::BrokenPair, 2, 0xd5},
        GbkCase{"LeadBeforeFF", "\xd5\xff", GbkFlaw::BrokenPair, 1, 0xd5},
        // A trail byte in the ASCII range is no comma or letter of its own.
        GbkCase{"TrailIsALetter", "\x81" "A\x03", GbkFlaw::Control, 3, 0x03}),
    [](const ::testing::TestParamInfo<GbkCase>& i) { return std::string(i.param.name); });

// A member text unscrambled with the library's key reads as GBK; one
// scrambled with another key does not, for every seed. (The member text and
// key of the stand-in host's fault in the check-host test under Wine.)
TEST(GbkText, AnotherKeyShowsForEverySeed) {
  std::string member;
  // Each round adds 17 bytes, 170 in all. A longer text gives a wrong key more places to produce a
  // byte that breaks the GBK rules.
  for (int i = 0; i < 10; ++i) member += "8001234,\xd5\xc5\xc8\xfd,100;";  // 张三
  // The counter is an int because a uint8_t wraps from 255 to 0 and would never end the loop.
  for (int seed = 0; seed < 256; ++seed) {
    const std::string good = qk::ScrambleWithSeed(member, "", static_cast<uint8_t>(seed));
    EXPECT_EQ(qkcall::CheckGbkText(qk::UnscrambleText(good, "")).flaw, GbkFlaw::None) << seed;
    // Only the key used for scrambling differs from the lines above; the unscrambling call is the
    // same.
    const std::string other = qk::ScrambleWithSeed(member, "Other-key", static_cast<uint8_t>(seed));
    // Any flaw will do, as its kind and position vary with the seed. The seed is printed so that a
    // failing one can be run alone.
    EXPECT_NE(qkcall::CheckGbkText(qk::UnscrambleText(other, "")).flaw, GbkFlaw::None) << seed;
  }
}

}  // namespace
