// GetMember on the fake platform: the gate, the marker's choice of side, the
// private message and its answer, the member file read once and consumed,
// the copy within capacity, the failures and their lines, and a fault sweep
// over every platform call of a successful read.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"

using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::Call;
using qk::platform::RegRoot;
using Lines = std::vector<std::string>;

namespace {

// Drives GetMember from end to end against a fake platform that stands in for registry, windows
// and files. A test publishes a helper window's handle in the registry, GetMember looks it up,
// sends it a message, and on a zero answer reads mem.dat, which the helper writes while it
// answers. The tests then compare the result code, the log lines, the caller's buffer and length,
// and what is left of the file. Most tests share one fixture; the fault sweep builds a fresh
// platform for each round instead.
constexpr const char* kHandleKey = "Software\\Brivane\\qkrn";
constexpr const char* kMemPath = "C:\\RealName\\mem.dat";
constexpr const char* kMarkerPath = "C:\\RealName\\qkServer.exe";
// Fills caller buffers before a call, so a byte that still holds it counts as not written. Member
// text may contain the same value, so the check is meant for bytes outside the expected text.
constexpr unsigned char kPoison = 0xbd;
// Negative as an int32_t, so it can't be mistaken for a length that GetMember stored.
constexpr int32_t kUntouched = static_cast<int32_t>(0xdeadbeef);

std::string L(const std::string& s) { return "[2468]" + s; }
// Takes an unsigned value, so a result of -1 passed through a cast comes out as 4294967295, the
// form the closing log line has.
std::string U(uint32_t v) { return std::to_string(v); }

// Member text as the host scrambles it: the empty key, any seed.
std::string Scrambled(const std::string& plain, uint8_t seed = 0x5A) {
  return qk::ScrambleWithSeed(plain, "", seed);
}

// The member order matters: scope is built before fake, which refers into it, and both exist
// before the constructor body starts the library, so startup already runs on the fake. On the way
// out the destructor body detaches the library first, while the fake is still in place.
class MemberTest : public ::testing::Test {
 protected:
  MemberTest() {
    qk::LibraryStart();
    // Opens the gate, since GetMember sends nothing while unregistered; a test of the closed gate
    // has to clear this again.
    qk::SetRegistered();
    // Throws away what startup logged, so that a later TakeLines compares the lines of the call
    // under test alone.
    fake.TakeLines();
    std::memset(buffer, kPoison, sizeof buffer);
  }
  ~MemberTest() override { qk::DetachHandler(0); }

  // A helper window of the class, published under its value, answering 2552
  // with answer; with file set, it leaves that as mem.dat before answering.
  uint32_t Helper(const char* cls, const char* value, uint32_t answer,
                  std::optional<std::string> file = std::nullopt, bool handled = true) {
    // The reply captures its values by copy and runs on each message, so a second GetMember finds
    // the file written anew. With handled false the answer is still filled in, which lets a test
    // show that it is not used.
    uint32_t h = fake.AddWindow(cls, [this, answer, file, handled](const SentMessage&) {
      if (file) fake.SetFile(kMemPath, *file);
      return Reply{handled, answer, handled ? 0u : 1460u};
    });
    // The handle is published as decimal text. Adding a second helper under the same value name
    // replaces the handle, so GetMember then reaches the newer window.
    fake.SetText(RegRoot::CurrentUser, kHandleKey, value, U(h));
    return h;
  }
  uint32_t Cashier(uint32_t answer, std::optional<std::string> file = std::nullopt) {
    return Helper("TfrmHelperCon", "CslHnd", answer, std::move(file));
  }
  uint32_t Server(uint32_t answer, std::optional<std::string> file = std::nullopt) {
    return Helper("TfrmHelperSvr", "SvrHnd", answer, std::move(file));
  }
  // Inside the fixture this method hides the enum of the same name wherever a plain type name is
  // wanted. Call::OpenKey still finds the enum, because a name before :: skips functions, but a
  // variable of that type must be declared as qk::platform::Call.
  int32_t Call(int32_t capacity) { return GetMember(buffer, capacity, &length); }
  // The lines of a call that reached the cashier window h.
  Lines CashierLines(uint32_t h, const Lines& middle, int32_t result) {
    // The handle shows up twice, once as read from the registry and once as the outcome of the
    // window lookup. Both lines are expected even for a handle that is then judged to be no
    // window.
    Lines l{L("Rn 收到GetMember"), L("获取注册表中的Csl窗口句柄:" + U(h)), L("查找Qikon窗口返回:" + U(h))};
    for (const std::string& m : middle) l.push_back(L(m));
    l.push_back(L("返回:" + U(static_cast<uint32_t>(result))));
    return l;
  }
  // Pass 0 to require that nothing was written, or the text's size to require that nothing follows
  // the text, a closing NUL included.
  bool BufferUntouchedFrom(size_t from) const {
    for (size_t i = from; i < sizeof buffer; ++i)
      if (static_cast<unsigned char>(buffer[i]) != kPoison) return false;
    return true;
  }

  FakeScope scope;
  FakePlatform& fake = scope.fake();
  char buffer[64];
  int32_t length = kUntouched;
};

// ---- gate, side, handle, answer

TEST_F(MemberTest, GateClosedLooksUpNothingAndKeepsTheFile) {
  qk::ClearRegistered();
  Cashier(0, Scrambled("abc"));
  // Differs from what the helper would write, so finding the old content afterwards shows that the
  // helper was not asked, as well as that the file was not read.
  fake.SetFile(kMemPath, Scrambled("old"));
  EXPECT_EQ(Call(64), QKRN_MEMBER_NONE);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到GetMember"), L("向Qikon注册失败不发送消息"), L("返回:1")}));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(fake.CountOf(Call::OpenKey), 0);
  EXPECT_EQ(fake.CountOf(Call::FindWindow), 0);
  EXPECT_EQ(fake.GetFile(kMemPath), Scrambled("old"));
  EXPECT_EQ(length, kUntouched);
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

struct SideCase {
  const char* name;
  bool marker, cashier, server;
  bool sentToServer;  // else to the cashier, when sent at all
  bool sent;
};

class MemberSideTest : public MemberTest, public ::testing::WithParamInterface<SideCase> {};

// The marker file beside the executable decides the side alone. With the marker present and just
// the cashier published, the server lookup yields 0, nothing is sent and the result is 1, although
// a working cashier window exists.
TEST_P(MemberSideTest, MarkerChoosesOneSideWithoutFallBack) {
  const SideCase& c = GetParam();
  uint32_t csl = c.cashier ? Cashier(0, Scrambled("from cashier")) : 0;
  uint32_t svr = c.server ? Server(0, Scrambled("from server")) : 0;
  if (c.marker) fake.SetFile(kMarkerPath, "MZ");
  int32_t r = Call(64);
  const char* label = c.marker ? "获取注册表中的Svr窗口句柄:" : "获取注册表中的Csl窗口句柄:";
  // Handle of the chosen side, 0 when that helper is not published; the log lines are expected to
  // show that 0.
  uint32_t h = c.marker ? svr : csl;
  Lines want{L("Rn 收到GetMember"), L(label + U(h)), L("查找Qikon窗口返回:" + U(h)),
             L(c.sent ? "返回:0" : "返回:1")};
  EXPECT_EQ(fake.TakeLines(), want);
  ASSERT_EQ(fake.sent.size(), c.sent ? 1u : 0u);
  if (c.sent) {
    EXPECT_EQ(fake.sent[0].window, c.sentToServer ? svr : csl);
    EXPECT_EQ(r, QKRN_MEMBER_COPIED);
    // Each helper writes its own text, so the copied content also proves which window answered.
    std::string text = c.sentToServer ? "from server" : "from cashier";
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), text);
  } else {
    EXPECT_EQ(r, QKRN_MEMBER_NONE);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sides, MemberSideTest,
    ::testing::Values(SideCase{"MarkerBoth", true, true, true, true, true},
                      SideCase{"NoMarkerBoth", false, true, true, false, true},
                      SideCase{"MarkerOnlyCashier", true, true, false, false, false},
                      SideCase{"NoMarkerOnlyServer", false, false, true, false, false}),
    [](const ::testing::TestParamInfo<SideCase>& i) { return i.param.name; });

TEST_F(MemberTest, PrivateMessageIsPlainWithAbortIfHungAndOneSecond) {
  uint32_t h = Cashier(0, Scrambled("x"));
  ASSERT_EQ(Call(64), 0);
  ASSERT_EQ(fake.sent.size(), 1u);
  const SentMessage& m = fake.sent[0];
  EXPECT_EQ(m.window, h);
  EXPECT_EQ(m.message, 2552u);
  EXPECT_EQ(m.flags, 2u);
  EXPECT_EQ(m.timeoutMs, 1000u);
  // Copy-data sends are counted as a call of their own; zero here means the one recorded message
  // did not go that way.
  EXPECT_EQ(fake.CountOf(Call::SendCopyData), 0);
}

// Pins the border between the values taken for no window and real handles: 32 is logged but gets
// no message, 33 does. The file lies ready throughout, so its survival shows that neither value
// leads to a read.
TEST_F(MemberTest, Handle32IsNoWindowAnd33IsSentTo) {
  fake.SetFile(kMemPath, Scrambled("stays"));
  fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", "32");
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(fake.TakeLines(), CashierLines(32, {}, 1));
  EXPECT_TRUE(fake.sent.empty());

  fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", "33");
  EXPECT_EQ(Call(64), 1);  // names no window: the send fails, the result stays
  EXPECT_EQ(fake.TakeLines(), CashierLines(33, {}, 1));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].window, 33u);
  EXPECT_EQ(fake.sent[0].message, 2552u);
  EXPECT_EQ(fake.GetFile(kMemPath), Scrambled("stays"));
  EXPECT_EQ(length, kUntouched);
}

// A handled answer other than 0 becomes the result, reinterpreted as signed: 0xFFFFFFFF gives -1.
// An answer of 2 therefore equals the code for a buffer that is too small, but here the length
// stays unset. The unhandled case carries answer 0 on purpose: if that were used, the file would
// be opened.
struct AnswerCase {
  uint32_t answer;
  bool handled;
  int32_t result;
};

class MemberAnswerTest : public MemberTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MemberAnswerTest, AnythingButZeroLeavesTheFileAlone) {
  const AnswerCase& c = GetParam();
  uint32_t h = Helper("TfrmHelperCon", "CslHnd", c.answer, std::nullopt, c.handled);
  // Put in place by hand, so that the missing open is owed to the answer and not to a missing
  // file.
  fake.SetFile(kMemPath, Scrambled("members"));
  EXPECT_EQ(Call(64), c.result);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, {}, c.result));
  EXPECT_EQ(fake.GetFile(kMemPath), Scrambled("members"));
  EXPECT_EQ(fake.CountOf(Call::OpenFileExclusive), 0);
  EXPECT_EQ(length, kUntouched);
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

INSTANTIATE_TEST_SUITE_P(Answers, MemberAnswerTest,
                         ::testing::Values(AnswerCase{7, true, 7}, AnswerCase{1, true, 1},
                                           AnswerCase{2, true, 2},
                                           AnswerCase{0xFFFFFFFFu, true, -1},
                                           AnswerCase{0, false, 1}),  // timed out: stays 1
                         [](const ::testing::TestParamInfo<AnswerCase>& i) {
                           return i.param.handled ? "Answer" + std::to_string(i.param.answer)
                                                  : std::string("NotAnswered");
                         });

// ---- the file and the copy

TEST_F(MemberTest, CopiesTheTextWithoutANulAndConsumesTheFile) {
  const std::string text = "张三,13800000000;李四,13900000000";
  uint32_t h = Cashier(0, Scrambled(text));
  ASSERT_EQ(Call(64), 0);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, {}, 0));
  // The length counts bytes, not characters: in UTF-8 this text has 37, three for each Chinese
  // character.
  ASSERT_EQ(length, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(buffer, text.size()), text);
  // Starts at the byte right after the text, so even a terminating NUL would fail here. Callers
  // have to rely on the length.
  EXPECT_TRUE(BufferUntouchedFrom(text.size()));
  EXPECT_FALSE(fake.GetFile(kMemPath).has_value());
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_EQ(fake.strayKeys(), 0);
  // The close consumes it: no delete by name.
  EXPECT_EQ(fake.CountOf(Call::CloseFile), 1);
  EXPECT_EQ(fake.CountOf(Call::RemoveFile), 0);
}

// The file goes with the library's handle (delete-on-close), on every way
// out once it was opened, and only the file that was read goes: a fresh
// mem.dat that the host writes as the handle closes stays. An open that
// fails leaves the file.
enum class After { Gone, Stays, Fresh };
// One way through the file step and what becomes of mem.dat. The dividing point is the open: a
// read that fails after it still loses the file, while a denied or held open keeps it. A failing
// close changes neither the result nor the file's removal.
struct ConsumeCase {
  const char* name;
  std::string file;
  int32_t capacity;
  Call fail;  // its first call fails with 5 (Count: none)
  bool held;
  bool freshAtClose;
  int32_t result;
  After after;
};

class MemberConsumeTest : public MemberTest, public ::testing::WithParamInterface<ConsumeCase> {};

TEST_P(MemberConsumeTest, OnlyTheFileThatWasOpenedGoes) {
  const ConsumeCase& c = GetParam();
  Cashier(0, c.file);
  // A file has to exist before it can be held, so it is set here and not left to the helper, which
  // writes the same content again when asked.
  if (c.held) {
    fake.SetFile(kMemPath, c.file);
    fake.HoldFile(kMemPath);
  }
  if (c.fail != Call::Count) fake.FailNth(c.fail, 1, 5);
  const std::string fresh = Scrambled("fresh list");
  if (c.freshAtClose)
    fake.onCall = [this, fresh](qk::platform::Call k) {
      if (k == qk::platform::Call::CloseFile) fake.SetFile(kMemPath, fresh);
    };
  // The count runs from the fake's start, so earlier checks are subtracted.
  const int existsBefore = fake.CountOf(Call::FileExists);
  EXPECT_EQ(Call(c.capacity), c.result);
  fake.onCall = nullptr;
  switch (c.after) {
    case After::Gone: EXPECT_FALSE(fake.GetFile(kMemPath).has_value()); break;
    case After::Stays: EXPECT_EQ(fake.GetFile(kMemPath), c.file); break;
    case After::Fresh: EXPECT_EQ(fake.GetFile(kMemPath), fresh); break;
  }
  EXPECT_EQ(fake.CountOf(Call::RemoveFile), 0);
  // The marker and mem.dat, before the open; nothing after.
  EXPECT_EQ(fake.CountOf(Call::FileExists) - existsBefore, 2);
  EXPECT_EQ(fake.openFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MemberConsumeTest,
    ::testing::Values(
        ConsumeCase{"Copied", Scrambled("abc"), 64, Call::Count, false, false, 0, After::Gone},
        ConsumeCase{"TooSmall", Scrambled("abc"), 2, Call::Count, false, false, 2, After::Gone},
        ConsumeCase{"MemNull", " \r\n", 64, Call::Count, false, false, 1, After::Gone},
        ConsumeCase{"Malformed", "$", 64, Call::Count, false, false, 1, After::Gone},
        ConsumeCase{"ReadFails", Scrambled("abc"), 64, Call::ReadFile, false, false, 1, After::Gone},
        ConsumeCase{"CloseFails", Scrambled("abc"), 64, Call::CloseFile, false, false, 0, After::Gone},
        ConsumeCase{"HeldOpenStays", Scrambled("abc"), 64, Call::Count, true, false, 1, After::Stays},
        ConsumeCase{"OpenDeniedStays", Scrambled("abc"), 64, Call::OpenFileExclusive, false, false, 1,
                    After::Stays},
        ConsumeCase{"FreshFileAtTheCloseStays", Scrambled("abc"), 64, Call::Count, false, true, 0,
                    After::Fresh}),
    [](const ::testing::TestParamInfo<ConsumeCase>& i) { return std::string(i.param.name); });

struct CapacityCase {
  const char* name;
  int32_t capacity;
  int32_t result;
};

class MemberCapacityTest : public MemberTest, public ::testing::WithParamInterface<CapacityCase> {};

// The text has 11 bytes, so capacity 11 is enough and 10 gives result 2. Negative capacities must
// count as too small as well: converted to an unsigned size, -1 would look huge and let the copy
// overrun the buffer.
TEST_P(MemberCapacityTest, CopiesOnlyWhatFits) {
  const CapacityCase& c = GetParam();
  const std::string text = "eleven byte";  // 11
  uint32_t h = Cashier(0, Scrambled(text));
  EXPECT_EQ(Call(c.capacity), c.result);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, {}, c.result));
  // Set on both outcomes, so a caller whose buffer was too small learns the size needed. Other
  // failures leave the length alone.
  EXPECT_EQ(length, 11);
  if (c.result == 0) {
    EXPECT_EQ(std::string(buffer, 11), text);
    EXPECT_TRUE(BufferUntouchedFrom(11));
  } else {
    EXPECT_TRUE(BufferUntouchedFrom(0));
  }
  EXPECT_FALSE(fake.GetFile(kMemPath).has_value());  // consumed either way
  EXPECT_EQ(fake.openFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, MemberCapacityTest,
    ::testing::Values(CapacityCase{"Equal", 11, 0}, CapacityCase{"Larger", 64, 0},
                      CapacityCase{"OneLess", 10, 2}, CapacityCase{"Zero", 0, 2},
                      CapacityCase{"MinusOne", -1, 2}, CapacityCase{"Lowest", INT32_MIN, 2}),
    [](const ::testing::TestParamInfo<CapacityCase>& i) { return i.param.name; });

// The expected text counts for result 0 alone, and an empty line means that no extra log line is
// expected, which is how a success is written.
struct ContentCase {
  const char* name;
  std::string file;
  int32_t result;
  std::string text;     // on result 0
  std::string line;     // a line before the closing one, if any
};

class MemberContentTest : public MemberTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(MemberContentTest, ReadsUpToNulTrimsAndReportsFailures) {
  const ContentCase& c = GetParam();
  uint32_t h = Cashier(0, c.file);
  EXPECT_EQ(Call(64), c.result);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, c.line.empty() ? Lines{} : Lines{c.line}, c.result));
  if (c.result == 0) {
    ASSERT_EQ(length, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(std::string(buffer, c.text.size()), c.text);
    EXPECT_TRUE(BufferUntouchedFrom(c.text.size()));
  } else {
    EXPECT_EQ(length, kUntouched);
    EXPECT_TRUE(BufferUntouchedFrom(0));
  }
  EXPECT_FALSE(fake.GetFile(kMemPath).has_value());
  EXPECT_EQ(fake.openFiles(), 0);
}

// Touches A to F and nothing else, which is enough for hex digits; the case using it shows that
// the decoder accepts either form.
std::string SmallLetters(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Swaps one character and keeps the length, so the grouping of the digits stays as it was. The
// index must lie inside the string.
std::string WithCharAt(std::string s, size_t i, char c) {
  s[i] = c;
  return s;
}

// The cases count on two leading digits and then two digits per byte: index 2 starts the first
// byte's group and index 5 ends the second's, and the error line quotes the whole group. Cutting
// "abcd" to 5 characters leaves the leading pair, the group for "a" and a lone digit that adds
// nothing. Two DELs are appended so that they form a group of their own and fail. NULs are added
// through std::string(1, '\0'), because a literal converted to a string would end at the first
// one.
INSTANTIATE_TEST_SUITE_P(
    Contents, MemberContentTest,
    ::testing::Values(
        ContentCase{"SurroundingSpacesAndLineEnds", "  \r\n" + Scrambled("abc") + "\r\n  ", 0, "abc", ""},
        ContentCase{"ControlsAtBothEnds", "\x01\t" + Scrambled("abc") + "\x1f\x20", 0, "abc", ""},
        ContentCase{"DelIsNotTrimmed", Scrambled("abc") + "\x7f\x7f", 1, "",
                    "GetMember Error: '$\x7f\x7f' is not a valid integer value"},
        ContentCase{"NulEndsTheText", Scrambled("abc") + std::string(1, '\0') + "not hex at all", 0,
                    "abc", ""},
        ContentCase{"NulInsideAGroup", Scrambled("abcd").substr(0, 5) + std::string(1, '\0') + "99", 0,
                    "a", ""},
        ContentCase{"Empty", "", 1, "", "GetMember Mem Null"},
        ContentCase{"OnlySpacesAndControls", " \r\n\t\x1f ", 1, "", "GetMember Mem Null"},
        ContentCase{"StartsWithNul", std::string(1, '\0') + Scrambled("abc"), 1, "",
                    "GetMember Mem Null"},
        ContentCase{"GInside", WithCharAt(Scrambled("abc"), 5, 'G'), 1, "",
                    "GetMember Error: '$" + WithCharAt(Scrambled("abc"), 5, 'G').substr(4, 2) +
                        "' is not a valid integer value"},
        ContentCase{"SpaceInside", WithCharAt(Scrambled("abc"), 2, ' '), 1, "",
                    "GetMember Error: '$ " + Scrambled("abc").substr(3, 1) +
                        "' is not a valid integer value"},
        ContentCase{"TwoCharacters", "5A", 1, "", "GetMember Error: '$' is not a valid integer value"},
        ContentCase{"ThreeCharacters", " 5A3 ", 0, qk::UnscrambleText("5A3", ""), ""},
        ContentCase{"SmallLetters", SmallLetters(Scrambled("Hi, 王五")), 0, "Hi, 王五", ""}),
    [](const ::testing::TestParamInfo<ContentCase>& i) { return i.param.name; });

// The helper answers 0 but leaves no file. This ends before an open is tried and logs no error,
// unlike a file that exists and can't be opened.
TEST_F(MemberTest, MissingFileIsResultOneWithoutALine) {
  uint32_t h = Cashier(0);
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, {}, 1));
  EXPECT_EQ(fake.CountOf(Call::OpenFileExclusive), 0);
  EXPECT_EQ(length, kUntouched);
}

TEST_F(MemberTest, FileHeldOpenGivesTheOpenFailureAndStays) {
  uint32_t h = Cashier(0, Scrambled("held"));
  fake.SetFile(kMemPath, Scrambled("held"));
  fake.HoldFile(kMemPath);
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(fake.TakeLines(),
            CashierLines(h,
                         {"GetMember Error: Cannot open file \"C:\\RealName\\mem.dat\". The process "
                          "cannot access the file because it is being used by another process"},
                         1));
  EXPECT_EQ(fake.GetFile(kMemPath), Scrambled("held"));
  // The open gave no handle, so there is nothing to close, and with no close there is no deletion
  // either.
  EXPECT_EQ(fake.CountOf(Call::CloseFile), 0);
  EXPECT_EQ(fake.CountOf(Call::RemoveFile), 0);
  EXPECT_EQ(length, kUntouched);
}

struct ReadFaultCase {
  Call call;
  std::string line;
};

class MemberReadFaultTest : public MemberTest, public ::testing::WithParamInterface<ReadFaultCase> {};

// Both faults strike after the open succeeded, so the list is lost although nothing was delivered.
// Error 5 reaches the log as its message text, without the file name that a failed open adds.
TEST_P(MemberReadFaultTest, FailedReadIsAnErrorAndStillConsumes) {
  const ReadFaultCase& c = GetParam();
  uint32_t h = Cashier(0, Scrambled("abc"));
  fake.FailNth(c.call, 1, 5);
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(fake.TakeLines(), CashierLines(h, {c.line}, 1));
  EXPECT_EQ(length, kUntouched);
  EXPECT_FALSE(fake.GetFile(kMemPath).has_value());
  EXPECT_EQ(fake.openFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, MemberReadFaultTest,
                         ::testing::Values(ReadFaultCase{Call::FileSize, "GetMember Error: Access is denied"},
                                           ReadFaultCase{Call::ReadFile, "GetMember Error: Access is denied"}),
                         [](const ::testing::TestParamInfo<ReadFaultCase>& i) {
                           return std::string(qk::platform::CallName(i.param.call));
                         });

// The first call uses up the file even though nothing fits, so a retry can't read it again and has
// to send a second message. A helper that answers just once would leave the caller without the
// list.
TEST_F(MemberTest, CallerAskingAgainAfterTooSmallGetsANewAnswer) {
  const std::string text(40, 'm');
  Cashier(0, Scrambled(text));
  EXPECT_EQ(Call(10), 2);
  EXPECT_EQ(length, 40);
  // Reset so that the 40 checked below must come from the second call.
  length = kUntouched;
  EXPECT_EQ(Call(64), 0);  // the helper writes the file anew
  EXPECT_EQ(length, 40);
  EXPECT_EQ(std::string(buffer, 40), text);
  EXPECT_EQ(fake.sent.size(), 2u);
}

TEST_F(MemberTest, LargeMemberTextComesThroughWhole) {
  std::string text;
  // Runs through the byte values 1 to 254. Zero is left out because a test of exact length should
  // not depend on how a NUL is treated.
  for (int i = 0; i < 200000; ++i) text.push_back(static_cast<char>(1 + i % 254));
  Cashier(0, Scrambled(text, 0xC3));
  // One byte more than the capacity passed in, so a terminator or an overrun by one shows up as a
  // changed last byte.
  std::vector<char> big(text.size() + 1, static_cast<char>(kPoison));
  int32_t len = kUntouched;
  EXPECT_EQ(GetMember(big.data(), static_cast<int32_t>(text.size()), &len), 0);
  EXPECT_EQ(len, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(big.data(), text.size()), text);
  EXPECT_EQ(static_cast<unsigned char>(big.back()), kPoison);
}

// The heap a call takes: one block of the file's size for its bytes, the
// list written straight into the caller's buffer, and a few small blocks
// (paths, log lines). Every byte asked for while the call runs is counted,
// so the sum bounds the most held at once; for a list too large for the
// caller's buffer nothing of the list's size is asked for at all.
TEST_F(MemberTest, HeapIsTheFilesSizeAndALittle) {
  // 1,048,576 bytes of text, stored as two digits each, make a file of about 2 MiB. The 64 KiB
  // allowed on top is far below the text's own size, so a separate decoded copy would already
  // break the bound.
  std::string text;
  for (int i = 0; i < 1 << 20; ++i) text.push_back(static_cast<char>(1 + i % 254));
  const std::string file = "\r\n" + Scrambled(text, 0x11) + "\r\n";
  std::vector<char> big(text.size(), static_cast<char>(kPoison));
  Cashier(0);
  for (int32_t capacity : {static_cast<int32_t>(text.size()), 100}) {
    fake.SetFile(kMemPath, file);  // in place before the call: the host's copy is not the library's
    int32_t len = kUntouched;
    // Counting covers GetMember alone. The expectations come after it is switched off, since they
    // may allocate too.
    qk::test::ArmAllocFault(0);
    const int32_t r = GetMember(big.data(), capacity, &len);
    qk::test::DisarmAllocFault();
    EXPECT_EQ(r, capacity == 100 ? QKRN_MEMBER_TOO_SMALL : QKRN_MEMBER_COPIED);
    EXPECT_EQ(len, static_cast<int32_t>(text.size()));
    EXPECT_LE(qk::test::AllocatedBytes(), file.size() + 64 * 1024) << "capacity " << capacity;
  }
  // The second round, with capacity 100, came after the full copy into the same buffer. Finding
  // the text still whole shows that the refused call wrote nothing there.
  EXPECT_EQ(std::string(big.data(), text.size()), text);
}

// The second path has a drive but no backslash, so its directory part is just "E:" and the file
// name follows directly, giving "E:mem.dat".
TEST_F(MemberTest, PathsAreBesideTheExecutable) {
  struct PathCase {
    const char* exe;
    const char* mem;
  };
  for (PathCase c : {PathCase{"D:\\Cafe\\RealName\\bin\\app.exe", "D:\\Cafe\\RealName\\bin\\mem.dat"},
                     PathCase{"E:app.exe", "E:mem.dat"}}) {
    fake.exePath = c.exe;
    Cashier(0, std::nullopt);
    // Set by hand, because the helper writes to the fixed kMemPath, which is not where these
    // executables look.
    fake.SetFile(c.mem, Scrambled("here"));
    length = kUntouched;
    EXPECT_EQ(Call(64), 0) << c.exe;
    EXPECT_EQ(length, 4);
    EXPECT_FALSE(fake.GetFile(c.mem).has_value());
  }
}

// ---- no executable path

// Without the executable's directory the library has no member file and no
// server marker to look at: nothing in the current directory is read or
// deleted, nothing is sent, and the result is 1.
struct NoBaseCase {
  const char* name;
  const char* exePath;
  bool pathQueryFails;
};
// Found by GoogleTest through argument-dependent lookup. Without it a failing case would be shown
// as the raw bytes of the struct, pointers included.
void PrintTo(const NoBaseCase& c, std::ostream* os) { *os << c.name; }

class MemberNoBaseTest : public MemberTest, public ::testing::WithParamInterface<NoBaseCase> {};

TEST_P(MemberNoBaseTest, NothingIsSentReadOrDeleted) {
  const NoBaseCase& c = GetParam();
  fake.exePath = c.exePath;
  if (c.pathQueryFails) fake.FailNth(Call::ExePath, 1);
  // Both sides are published and would answer 0 with a list, so silence can't be blamed on a
  // missing window.
  Cashier(0, Scrambled("from the host"));
  Server(0, Scrambled("from the host"));
  // What a lookup relative to the current directory would find.
  fake.SetFile("mem.dat", Scrambled("current directory"));
  fake.SetFile("qkServer.exe", "MZ");
  const long before = fake.TotalCalls();
  EXPECT_EQ(Call(64), QKRN_MEMBER_NONE);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到GetMember"), L("返回:1")}));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(fake.GetFile("mem.dat"), Scrambled("current directory"));
  EXPECT_EQ(fake.GetFile("qkServer.exe"), "MZ");
  // Checks each platform call made since the baseline against a short list of permitted kinds. A
  // registry read, a window lookup or a file check would fail here, even one that left no other
  // trace.
  for (long i = before; i < fake.TotalCalls(); ++i) {
    const qk::platform::Call k = fake.calls[static_cast<size_t>(i)];
    EXPECT_TRUE(k == Call::ExePath || k == Call::ThreadId || qk::fake::IsCallStatusCall(k))
        << qk::platform::CallName(k);
  }
  EXPECT_EQ(length, kUntouched);
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

INSTANTIATE_TEST_SUITE_P(Paths, MemberNoBaseTest,
                         ::testing::Values(NoBaseCase{"PathQueryFails", "C:\\RealName\\caller.exe", true},
                                           NoBaseCase{"EmptyPath", "", false},
                                           NoBaseCase{"BareName", "caller.exe", false}),
                         [](const ::testing::TestParamInfo<NoBaseCase>& i) { return std::string(i.param.name); });

// ---- null pointers

TEST_F(MemberTest, NullLengthAsksNothingAndKeepsTheFile) {
  // The helper would replace "old" if it were asked, so the unchanged file shows that the null
  // length is noticed before the message goes out.
  Cashier(0, Scrambled("abc"));
  fake.SetFile(kMemPath, Scrambled("old"));
  EXPECT_EQ(GetMember(buffer, 64, nullptr), 1);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到GetMember"), L("返回:1")}));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(fake.GetFile(kMemPath), Scrambled("old"));
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

// Even with capacity 64, enough for the 3 bytes, a null buffer gives result 2 and the length. The
// file is consumed as in other refusals, so each round publishes a helper that writes it again.
TEST_F(MemberTest, NullBufferTakesNothingButTellsTheLength) {
  for (int32_t capacity : {64, 0}) {
    Cashier(0, Scrambled("abc"));
    length = kUntouched;
    EXPECT_EQ(GetMember(nullptr, capacity, &length), 2) << capacity;
    EXPECT_EQ(length, 3);
    EXPECT_FALSE(fake.GetFile(kMemPath).has_value());
  }
}

// ---- every platform call of a successful read failing in turn

TEST(MemberFaultSweep, EveryPathClosesTheFileAndStaysWithinTheBuffer) {
  const std::string text = "member text";
  const std::string file = "\r\n" + Scrambled(text) + "\r\n";
  // Shared by the clean run and each faulted round, so that both make the same calls up to the
  // fault and a call number means the same in each.
  auto setUp = [&](FakePlatform& fake) {
    qk::LibraryStart();
    qk::SetRegistered();
    uint32_t h = fake.AddWindow("TfrmHelperCon", [&fake, file](const SentMessage&) {
      fake.SetFile(kMemPath, file);
      return Reply{true, 0, 0};
    });
    fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", U(h));
  };
  long total = 0;
  {
    FakeScope scope;
    setUp(scope.fake());
    long before = scope.fake().TotalCalls();
    char buf[16];
    int32_t len = 0;
    ASSERT_EQ(GetMember(buf, 11, &len), 0);
    // Read before detaching, so the sweep ends with GetMember's last call. The number counts from
    // the fake's first call, set-up included, which is why calls[n - 1] below names the call.
    total = scope.fake().TotalCalls();
    ASSERT_GT(total, before);
    qk::DetachHandler(0);
  }
  // Each round starts on a new platform, so no state left by one fault can hide or cause the next.
  for (long n = 1; n <= total; ++n) {
    FakeScope scope;
    FakePlatform& fake = scope.fake();
    setUp(fake);
    fake.FailAtCall(n);
    // Capacity 11 fits the text exactly and leaves 5 poisoned bytes behind it as a guard against
    // writing too far.
    unsigned char buf[16];
    std::memset(buf, kPoison, sizeof buf);
    int32_t len = kUntouched;
    const int32_t r = GetMember(buf, 11, &len);
    const Call failed = n <= fake.TotalCalls() ? fake.calls[n - 1] : Call::Count;
    SCOPED_TRACE("failing call " + std::to_string(n) + " (" + qk::platform::CallName(failed) + ")");
    EXPECT_EQ(fake.openFiles(), 0);
    EXPECT_EQ(fake.strayKeys(), 0);
    for (size_t i = 11; i < sizeof buf; ++i) EXPECT_EQ(buf[i], kPoison);
    // Some calls may fail without spoiling the read, so success is accepted, but then the text
    // must be complete. Otherwise the result is 1 with length and buffer unchanged; a partly
    // filled buffer is never an accepted outcome.
    if (r == 0) {
      EXPECT_EQ(len, 11);
      EXPECT_EQ(std::memcmp(buf, text.data(), 11), 0);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(len, kUntouched);
      for (size_t i = 0; i < 11; ++i) EXPECT_EQ(buf[i], kPoison);
    }
    // A failed channel lookup drops the lines after it; otherwise the call
    // ends with its closing line.
    if (failed != Call::CompareNoCase && !fake.lines.empty()) {
      const std::string& last = fake.lines.back();
      const std::string closing = "返回:" + U(static_cast<uint32_t>(r));
      // Compares the end of the last line, whatever prefix it has. The min keeps the start
      // position from wrapping below zero when the line is shorter than the closing text; the
      // comparison then fails in the normal way.
      EXPECT_EQ(last.substr(last.size() - std::min(last.size(), closing.size())), closing);
    }
    // Must come before the scope ends, so that the library lets go while this round's fake is
    // still there.
    qk::DetachHandler(0);
  }
}

}  // namespace
