// qkCaller.exe as a person runs it: a child process whose output is read
// back. Bad arguments stop it before the library is even loaded; good ones
// reach the stand-in helper windows of this test with the bytes asked for,
// and what comes back is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"
#include "MemberFile.h"
#include "Replies.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the received block and cuts it to the record. A block shorter than size would be padded
// with zeros here and could pass for a record with a zero tail, so a test that cares about the
// length must check r.bytes.size() itself, as SendsTheRecordAsked does.
Bytes RecordOf(const qkhost::Received& r, size_t size) {
  Bytes b(r.bytes.begin(), r.bytes.end());
  b.resize(size);  // the data block is the record and one zero byte
  return b;
}

// Gives the tests a running host, a log and a way to start the tool. The host lives in the test
// process and the tool in a child, so what a call did is judged from the child's output and exit
// code and from what host_ took in.
class CallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    // Replies and mem.dat are cleared before the test as well as after it: a run that ended before
    // TearDown would otherwise leave them for this one to find.
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs the tool without a
    // host to receive its calls.
    ASSERT_TRUE(host_.started());
    // The mark has to come before the tool runs, since tests that expect no call at all check that
    // log_.Lines() is empty.
    log_.Mark();
  }
  void TearDown() override {
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
    e2e::ClearReplies();
  }
  // Runs the tool to its end. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value; after a failed start the test goes on with whatever result came back.
  e2e::ChildResult Caller(const std::string& args) {
    e2e::ChildResult r = e2e::RunChild("qkCaller.exe", args);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished) << args;
    return r;
  }

  e2e::Host host_;
  e2e::LogFile log_;
};

// ---- bad arguments: a message, a non-zero exit, and no call at all

struct BadArgs {
  const char* name;
  // One command line string, not a list: an argument that holds a space needs quotes around the
  // whole of it, as in "hex=0 1".
  std::string args;
  // 2 when the arguments are refused, 3 when they are accepted but the library named by --dll
  // cannot be loaded.
  DWORD exitCode;
  std::string message;  // part of what the tool says on stderr
};

// Builds values of an exact length. In hex= two digits make one byte, so Repeat('a', 64) stands
// for 32 bytes.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The length cases sit one byte past their limit: 32 for 31, 9 for 8, 101 for 100.
// CapacityTooLarge gives 2147483647, the largest int32_t, and gets the same message as a word, so
// fitting the type is not enough to be accepted.
const BadArgs kBadArgs[] = {
    {"NoExport", "", 2, "no export to call"},
    {"UnknownExport", "GetNothing", 2, "unknown export \"GetNothing\""},
    {"ExportNameCase", "getmember", 2, "export names are case-sensitive: GetMember"},
    {"UnknownOption", "--fast RegisterToQK", 2, "unknown option \"--fast\""},
    {"FieldBeforeExport", "scard=1 BrushCardInfoToQK", 2, "\"scard=1\" comes before any export"},
    {"UnknownField", "BrushCardInfoToQK card=1", 2, "BrushCardInfoToQK: unknown field \"card\"; it takes: scard=, hex=, file="},
    {"NoFieldsOnPassThrough", "GetOnline scard=1", 2, "GetOnline: unknown field \"scard\"; it takes: hex=, file="},
    {"OutputOnlyField", "GetActivation item2=x", 2, "GetActivation: unknown field \"item2\""},
    {"CardTooLong", "BrushCardInfoToQK scard=" + Repeat('1', 32), 2,
     "BrushCardInfoToQK: scard takes at most 31 bytes, the value given has 32"},
    {"NulTextTooLong", "SetPoliceCenterInfo IP=" + Repeat('1', 32), 2,
     "SetPoliceCenterInfo: IP takes at most 31 bytes, the value given has 32"},
    {"AreaCodeTooLong", "SetPoliceCenterInfo AreaCode=123456789", 2,
     "AreaCode takes at most 8 bytes, the value given has 9"},
    {"SlotTooLong", "GetDATAttr slot3=" + Repeat('a', 101), 2, "slot3 takes at most 100 bytes"},
    {"BadHexDigit", "GetOnline hex=0g", 2, "GetOnline: bad hex: 'g' at position 2 is no hex digit"},
    {"OddHex", "GetOnline hex=abc", 2, "GetOnline: bad hex: an odd number of hex digits"},
    {"HexSplitsAByte", "GetOnline \"hex=0 1\"", 2, "bad hex: a space splits a byte"},
    {"HexTooLong", "GetOnline hex=" + Repeat('a', 64), 2,
     "GetOnline: the record holds 31 bytes, hex= gives 32"},
    {"TwoBases", "GetOnline hex=00 file=x", 2, "GetOnline: give hex= or file= once"},
    {"MissingFile", "AddMember file=Z:\\no\\such\\record.bin", 2, "AddMember: cannot read the file"},
    {"BadFlag", "SetScanServerIP IsOpen=maybe", 2, "IsOpen wants on/off"},
    {"BadCapacity", "GetMember capacity=lots", 2, "GetMember: capacity wants a number"},
    {"CapacityTooLarge", "GetMember capacity=2147483647", 2, "GetMember: capacity wants a number"},
    {"RecordOnMember", "GetMember hex=00", 2, "GetMember has no record"},
    // A good first call does not run when a later one is bad.
    {"LaterCallBad", "RegisterToQK BrushCardInfoToQK scard=" + Repeat('9', 40), 2,
     "scard takes at most 31 bytes"},
    {"NoLibrary", "--dll Z:\\no\\such\\qkRN.dll RegisterToQK", 3, "qkCaller: cannot load Z:\\no\\such\\qkRN.dll"},
};

// WithParamInterface adds only GetParam(). TestWithParam would bring in a second ::testing::Test
// base next to the one from CallerTest.
class CallerArgsTest : public CallerTest, public ::testing::WithParamInterface<BadArgs> {};

// Runs each bad command line once. The message must be on stderr and stdout must stay empty, which
// in LaterCallBad also shows that the valid RegisterToQK in front printed no result.
TEST_P(CallerArgsTest, RefusesWithAMessageAndCallsNothing) {
  const BadArgs& c = GetParam();
  e2e::ChildResult r = Caller(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // The library was not even loaded: no banner, no line; no window was asked.
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_TRUE(host_->Take().empty());
}

// The row's name becomes part of the test name, so it must be unique within the table and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, CallerArgsTest, ::testing::ValuesIn(kBadArgs),
                         [](const ::testing::TestParamInfo<BadArgs>& i) { return i.param.name; });

// Both options succeed with their text on stdout. A row is ordinal, tab, name and code; the record
// size is added where there is one, and GetMember, which has no record, shows the code alone.
TEST_F(CallerTest, HelpAndListCallNothing) {
  e2e::ChildResult help = Caller("--help");
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_NE(help.out.find("usage: qkCaller"), std::string::npos);
  e2e::ChildResult list = Caller("--list");
  EXPECT_EQ(list.exitCode, 0u);
  // Every export is listed with its ordinal and helper code.
  for (const char* row : {"20\tRegisterToQK  (code 2539, 491 bytes)", "7\tGetMember  (code 2552)",
                          "14\tGetActivation  (code 2545, 1804 bytes)",
                          "1\tSetPoliceCenterInfo  (code 2571, 54 bytes)"})
    EXPECT_NE(list.out.find(row), std::string::npos) << row;
  EXPECT_TRUE(log_.Lines().empty());
}

// ---- one-way calls: the bytes that reach the window, the result shown

struct OneWay {
  const char* name;
  std::string args;  // after "RegisterToQK"
  uint32_t code;
  // Size of the record alone; the block that reaches the window is one byte longer.
  uint32_t size;
  // What the window returns. It need not be what the call returns: in SendStatus the window
  // answers 55 and AIOBrushCard still gives 1.
  uint32_t answer;
  std::string shown;  // the call's result line
  // Offsets count from the start of the record. Text that holds zero bytes needs the std::string
  // constructor with a length, or it would end at the first zero.
  std::vector<std::pair<size_t, std::string>> bytes;  // expected bytes at offsets; rest zero
};

// TopBitAnswer shows one 32-bit value both ways: 0xffffffff is -1 signed and 4294967295 unsigned.
// In FieldsOverHex, hex= first fills four bytes with ff and scard=ab then gives 61 62 00 00: a
// field clears the bytes behind its text, since a single terminating zero would leave the fourth
// byte at ff. FlagAsNumber keeps its 2 and is not reduced to 1.
const OneWay kOneWay[] = {
    {"CardNumber", "BrushCardInfoToQK scard=8001234", 2540, 167, 7,
     "BrushCardInfoToQK: result 7 (unsigned 7)", {{0, "8001234"}}},
    {"FullCardNumber", "ActivationCard scard=" + Repeat('5', 31), 2544, 167, 1,
     "ActivationCard: result 1 (unsigned 1)", {{0, Repeat('5', 31)}}},
    {"TopBitAnswer", "AppUpMachine scard=42", 2553, 214, 0xffffffffu,
     "AppUpMachine: result -1 (unsigned 4294967295)", {{0, "42"}}},
    {"SendStatus", "AIOBrushCard scard=7", 2569, 167, 55, "AIOBrushCard: result 1 (unsigned 1)",
     {{0, "7"}}},
    {"PoliceCentre", "SetPoliceCenterInfo IP=10.0.0.1 Port=8080 AreaCode=330100 IsOpen=on", 2571,
     54, 3, "SetPoliceCenterInfo: result 3 (unsigned 3)",
     {{0, "10.0.0.1"}, {32, "8080"}, {44, "330100"}, {53, "\x01"}}},
    {"FlagAsNumber", "SetScanServerIP ServerIP=192.168.1.9 IsOpen=2", 2555, 129, 0,
     "SetScanServerIP: result 0 (unsigned 0)", {{0, "192.168.1.9"}, {128, "\x02"}}},
    {"HexRecord", "GetOnline \"hex=01 02 ff\"", 2546, 31, 9, "GetOnline: result 9 (unsigned 9)",
     {{0, "\x01\x02\xff"}}},
    {"FieldsOverHex", "AppDownMachine hex=ffffffff scard=ab", 2554, 167, 0,
     "AppDownMachine: result 0 (unsigned 0)", {{0, std::string("ab\0\0", 4)}}},
};

class CallerOneWayTest : public CallerTest, public ::testing::WithParamInterface<OneWay> {};

// Registers and makes the call under test in one run of the tool, then compares the output and the
// whole record.
TEST_P(CallerOneWayTest, SendsTheRecordAsked) {
  const OneWay& c = GetParam();
  // Makes RegisterToQK answer 1, which the first expected output line relies on. The second value
  // of a Rule is the delay in milliseconds before the answer.
  host_->SetRule(2539, qkhost::Rule{1, 0});
  host_->SetRule(c.code, qkhost::Rule{c.answer, 0});
  e2e::ChildResult r = Caller("RegisterToQK " + c.args);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, "RegisterToQK: result 1 (unsigned 1)\n" + c.shown + "\n");
  std::vector<qkhost::Received> got = host_->Take();
  // Fatal, because the lines below index got[0] and got[1]. Take() is expected to give the
  // messages in the order they were sent.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 2539u);
  EXPECT_EQ(got[1].code, c.code);
  // Checked before RecordOf, which would hide a wrong length by cutting or padding.
  ASSERT_EQ(got[1].bytes.size(), c.size + 1);
  Bytes want(c.size, 0);
  // Lays the expected pieces over a zeroed record, so a stray non-zero byte anywhere else fails
  // the comparison. A piece must end within c.size, as nothing here stops memcpy from writing past
  // want; AreaCode, for one, covers 44 to 49 of 54.
  for (const auto& at : c.bytes) std::memcpy(want.data() + at.first, at.second.data(), at.second.size());
  EXPECT_EQ(RecordOf(got[1], c.size), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerOneWayTest, ::testing::ValuesIn(kOneWay),
                         [](const ::testing::TestParamInfo<OneWay>& i) { return i.param.name; });

// A file shorter than the record fills only its start: four bytes are given and the other 512 of
// 516 must be zero.
TEST_F(CallerTest, FileGivesTheRecordsFirstBytes) {
  std::string path = e2e::ExeDir() + "caller-test-record.bin";
  // The length is given because the third byte is zero and would end a plain C string.
  std::string content("\x10\x20\x00\x30", 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  // Closed before the tool starts, so the buffered bytes are in the file when the child reads it.
  std::fclose(f);
  // The quotes keep the argument whole if the directory has a space in its path.
  e2e::ChildResult r = Caller("GetSomeThing \"file=" + path + "\"");
  ::DeleteFileA(path.c_str());
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, "GetSomeThing: result 0 (unsigned 0)\n");
  std::vector<qkhost::Received> got = host_->Take();
  ASSERT_EQ(got.size(), 1u);
  Bytes want(516, 0);
  std::memcpy(want.data(), content.data(), content.size());
  EXPECT_EQ(RecordOf(got[0], 516), want);
}

// ---- queries: what came back is shown field by field, texts as UTF-8

std::string Lines(std::initializer_list<std::string> lines) {
  // The last line gets its newline too, so a comparison with the tool's output is exact to the
  // final byte.
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Follows a query both ways: the record as it went out and as it came back. Item 0 of the reply,
// "OK", is not shown and cbIDCard keeps the caller's C-31, while sCardID and sIDCard are replaced.
// Only two slot items are given, so slot2 to slot9 are empty.
TEST_F(CallerTest, ActivationShowsTheRefilledRecord) {
  host_->SetRule(2539, qkhost::Rule{1, 0});
  qkhost::ReplyOptions reply;
  // Item 1 is the card number, 2 the name, 4 a number, 6 the ID card
  // number, 15 the last number, 16 on the slots.
  reply.text = "OK,8001234,张三,x3,12,-1,330102199001011234,7,d8,d9,d10,d11,d12,13,d14,15,卡A,卡B";
  // The window answers with the word set below instead of a value drawn from the text, which is
  // why the result line shows 5.
  reply.answer = qkhost::ReplyAnswer::Word;
  reply.word = 5;
  auto desk = qkhost::InstallReplies(*host_, {{qkhost::kCodeActivation, reply}});
  e2e::ChildResult r =
      Caller("RegisterToQK GetActivation cbIDCard=C-31 sCardID=S-1 sIDCard=I-140");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, Lines({"RegisterToQK: result 1 (unsigned 1)",
                          "GetActivation: result 5 (unsigned 5)",
                          "  cbIDCard: \"C-31\"",
                          "  sCardID: \"8001234\"",
                          u8"  item2: \"张三\"",
                          "  item3: \"x3\"",
                          "  item4: 12 (0x0000000c)",
                          "  item5: -1 (0xffffffff)",
                          "  sIDCard: \"330102199001011234\"",
                          "  item7: 7 (0x00000007)",
                          "  item8: \"d8\"",
                          "  item9: \"d9\"",
                          "  item10: \"d10\"",
                          "  item11: \"d11\"",
                          "  item12: \"d12\"",
                          "  item13: 13 (0x0000000d)",
                          "  item14: \"d14\"",
                          "  item15: 15 (0x0000000f)",
                          u8"  slot0: \"卡A\"",
                          u8"  slot1: \"卡B\"",
                          "  slot2: \"\"", "  slot3: \"\"", "  slot4: \"\"", "  slot5: \"\"",
                          "  slot6: \"\"", "  slot7: \"\"", "  slot8: \"\"", "  slot9: \"\"",
                          "  reserved: 0 (0x00000000)"}));
  // The record went out with the caller's texts and the token at 31.
  std::vector<qkhost::Received> got = host_->Take();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[1].code, 2545u);
  Bytes rec = RecordOf(got[1], 1804);
  std::string token = desk->LastToken(qkhost::kCodeActivation);
  // An empty token would make the comparison at 31 pass on a single zero byte.
  ASSERT_GE(token.size(), 2u);
  // Five bytes take in the terminating zero, so a longer text that merely begins with C-31 fails.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()), 5), std::string("C-31\0", 5));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 31), token.size() + 1),
            token + std::string(1, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 140), 6), std::string("I-140\0", 6));
}

// The two characters are four bytes in GBK, which gives the result 4. The doubled backslashes
// below are single ones in the output.
TEST_F(CallerTest, RawShowsTheBytesEscaped) {
  qkhost::ReplyOptions reply;
  reply.text = "张三";
  auto desk = qkhost::InstallReplies(*host_, {{qkhost::kCodeSomeStr, reply}});
  e2e::ChildResult r = Caller("--raw qkhcbGetSomeStr");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // Every byte past ASCII as \xNN: no raw GBK in a UTF-8 stream.
  EXPECT_EQ(r.out, Lines({"qkhcbGetSomeStr: result 4 (unsigned 4)", "  answer: \"\\xd5\\xc5\\xc8\\xfd\""}));
}

// The result counts GBK bytes before escaping: four characters are 8, two more are 4, and the two
// quotes make 14. The backslashes added for display are not counted.
TEST_F(CallerTest, TextQueryShowsTheAnswer) {
  qkhost::ReplyOptions reply;
  reply.text = "欢迎光临\"本店\"";
  auto desk = qkhost::InstallReplies(*host_, {{qkhost::kCodeSomeStr, reply}});
  e2e::ChildResult r = Caller("qkhcbGetSomeStr request=which-text");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // Quotes in a text are escaped.
  EXPECT_EQ(r.out, Lines({"qkhcbGetSomeStr: result 14 (unsigned 14)",
                          u8"  answer: \"欢迎光临\\\"本店\\\"\""}));
  std::vector<qkhost::Received> got = host_->Take();
  ASSERT_EQ(got.size(), 1u);
  // A record of 772 bytes and the zero byte after it.
  EXPECT_EQ(got[0].bytes.size(), 773u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].bytes.data()), 11),
            std::string("which-text\0", 11));
}

// Slot 5 goes out with the caller's text and comes back empty, because the reply has only three
// items and the slots beyond them are cleared.
TEST_F(CallerTest, AttributesShowEverySlot) {
  qkhost::ReplyOptions reply;
  // In GBK this is 4 + 1 + 9 + 1 + 1 = 16 bytes: the first item, a comma, the quoted item with its
  // quotes, a comma and x. The quotes only group the item and are not part of slot1.
  reply.text = "金卡,\"余额 25\",x";
  auto desk = qkhost::InstallReplies(*host_, {{qkhost::kCodeDatAttr, reply}});
  e2e::ChildResult r = Caller("GetDATAttr slot5=overwritten");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // 16 bytes of GBK: the length of the reply text, not its item count.
  EXPECT_EQ(r.out, Lines({"GetDATAttr: result 16 (unsigned 16)", u8"  slot0: \"金卡\"",
                          u8"  slot1: \"余额 25\"", "  slot2: \"x\"", "  slot3: \"\"",
                          "  slot4: \"\"", "  slot5: \"\"", "  slot6: \"\"", "  slot7: \"\"",
                          "  slot8: \"\"", "  slot9: \"\""}));
  // Slots are 101 bytes apart, 100 for text and one for the zero, which puts slot 5 at 5 * 101 =
  // 505 in the record.
  std::vector<qkhost::Received> got = host_->Take();
  ASSERT_EQ(got.size(), 1u);
  // The slot the caller filled went out as given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[0].bytes.data()) + 505, 12),
            std::string("overwritten\0", 12));
}

struct MemberCase {
  const char* name;
  std::string args;
  std::string shown;
  // Whether the member file must still exist after the tool has ended.
  bool fileLeft;
};

const char* const kRegistered = "RegisterToQK: result 1 (unsigned 1)";

// The member file is consumed by every call that opened it, too small a
// buffer included; without registration nothing is asked and the file,
// never written, is not there either.
const MemberCase kMemberCases[] = {
    {"Copied", "RegisterToQK GetMember capacity=64",
     Lines({kRegistered, "GetMember: result 0 (unsigned 0)", "  length: 12",
            u8"  text: \"8001234,张三\""}),
     false},
    {"ExactCapacity", "RegisterToQK GetMember capacity=12",
     Lines({kRegistered, "GetMember: result 0 (unsigned 0)", "  length: 12",
            u8"  text: \"8001234,张三\""}),
     false},
    {"TooSmall", "RegisterToQK GetMember capacity=11",
     Lines({kRegistered, "GetMember: result 2 (unsigned 2)", "  length: 12"}), false},
    {"NotRegistered", "GetMember",
     Lines({"GetMember: result 1 (unsigned 1)", "  length: not written"}), false},
};

class CallerMemberTest : public CallerTest, public ::testing::WithParamInterface<MemberCase> {};

// Shows how capacity decides the outcome. The text needs 12 bytes, so 12 is enough without room
// for a terminating zero; 11 gives result 2 with the needed length and no text. Without
// registration the length is not written at all.
TEST_P(CallerMemberTest, ShowsTheMemberText) {
  const MemberCase& c = GetParam();
  host_->SetRule(2539, qkhost::Rule{1, 0});
  qkhost::MemberFileOptions m;
  // Eight ASCII bytes and two GBK characters of two bytes each: the length of 12 in the expected
  // output. The same text in UTF-8 would take 14.
  m.text = "8001234,张三";
  auto file = qkhost::InstallMemberFile(*host_, m);
  e2e::ChildResult r = Caller(c.args);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, c.shown);
  // Looks the path up without opening the file, and only after the tool has exited, so the result
  // is what the call left behind.
  EXPECT_EQ(::GetFileAttributesA(file->Path().c_str()) != INVALID_FILE_ATTRIBUTES, c.fileLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerMemberTest, ::testing::ValuesIn(kMemberCases),
                         [](const ::testing::TestParamInfo<MemberCase>& i) { return i.param.name; });

}  // namespace
