// Texts taken by characters in code page 936: paths split only at a
// backslash or colon that is a character of its own (乗 and 俓 end in the
// byte 0x5C), and texts cut only between characters, in the splitter and
// cutter themselves and in the exports that use them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Base64/Base64.h"
#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"
#include "uGlobal/AnsiText.h"
#include "uRecordLog/uRecordLog.h"

using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::SentMessage;
using qk::platform::RegRoot;

namespace {

// GBK bytes, spelled out: 乗 and 俓 end in 0x5C; 中's trail byte 0xD0 is
// also a lead byte's value.
const std::string kJo = "\x81\x5c";    // 乗
const std::string kJing = "\x82\x5c";  // 俓
const std::string kZhong = "\xd6\xd0"; // 中
const std::string kWen = "\xce\xc4";   // 文

std::string N(size_t n, char c) { return std::string(n, c); }
std::string Rep(const std::string& s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// ---- the path splitter

struct PathCase {
  const char* name;
  std::string path;
  std::string directory;  // in code page 936
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"Plain", "D:\\Cafe\\qkRN.dll", "D:\\Cafe\\"},
    {"TrailBackslashInTheFileName", "C:\\" + kJo + "\\" + kJo + ".exe", "C:\\" + kJo + "\\"},
    {"TrailBackslashInFolderAndFile", "C:\\" + kJing + "\\" + kJo + "\\" + kJing + kJo + ".dll",
     "C:\\" + kJing + "\\" + kJo + "\\"},
    {"TrailBackslashInTheFolderOnly", "C:\\" + kJo + "\\caller.exe", "C:\\" + kJo + "\\"},
    {"FileNameEndsInTheCharacter", "C:\\a\\" + kJo, "C:\\a\\"},
    {"TrailBackslashThenText", "C:\\a" + kJo + "b.exe", "C:\\"},
    {"NoSeparatorButATrailByte", kJo + ".exe", ""},
    {"TrailingBackslashAfterTheCharacter", "C:\\" + kJo + "\\", "C:\\" + kJo + "\\"},
    {"ChineseWithoutTrailBackslash", kZhong + kWen + "\\" + kWen + ".exe", kZhong + kWen + "\\"},
    {"DriveColon", "D:qkRN.dll", "D:"},
    {"NetworkPath", "\\\\srv\\share\\" + kJo + "\\x.exe", "\\\\srv\\share\\" + kJo + "\\"},
    {"LoneLeadByteAtTheEnd", "C:\\ab\\\x81", "C:\\ab\\"},
    {"LeadByteBeforeABackslashAtTheEnd", "C:\\ab" + kJo, "C:\\"},
    {"Empty", "", ""},
};

class PathSplitTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathSplitTest, DirectoryEndsAtTheLastSeparatorCharacter) {
  const PathCase& c = GetParam();
  EXPECT_EQ(c.path.substr(0, qk::FileNameStart(c.path, qk::fake::IsLeadByte936)), c.directory);
  FakeScope scope;  // code page 936 through the platform
  EXPECT_EQ(qk::DirectoryOf(c.path), c.directory);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathSplitTest, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathSplit, TheCodePageComesFromThePlatform) {
  const std::string path = "C:\\" + kJo + "\\" + kJo + ".exe";
  FakeScope scope;
  scope.fake().leadByte = [](unsigned char) { return false; };  // a single-byte code page
  EXPECT_EQ(qk::DirectoryOf(path), "C:\\" + kJo + "\\\x81\\");
  EXPECT_EQ(path.substr(0, qk::FileNameStart(path, nullptr)), "C:\\" + kJo + "\\\x81\\");
}

TEST(PathSplit, AsciiPathsAskTheSystemNothing) {
  FakeScope scope;
  EXPECT_EQ(qk::DirectoryOf("C:\\RealName\\caller.exe"), "C:\\RealName\\");
  EXPECT_EQ(scope.fake().CountOf(qk::platform::Call::IsLeadByte), 0);
}

// ---- the cutter

struct CutCase {
  const char* name;
  std::string text;
  size_t limit;
  size_t kept;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const CutCase kCuts[] = {
    {"ShortTextWhole", "abc", 5, 3},
    {"SingleByteCutExactly", "abcdef", 3, 3},
    {"FitsExactly", "ab" + kZhong, 4, 4},
    {"WholeCharacterBeforeTheCut", "a" + kZhong + "b", 3, 3},
    {"LeadByteAtTheCutGoes", "ab" + kZhong, 3, 2},
    {"SecondCharacterSplit", kZhong + kZhong, 3, 2},
    {"TrailInTheLeadRangeStays", kZhong + "xyz", 2, 2},
    {"TrailBackslashCharacters", "x" + Rep(kJo, 2), 4, 3},
    {"TrailBackslashWhole", "x" + Rep(kJo, 2), 5, 5},
    {"LoneLeadByteThatFitsStays", "ab\x81", 5, 3},
    {"ByteEightyIsNoLead", "ab\x80x", 3, 3},
    {"LimitZero", kZhong, 0, 0},
    {"LimitOneOnACharacter", kZhong, 1, 0},
    {"HundredSplit", N(99, 'a') + kZhong, 100, 99},
    {"HundredWhole", N(98, 'a') + kZhong + "z", 100, 100},
    {"ThirtyOneOfCharacters", Rep(kJo, 16),
     31, 30},
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, NeverEndsInALeadByteWhoseTrailIsCutOff) {
  const CutCase& c = GetParam();
  EXPECT_EQ(qk::CutLength(c.text, c.limit, qk::fake::IsLeadByte936), c.kept);
  FakeScope scope;
  EXPECT_EQ(qk::CutLength(c.text, c.limit), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutTest, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cut, WithoutALeadByteTestEveryByteIsOneCharacter) {
  EXPECT_EQ(qk::CutLength("ab" + kZhong, 3, nullptr), 3u);
}

// ---- the exports: the log file beside the library, mem.dat beside the
// executable, for paths whose names end in a trail byte 0x5C

TEST(PathExports, TheLogGoesIntoTheLibrarysFolder) {
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  fake.modulePath = "D:\\" + kJo + "\\" + kJo + ".dll";
  qk::LibraryStart();
  ASSERT_EQ(fake.logPathsAsked.size(), 1u);
  EXPECT_EQ(fake.logPathsAsked[0], "D:\\" + kJo + "\\qkpluglog\\qkrn.log");
  ASSERT_FALSE(fake.lines.empty());
  EXPECT_EQ(fake.lines[0], "[2468]开始<" + fake.modulePath + "> Ver:加载...");
  qk::DetachHandler(0);
}

struct MemberPathCase {
  const char* name;
  std::string exe;
  std::string memDat;
};
void PrintTo(const MemberPathCase& c, std::ostream* os) { *os << c.name; }

class MemberPathTest : public ::testing::TestWithParam<MemberPathCase> {};

TEST_P(MemberPathTest, TheMemberFileIsFoundBesideTheExecutable) {
  const MemberPathCase& c = GetParam();
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  fake.exePath = c.exe;
  qk::LibraryStart();
  qk::SetRegistered();
  fake.AddWindow("TfrmHelperCon", [](const SentMessage&) { return qk::fake::Reply{true, 0, 0}; });
  fake.SetFile(c.memDat, qk::ScrambleWithSeed("m1,m2", "", 0x5A));
  char buffer[16] = {};
  int32_t length = -1;
  EXPECT_EQ(GetMember(buffer, sizeof buffer, &length), QKRN_MEMBER_COPIED);
  EXPECT_EQ(std::string(buffer, 5), "m1,m2");
  EXPECT_FALSE(fake.GetFile(c.memDat).has_value()) << "consumed";
  qk::DetachHandler(0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MemberPathTest,
    ::testing::Values(
        MemberPathCase{"TrailBackslashInTheExeName", "C:\\" + kJo + "\\" + kJo + ".exe",
                       "C:\\" + kJo + "\\mem.dat"},
        MemberPathCase{"TrailBackslashInTheFolder", "C:\\" + kJing + "\\caller.exe",
                       "C:\\" + kJing + "\\mem.dat"},
        MemberPathCase{"Chinese", "C:\\" + kZhong + kWen + "\\" + kZhong + ".exe",
                       "C:\\" + kZhong + kWen + "\\mem.dat"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the exports: cuts at a character boundary

constexpr const char* kMailbox = "Software\\Brivane\\qkrnEx";

std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s;
}

// A helper window that leaves `reply` under prefix + the token it finds at
// tokenAt in the record, and answers `answer` (0: the reply's length).
class CutExportTest : public ::testing::Test {
 protected:
  CutExportTest() {
    qk::LibraryStart();
    qk::SetRegistered();
  }
  ~CutExportTest() override { qk::DetachHandler(0); }
  void Helper(size_t tokenAt, const char* prefix, const std::string& reply, uint32_t answer) {
    fake.AddWindow("TfrmHelperCon", [=](const SentMessage& m) {
      std::string token(m.bytes.c_str() + tokenAt);
      fake.SetText(RegRoot::LocalMachine, kMailbox, prefix + token, qk::Base64Encode(reply));
      return qk::fake::Reply{true, answer, 0};
    });
  }
  FakeScope scope;
  FakePlatform& fake = scope.fake();
};

// One reply item into one place of the activation record: the bytes from
// `at` on are `kept` and a NUL.
struct ActivationCut {
  const char* name;
  size_t item;  // reply item number
  std::string text;
  size_t at;
  std::string kept;
};
void PrintTo(const ActivationCut& c, std::ostream* os) { *os << c.name; }

class ActivationCutTest : public CutExportTest,
                          public ::testing::WithParamInterface<ActivationCut> {};

TEST_P(ActivationCutTest, FieldsAndSlotsEndBetweenCharacters) {
  const ActivationCut& c = GetParam();
  std::vector<std::string> items(c.item + 1, "0");
  items[c.item] = c.text;
  Helper(31, "GetActInfo", Join(items), 7);
  std::vector<unsigned char> rec(QKRN_ACTIVATION_SIZE + 1, 0);
  rec.back() = 0xbd;
  EXPECT_EQ(GetActivation(reinterpret_cast<QkrnActivationRecord*>(rec.data())), 7);
  std::string got(reinterpret_cast<const char*>(rec.data()) + c.at, c.kept.size() + 1);
  EXPECT_EQ(got, c.kept + std::string(1, '\0'));
  EXPECT_EQ(rec.back(), 0xbd);
}

INSTANTIATE_TEST_SUITE_P(
    Items, ActivationCutTest,
    ::testing::Values(
        // Item 1 fills sCardID (31 bytes at 31); item 2 (19 bytes at 62) is "0".
        ActivationCut{"FieldSplitCharacterGoes", 1, N(30, 'a') + kZhong, 31, N(30, 'a')},
        ActivationCut{"FieldWholeCharacterFills", 1, N(29, 'a') + kZhong + "b", 31,
                      N(29, 'a') + kZhong},
        ActivationCut{"FieldTrailBackslashCharacters", 1, Rep(kJo, 16),
                      31, Rep(kJo, 15)},
        ActivationCut{"FieldSingleByteCutAsBefore", 1, N(40, 'a'), 31, N(31, 'a')},
        // Item 9 fills the 256 bytes at 186.
        ActivationCut{"WideFieldSplitCharacterGoes", 9, N(255, 'n') + kWen, 186, N(255, 'n')},
        // Item 16 fills slot 0 (100 characters and a NUL at 786).
        ActivationCut{"SlotSplitCharacterGoes", 16, N(99, 's') + kZhong, 786, N(99, 's')},
        ActivationCut{"SlotWholeCharacterStays", 16, N(98, 's') + kZhong + "t", 786,
                      N(98, 's') + kZhong},
        ActivationCut{"SlotSingleByteCutAsBefore", 25, N(150, 's'), 1695, N(100, 's')}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller's cbIDCard, written back by the reduction: a full field whose
// last byte is a lead byte loses that byte; whole characters stay.
struct CbIDCardCut {
  const char* name;
  std::string field;  // the caller's 31 bytes at 0 (shorter: NUL after)
  std::string kept;
};
void PrintTo(const CbIDCardCut& c, std::ostream* os) { *os << c.name; }

class CbIDCardCutTest : public CutExportTest, public ::testing::WithParamInterface<CbIDCardCut> {};

TEST_P(CbIDCardCutTest, TheReductionEndsBetweenCharacters) {
  const CbIDCardCut& c = GetParam();
  std::vector<unsigned char> rec(QKRN_ACTIVATION_SIZE + 1, 'z');
  rec.back() = 0xbd;
  std::memset(rec.data(), 0, 31);
  std::memcpy(rec.data(), c.field.data(), c.field.size());
  rec[31] = 0xd0;  // the caller's sCardID: a trail byte for a lead byte at 30
  fake.AddWindow("TfrmHelperCon", [](const SentMessage&) { return qk::fake::Reply{true, 1, 0}; });
  EXPECT_EQ(GetActivation(reinterpret_cast<QkrnActivationRecord*>(rec.data())), 1);
  std::vector<unsigned char> want(QKRN_ACTIVATION_SIZE + 1, 0);
  want.back() = 0xbd;
  std::memcpy(want.data(), c.kept.data(), c.kept.size());
  EXPECT_EQ(rec, want);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CbIDCardCutTest,
    ::testing::Values(CbIDCardCut{"FullSingleByte", N(31, 'c'), N(31, 'c')},
                      CbIDCardCut{"FullLastByteALead", N(30, 'c') + "\xd6", N(30, 'c')},
                      CbIDCardCut{"FullWholeCharacters", "c" + Rep(kJo, 15),
                                  "c" + Rep(kJo, 15)},
                      CbIDCardCut{"FullTrailBackslashLastLead",
                                  Rep(kJo, 15) + "\x81",
                                  Rep(kJo, 15)},
                      CbIDCardCut{"ShortEndingInALoneLeadStays", "abc\xd6", "abc\xd6"}),
    [](const auto& info) { return std::string(info.param.name); });

// GetDATAttr: each slot takes at most 100 characters and a NUL.
TEST_F(CutExportTest, AttributeItemsEndBetweenCharacters) {
  const std::vector<std::string> items = {
      N(99, 'a') + kZhong,            // split: 99 bytes
      N(98, 'b') + kZhong + "x",      // whole: 100 bytes
      N(120, 'c'),                    // single-byte: 100 bytes
      "z" + Rep(kJo, 50),  // the character at 99 and 100 is split
  };
  const std::string reply = Join(items);
  Helper(0, "GetDATAttrRst", reply, static_cast<uint32_t>(reply.size()));
  std::vector<unsigned char> buf(QKRN_ATTR_SIZE + 1, 0x77);
  buf.back() = 0xbd;
  EXPECT_EQ(GetDATAttr(reinterpret_cast<QkrnAttrBuffer*>(buf.data())),
            static_cast<int32_t>(reply.size()));
  auto slot = [&](size_t i, size_t n) {
    return std::string(reinterpret_cast<const char*>(buf.data()) + i * QKRN_ATTR_SLOT_SIZE, n);
  };
  EXPECT_EQ(slot(0, 100), N(99, 'a') + std::string(1, '\0'));
  EXPECT_EQ(slot(1, 101), N(98, 'b') + kZhong + std::string(1, '\0'));
  EXPECT_EQ(slot(2, 101), N(100, 'c') + std::string(1, '\0'));
  EXPECT_EQ(slot(3, 100), "z" + Rep(kJo, 49) + std::string(1, '\0'));
  EXPECT_EQ(buf.back(), 0xbd);
}

}  // namespace
