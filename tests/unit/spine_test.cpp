// The spine on the fake platform: the text-to-handle rule, the channel
// table, log lines and the banner, the window lookups, the send, and
// RegisterToQK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/RegText.h"
#include "qkRN/TextToInt.h"
#include "qkrn.h"
#include "uRecordLog/uRecordLog.h"

using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::Call;
using qk::platform::RegRoot;

namespace {

// ---- text-to-handle rule

struct IntCase {
  const char* text;
  bool ok;
  // The expected bits read as unsigned, so "-1" is listed as 4294967295. It is ignored when ok is
  // false.
  uint32_t value;
};

class TextToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToIntTest, Converts) {
  const IntCase& c = GetParam();
  // A marker value: the second check below shows that a refused text leaves the output word as it
  // was instead of setting it to zero.
  int32_t v = static_cast<int32_t>(0xdeadbeef);
  EXPECT_EQ(qk::TextToInt32(c.text, &v), c.ok) << '"' << c.text << '"';
  EXPECT_EQ(static_cast<uint32_t>(v), c.ok ? c.value : 0xdeadbeefu) << '"' << c.text << '"';
  // This form has no way to report failure, so a refused text and a plain "0" both give 0.
  EXPECT_EQ(static_cast<uint32_t>(qk::TextToInt32Or0(c.text)), c.ok ? c.value : 0u);
}

// Decimal text must fit a signed 32-bit integer, so 4294967295 is refused, while hex may fill the
// full 32 bits and $FFFFFFFF passes as -1. Blanks are skipped in front but not at the end, and a
// tab does not count as a blank. "$2A", "0x2A" and "x2A" are the same number, 2 * 16 + 10 = 42.
INSTANTIATE_TEST_SUITE_P(
    Rule, TextToIntTest,
    ::testing::Values(IntCase{"658", true, 658}, IntCase{" 42", true, 42},
                      IntCase{"   42", true, 42}, IntCase{"42 ", false, 0},
                      IntCase{"$2A", true, 42}, IntCase{"0x2A", true, 42},
                      IntCase{"0X2a", true, 42}, IntCase{"x2A", true, 42},
                      IntCase{"X2a", true, 42}, IntCase{"-1", true, 4294967295u},
                      IntCase{"+7", true, 7}, IntCase{"4294967295", false, 0},
                      IntCase{"2147483647", true, 2147483647u},
                      IntCase{"2147483648", false, 0},
                      IntCase{"-2147483648", true, 0x80000000u},
                      IntCase{"-2147483649", false, 0}, IntCase{"", false, 0},
                      IntCase{"+", false, 0}, IntCase{"-", false, 0}, IntCase{"0x", false, 0},
                      IntCase{"$", false, 0}, IntCase{"$FFFFFFFF", true, 0xFFFFFFFFu},
                      IntCase{"$123456789", false, 0},  // 9 significant hex digits
                      IntCase{"$000000001", true, 1},   // leading zeros are not significant
                      IntCase{"-$1", true, 0xFFFFFFFFu}, IntCase{"\t42", false, 0},
                      IntCase{"4 2", false, 0}, IntCase{"0", true, 0},
                      IntCase{"00042", true, 42}, IntCase{"12a", false, 0},
                      IntCase{"$G", false, 0}, IntCase{"99999999999999999999", false, 0}));

// ---- the channel table

class LogListTest : public ::testing::Test {
 protected:
  // The table tests compare the addresses of these two routines to tell which entry was found;
  // they do not call them.
  static int32_t QK_STDCALL RoutineA(const char*, int32_t) { return 0; }
  static int32_t QK_STDCALL RoutineB(const char*, int32_t) { return 0; }
  // Declared before the table, so the fake is built first and outlives it.
  FakeScope scope;
  qk::TLogList table;
};

TEST_F(LogListTest, NamesCompareWithoutCase) {
  table.Add("qkrn", &RoutineA);
  EXPECT_EQ(table.Find("QKRN"), &RoutineA);
  EXPECT_EQ(table.Find("Qkrn"), &RoutineA);
  EXPECT_EQ(table.Find("other"), nullptr);
}

// The second name differs in case alone, which still makes it a name already present: the first
// routine stays and the new one is dropped.
TEST_F(LogListTest, AddingAPresentNameChangesNothing) {
  table.Add("qkrn", &RoutineA);
  table.Add("QKRN", &RoutineB);
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.Find("qkrn"), &RoutineA);
}

// An entry whose routine is null does not count as present, so the second Add makes a new entry
// instead of being ignored.
TEST_F(LogListTest, NullRoutineGetsASecondEntryInFront) {
  table.Add("qkrn", nullptr);
  table.Add("qkrn", &RoutineB);
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Find("qkrn"), &RoutineB);  // the newest entry
  table.Remove("qkrn");                      // removes only that one
  EXPECT_EQ(table.Count(), 1u);
  // The null here is the older entry's own routine, uncovered by the removal, and not a sign that
  // the name is gone; the count of 1 above shows the difference.
  EXPECT_EQ(table.Find("qkrn"), nullptr);
}

// The names go in out of order and in mixed case, then "B" takes out "b" and "z" finds "Z". Five
// entries less one leaves four, and removing an unknown name leaves the count alone.
TEST_F(LogListTest, StaysSortedAndRemovesOne) {
  for (const char* n : {"m", "b", "Z", "a", "q"}) table.Add(n, &RoutineA);
  table.Remove("B");
  EXPECT_EQ(table.Count(), 4u);
  EXPECT_EQ(table.Find("b"), nullptr);
  for (const char* n : {"a", "m", "q", "z"}) EXPECT_EQ(table.Find(n), &RoutineA) << n;
  table.Remove("not there");
  EXPECT_EQ(table.Count(), 4u);
}

// ---- channels and lines

class ChannelTest : public ::testing::Test {
 protected:
  FakeScope scope;
  // Bound to the scope's fake, so scope has to stay declared above it.
  FakePlatform& fake = scope.fake();
};

TEST_F(ChannelTest, OpenAsksForTheFileBesideTheLibraryAndWritesTheBanner) {
  // Two parts are packed in each word, high half first: 1 and 2 in the first, 3 and 4 in the
  // second, which the banner prints as 1.2.3.4.
  fake.SetVersion(fake.modulePath, (1u << 16) | 2u, (3u << 16) | 4u);
  qk::OpenLog("qkrn");
  // The path is built from the library's folder, the subfolder qkpluglog and the channel name with
  // .log added.
  ASSERT_EQ(fake.logPathsAsked, std::vector<std::string>{"D:\\Cafe\\qkpluglog\\qkrn.log"});
  EXPECT_EQ(fake.TakeLines(),
            std::vector<std::string>{"[2468]开始<D:\\Cafe\\qkRN.dll> Ver:1.2.3.4加载..."});
}

// No version was set for the library here, so its text is empty and the banner runs straight on
// after "Ver:".
TEST_F(ChannelTest, BannerWithoutVersionInformation) {
  qk::OpenLog("qkrn");
  EXPECT_EQ(fake.TakeLines(), std::vector<std::string>{"[2468]开始<D:\\Cafe\\qkRN.dll> Ver:加载..."});
}

TEST_F(ChannelTest, LinesCarryTheUnsignedThreadId) {
  qk::OpenLog("qkrn");
  // Takes the banner away, so that the comparison below sees just the two lines written after it.
  fake.TakeLines();
  // The top bit is set on purpose: printed as a signed number this id would be negative, while
  // unsigned it is 2^31 + 1 = 2147483649.
  fake.threadId = 0x80000001u;
  qk::WriteLog("QKRN", "x");
  qk::WriteLog("qkrn", "");
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2147483649]x", "[2147483649]"}));
}

// A line written before the channel opens is dropped and not kept for later, so the banner is the
// sole line left.
TEST_F(ChannelTest, UnknownOrClosedChannelsWriteNothing) {
  qk::WriteLog("qkrn", "before open");
  qk::OpenLog("qkrn");
  qk::CloseLog("other");  // not open: nothing changes
  qk::CloseLog("qkrn");
  qk::WriteLog("qkrn", "after close");
  std::vector<std::string> lines = fake.TakeLines();
  ASSERT_EQ(lines.size(), 1u);  // the banner only
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(lines[0].rfind("[2468]开始<", 0), 0u);
}

// The table ignores a name it already has, but OpenLog does not stop there: the second call asks
// for the file again and writes another banner.
TEST_F(ChannelTest, OpeningTwiceAsksTwiceKeepsOneEntryAndWritesTwoBanners) {
  qk::OpenLog("qkrn");
  qk::OpenLog("qkrn");
  EXPECT_EQ(fake.logPathsAsked.size(), 2u);
  EXPECT_EQ(qk::LogList->Count(), 1u);
  EXPECT_EQ(fake.TakeLines().size(), 2u);
}

// With a null write routine the banner is lost as well as the line, and neither call fails.
TEST_F(ChannelTest, NullRoutineDropsEveryLine) {
  fake.nullWriteRoutine = true;
  qk::OpenLog("qkrn");
  qk::WriteLog("qkrn", "x");
  EXPECT_TRUE(fake.TakeLines().empty());
}

TEST_F(ChannelTest, NoTableNoEffect) {
  // Takes the table down. OpenLog then gives up before it asks the platform for a path, as the
  // empty logPathsAsked shows.
  qk::FinalLogUnit();
  qk::OpenLog("qkrn");
  qk::WriteLog("qkrn", "x");
  qk::CloseLog("qkrn");
  EXPECT_TRUE(fake.logPathsAsked.empty());
  EXPECT_TRUE(fake.TakeLines().empty());
  // Puts back the table taken down at the start, so that what runs after this body finds one
  // again.
  qk::InitLogUnit();
}

// The bytes are written as escapes because a comparison with a plain literal would also pass if
// both sides were compiled in some other character set.
TEST_F(ChannelTest, LogTextsAreGbkBytes) {
  // "返回:" in code page 936.
  EXPECT_EQ(std::string(qk::text::kClosing), "\xb7\xb5\xbb\xd8:");
}

// ---- version text

struct VersionCase {
  // When false, no version is set for the path, and the expected text is empty.
  bool present;
  // The high and low version words, two 16-bit parts in each: 0x07E20004 and 0x00190000 give 2018,
  // 4, 25 and 0.
  uint32_t ms, ls;
  const char* text;
};
class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};
TEST_P(VersionTextTest, FromTheFixedFileVersion) {
  FakeScope scope;
  const VersionCase& c = GetParam();
  if (c.present) scope.fake().SetVersion("C:\\m.dll", c.ms, c.ls);
  EXPECT_EQ(qk::GetFileVersionText("C:\\m.dll"), c.text);
}
// The case of all ones shows that the parts are printed unsigned, 65535 and not -1.
INSTANTIATE_TEST_SUITE_P(
    Words, VersionTextTest,
    ::testing::Values(VersionCase{true, 0x00010002, 0x00030004, "1.2.3.4"},
                      VersionCase{true, 0x07E20004, 0x00190000, "2018.4.25.0"},
                      VersionCase{true, 0xFFFFFFFF, 0xFFFF0000, "65535.65535.65535.0"},
                      VersionCase{false, 0, 0, ""}));

TEST(VersionText, OverlongPathAndFailedReadsGiveEmptyText) {
  FakeScope scope;
  std::string longPath = "C:\\" + std::string(253, 'a');  // 256 characters
  // The version is there to be found, so the empty text comes from the length of the path and not
  // from a missing resource.
  scope.fake().SetVersion(longPath, 1, 1);
  EXPECT_EQ(qk::GetFileVersionText(longPath), "");
  scope.fake().SetVersion("C:\\m.dll", 0x10002, 0x30004);
  scope.fake().FailNth(Call::VersionInfo, 1);
  EXPECT_EQ(qk::GetFileVersionText("C:\\m.dll"), "");
  // Now the version data is read and the query into it fails, a later step than the failure
  // before; both end in the same empty text.
  scope.fake().FailNth(Call::VersionQueryRoot, 1);
  EXPECT_EQ(qk::GetFileVersionText("C:\\m.dll"), "");
  // A failed read is not remembered: the same path gives its version as soon as the calls succeed.
  EXPECT_EQ(qk::GetFileVersionText("C:\\m.dll"), "1.2.3.4");
}

// ---- the library with the fake: lookups, send, registration

constexpr const char* kKey = "Software\\Brivane\\qkrn";

class LibraryTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so LibraryStart finds the fake in place.
  // The lines it logs are thrown away, which lets the tests compare complete lists of their own
  // lines.
  LibraryTest() {
    qk::LibraryStart();
    fake.TakeLines();
  }
  // Closes the channel opened at start. A destructor body runs before the members are destroyed,
  // so the fake is still there to serve it.
  ~LibraryTest() override { qk::DetachHandler(0); }

  // A helper window that answers every message with `answer`.
  uint32_t Window(const char* cls, uint32_t answer, bool handled = true) {
    // The captures must be copies, because the fake runs the handler later, when this function's
    // parameters are gone. An unhandled message carries error 1460, which the tests expect in the
    // GetLastError line.
    return fake.AddWindow(cls, [=](const SentMessage&) { return Reply{handled, answer, handled ? 0u : 1460u}; });
  }
  void Publish(const char* value, const std::string& text) {
    fake.SetText(RegRoot::CurrentUser, kKey, value, text);
  }

  FakeScope scope;
  FakePlatform& fake = scope.fake();
  // 491 bytes is the size RegisterToQK reads from this pointer; it gets no length of its own.
  unsigned char record[491] = {};
};

// The cashier side is tried first, then the server side, and each logs its registry value before
// the result of the search. With no window at all nothing is sent, so the flag stays clear.
TEST_F(LibraryTest, BothWindowsAbsent) {
  EXPECT_EQ(RegisterToQK(record), 0);
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{
                                  "[2468]Rn 收到实名向Qikon注册的消息",
                                  "[2468]获取注册表中的Csl窗口句柄:0",
                                  "[2468]查找Qikon收银端窗口返回:0",
                                  "[2468]获取注册表中的Svr窗口句柄:0",
                                  "[2468]查找Qikon服务端窗口返回:0",
                                  "[2468]BReg值:0",
                                  "[2468]返回:0",
                              }));
  EXPECT_FALSE(qk::IsRegistered());
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(fake.strayKeys(), 0);
}

TEST_F(LibraryTest, CashierAnswersAndTheWireFormIsTheRecordAndAZero) {
  // Neighbouring bytes differ and the pattern repeats only after 256, so a shifted or cut copy
  // would show. The last byte is 490 * 7 + 1 = 3431, or 103 in one byte, and so cannot be taken
  // for the added zero.
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<unsigned char>(i * 7 + 1);
  uint32_t w = Window("TfrmHelperCon", 77);
  Publish("CslHnd", std::to_string(w));
  EXPECT_EQ(RegisterToQK(record), 77);
  std::string hs = std::to_string(w);
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{
                                  "[2468]Rn 收到实名向Qikon注册的消息",
                                  "[2468]获取注册表中的Csl窗口句柄:" + hs,
                                  "[2468]查找Qikon收银端窗口返回:" + hs,
                                  "[2468]向Qikon发送数据:2539",
                                  "[2468]SendMessageTimeout result:1",
                                  "[2468]GetLastError:0",
                                  "[2468]BReg值:-1",
                                  "[2468]返回:77",
                              }));
  ASSERT_EQ(fake.sent.size(), 1u);
  const SentMessage& m = fake.sent[0];
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.message, 74u);
  EXPECT_EQ(m.code, 2539u);
  EXPECT_EQ(m.flags, 2u);
  EXPECT_EQ(m.timeoutMs, 1000u);
  // 491 record bytes and one closing zero.
  ASSERT_EQ(m.bytes.size(), 492u);
  EXPECT_EQ(std::memcmp(m.bytes.data(), record, 491), 0);
  EXPECT_EQ(m.bytes[491], '\0');
  EXPECT_TRUE(qk::IsRegistered());
}

// The flag records that a send was tried, not that it was answered: the call returns 0 and the
// flag is set all the same.
TEST_F(LibraryTest, TimedOutSendStillSetsTheFlagAndTheFlagStays) {
  uint32_t w = Window("TfrmHelperCon", 5, /*handled=*/false);
  EXPECT_EQ(RegisterToQK(record), 0);
  std::vector<std::string> lines = fake.TakeLines();
  // Guards the indexes below, which count back from the end; with fewer lines the unsigned
  // subtraction would wrap.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "[2468]SendMessageTimeout result:0");
  EXPECT_EQ(lines[lines.size() - 3], "[2468]GetLastError:1460");
  EXPECT_EQ(lines[lines.size() - 2], "[2468]BReg值:-1");
  EXPECT_TRUE(qk::IsRegistered());

  fake.RemoveWindow(w);  // no window any more: the flag stays set
  EXPECT_EQ(RegisterToQK(record), 0);
  lines = fake.TakeLines();
  EXPECT_EQ(lines[lines.size() - 2], "[2468]BReg值:-1");
  // Still the one message from the first call, so the second call sent nothing and merely logged
  // the flag it found set.
  EXPECT_EQ(fake.sent.size(), 1u);
}

// One 32-bit answer seen in two ways: the log prints it unsigned, the caller gets it as a signed
// integer.
TEST_F(LibraryTest, AllBitsAnswerIsLoggedUnsignedAndReturnedAsMinusOne) {
  Window("TfrmHelperCon", 0xFFFFFFFFu);
  EXPECT_EQ(RegisterToQK(record), -1);
  EXPECT_EQ(fake.TakeLines().back(), "[2468]返回:4294967295");
}

struct HandleCase {
  // Null leaves the value out of the registry, which is not the same as a value that is present
  // but does not convert.
  const char* csl;          // CslHnd text, or null for no value
  bool cashierWindowExists;  // a TfrmHelperCon window exists
  // Exactly one of this and the next field is true in each case, since one message goes out and it
  // goes to one side.
  bool expectServer;        // the rule goes on to the server side
  bool expectCashierSend;   // sent to the cashier value
};

// LibraryTest already derives from the test base class, so the parameter comes in through the
// interface; TestWithParam would bring in that base a second time.
class CashierHandleTest : public LibraryTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(CashierHandleTest, ThresholdAndFallback) {
  const HandleCase& c = GetParam();
  // The server window exists and is published in all cases, so one message is sent whatever
  // happens on the cashier side and only its target changes.
  uint32_t server = Window("TfrmHelperSvr", 9);
  Publish("SvrHnd", std::to_string(server));
  uint32_t cashierByClass = c.cashierWindowExists ? Window("TfrmHelperCon", 8) : 0;
  if (c.csl) Publish("CslHnd", c.csl);
  RegisterToQK(record);
  std::vector<std::string> lines = fake.TakeLines();
  bool serverLooked = false;
  for (auto& l : lines) serverLooked |= l.find("查找Qikon服务端窗口返回:") != std::string::npos;
  EXPECT_EQ(serverLooked, c.expectServer);
  ASSERT_EQ(fake.sent.size(), 1u);
  if (c.expectCashierSend) {
    // Starts from the window found by class. A text that does not convert leaves this untouched,
    // so "42 " keeps the window while "33" replaces it with 33.
    uint32_t want = cashierByClass;
    if (c.csl) qk::TextToInt32(c.csl, reinterpret_cast<int32_t*>(&want));
    if (want == 0) want = cashierByClass;
    EXPECT_EQ(fake.sent[0].window, want);
  } else {
    EXPECT_EQ(fake.sent[0].window, server);
  }
}

// A handle must be above 32 to be sent to, and a nonzero value rules out the search by class. So
// "5" leads to the server even though a cashier window exists.
INSTANTIATE_TEST_SUITE_P(
    Handles, CashierHandleTest,
    ::testing::Values(HandleCase{"32", true, true, false},   // 32 is no window, no class search
                      HandleCase{"33", true, false, true},   // 33 is sent to, though it names nothing
                      HandleCase{"5", true, true, false},    // nonzero: no class search
                      HandleCase{nullptr, true, false, true},  // missing: class search
                      HandleCase{"42 ", true, false, true},  // not convertible: class search
                      HandleCase{"", false, true, false}));

// The finders log what the registry held, not what they return: the server line says 0 although
// the search by class then finds w. The lines with the search result do not come from them.
TEST_F(LibraryTest, HandleValueNotesTheRegistryValueBeforeFallback) {
  Publish("CslHnd", "-1");
  EXPECT_EQ(qk::FindCashierWindow(), 4294967295u);
  uint32_t w = Window("TfrmHelperSvr", 1);
  EXPECT_EQ(qk::FindServerWindow(), w);
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2468]获取注册表中的Csl窗口句柄:4294967295",
                                                        "[2468]获取注册表中的Svr窗口句柄:0"}));
  EXPECT_EQ(fake.strayKeys(), 0);
}

struct ValueTypeCase {
  uint32_t type;
  // The raw stored bytes. The cases give an explicit length, because a string made from a bare
  // literal would end at its first zero.
  std::string data;
  uint32_t want;
};
class HandleValueTypeTest : public LibraryTest, public ::testing::WithParamInterface<ValueTypeCase> {};
// The fixture adds no windows, so a search by class finds nothing and the result depends on the
// registry value alone.
TEST_P(HandleValueTypeTest, ReadsOnlyText) {
  const ValueTypeCase& c = GetParam();
  fake.SetValue(RegRoot::CurrentUser, kKey, "CslHnd", qk::fake::RegValue{c.type, c.data});
  EXPECT_EQ(qk::FindCashierWindow(), c.want);
  EXPECT_EQ(fake.strayKeys(), 0);
}
// The bytes 92 02 00 00 are 0x292 = 658 as a little-endian number, so the 0 expected there shows
// that the value is refused for its type and not for its content.
INSTANTIATE_TEST_SUITE_P(
    Types, HandleValueTypeTest,
    ::testing::Values(ValueTypeCase{1, std::string("658\0", 4), 658},
                      ValueTypeCase{2, std::string("658\0", 4), 658},       // read unexpanded
                      ValueTypeCase{1, std::string("65\0" "8", 4), 65},     // up to the first zero
                      ValueTypeCase{1, std::string("658", 3), 658},         // no terminator stored
                      ValueTypeCase{1, std::string(), 0},                   // no data
                      ValueTypeCase{4, std::string("\x92\x02\0\0", 4), 0},  // a number value: no handle
                      ValueTypeCase{3, std::string("658\0", 4), 0}));

// Leading blanks are skipped in the conversion, so the padded text still means 658 once both reads
// succeed.
TEST_F(LibraryTest, KeyRefusedOrValueReadFailingReadsAsZero) {
  // Blanks first, so that the value takes a second, sized read.
  Publish("CslHnd", std::string(qk::kHandleFirstRead, ' ') + "658");
  fake.DenyKey(RegRoot::CurrentUser, kKey);
  EXPECT_EQ(qk::FindCashierWindow(), 0u);
  fake.DenyKey(RegRoot::CurrentUser, kKey, false);
  fake.FailNth(Call::QueryValue, 2, 5);  // the sized read
  EXPECT_EQ(qk::FindCashierWindow(), 0u);
  // Neither the refusal nor the failed read leaves a trace; the same call now gets the value.
  EXPECT_EQ(qk::FindCashierWindow(), 658u);
  EXPECT_EQ(fake.strayKeys(), 0);
}

// The closing zero is added whatever the record size, so a size of 0 still sends 0 + 1 = 1 byte.
TEST_F(LibraryTest, RecordSizeZeroSendsOneZeroByte) {
  uint32_t w = Window("TfrmHelperCon", 3);
  uint32_t answer = 0xdeadbeef;
  EXPECT_EQ(qk::SendToHelper(w, 2547, record, 0, 2000, answer, 2), 1);
  EXPECT_EQ(answer, 3u);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].bytes, std::string(1, '\0'));
}

// No window has the handle 0x4242, so the send fails. The answer word is then left alone, and a
// caller that reads it regardless must set it beforehand.
TEST_F(LibraryTest, FailedSendKeepsTheAnswerWordAndLogsBothLines) {
  uint32_t answer = 0xdeadbeef;
  EXPECT_EQ(qk::SendToHelper(0x4242, 2540, record, 167, 1000, answer, 2), 0);
  EXPECT_EQ(answer, 0xdeadbeefu);
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2468]向Qikon发送数据:2540",
                                                        "[2468]SendMessageTimeout result:0",
                                                        "[2468]GetLastError:1400"}));
}

// A window is there to answer, yet no lookup line appears: the null check comes before the
// lookups, and just the first and last lines are logged.
TEST_F(LibraryTest, NullRecordSendsNothing) {
  Window("TfrmHelperCon", 3);
  EXPECT_EQ(RegisterToQK(nullptr), 0);
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2468]Rn 收到实名向Qikon注册的消息",
                                                        "[2468]返回:0"}));
  EXPECT_TRUE(fake.sent.empty());
}

// Of the reasons tried, 0 alone closes the channel. The fixture's destructor passes 0 once more,
// so closing twice must do no harm.
TEST_F(LibraryTest, DetachClosesTheChannelAndOtherReasonsDoNothing) {
  qk::DetachHandler(1);
  qk::DetachHandler(2);
  qk::DetachHandler(3);
  qk::Log("still open");
  EXPECT_EQ(fake.TakeLines().size(), 1u);
  qk::DetachHandler(0);
  qk::Log("closed");
  EXPECT_TRUE(fake.TakeLines().empty());
}

}  // namespace
