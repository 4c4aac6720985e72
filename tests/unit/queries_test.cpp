// Queries with replies on the fake platform: the reply token, the mailbox
// reader, and GetActivation, qkhcbGetSomeStr and GetDATAttr with a helper
// window that leaves its reply in the mailbox the way the host does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "Base64/Base64.h"
#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/RegText.h"
#include "qkRN/Reply.h"
#include "qkrn.h"

using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::RegValue;
using qk::fake::SentMessage;
using qk::platform::Call;
using qk::platform::RegRoot;

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;
// The registry key, under LocalMachine, where every reply in these tests is left and looked for;
// the value name is an export's prefix followed by the token.
constexpr const char* kMailbox = "Software\\Brivane\\qkrnEx";
const std::string kToken = "246836";  // the fake's thread 2468 in process 36

// Expected log lines carry the fake's thread id in brackets in front of the text, so a literal
// handed to this helper is the bare message.
std::string L(const std::string& s) { return "[2468]" + s; }

// The four bytes of an integer field in a record, lowest byte first. The shift works on the
// unsigned copy, so negative values come out in two's complement: -2 gives FE FF FF FF.
std::string LE(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(u >> (8 * i));
  return s;
}

// Copies the bytes without a bounds check and without a NUL. The caller keeps at + s.size() inside
// the block and appends '\0' itself where the expected bytes need one.
void Put(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

// Joins with bare commas and does no quoting. An item that holds a comma or a blank has to bring
// its own quotes, as "\"x,y\"" does below, or the split will see two items.
std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s;
}

// Where two byte blocks first differ, for readable failures.
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  // Sizes are compared first because the loop indexes both blocks by the length of got.
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
             std::to_string(want[i]);
  return "";
}

// ---- the reply token

struct TokenCase {
  uint32_t thread, process;
  const char* token;
};
class ReplyTokenTest : public ::testing::TestWithParam<TokenCase> {};
// The token is the two decimal numbers run together, with no separator and no padding, so thread 8
// in process 36 gives 836. It names the mailbox value, so the host and the library have to build
// the same text.
TEST_P(ReplyTokenTest, ThreadThenProcessInDecimal) {
  FakeScope scope;
  scope.fake().threadId = GetParam().thread;
  scope.fake().processId = GetParam().process;
  EXPECT_EQ(qk::ReplyToken(), GetParam().token);
}
// The large ids catch a signed conversion: 0x80000000 has to print as 2147483648 and not as a
// negative number, and the 7 of the process follows directly. A zero thread id still gives its
// digit, hence "01".
INSTANTIATE_TEST_SUITE_P(Ids, ReplyTokenTest,
                         ::testing::Values(TokenCase{8, 36, "836"}, TokenCase{2468, 36, "246836"},
                                           TokenCase{0, 1, "01"},
                                           TokenCase{0x80000000u, 7, "21474836487"},
                                           TokenCase{0xFFFFFFFFu, 0xFFFFFFFFu,
                                                     "42949672954294967295"}));

// ---- the mailbox reader

constexpr const char* kName = "GetActInfo246836";
// Preset in the output string before a read, so that a failed read that clears or partly fills the
// string shows up as a difference.
const std::string kUntouched = "\xbd untouched";

// One state of the mailbox and one optional fault, with what ReadReply has to return, hand out and
// leave behind.
struct ReadCase {
  const char* name;
  bool key;            // the mailbox key exists
  bool value;          // the value exists
  RegValue stored;     // its type and bytes
  bool deny;           // full access refused
  Call fail;           // this kind's first call fails (Count: none)
  bool result;
  std::string reply;   // when result is true
  bool stays;          // the value is still there afterwards
};

class ReadReplyTest : public ::testing::TestWithParam<ReadCase> {};

// On false the output must keep its preset text, and on true it must be the whole decoded reply.
// Whether the value stays is checked apart from the result, because a failed delete still returns
// true with the value left in place.
TEST_P(ReadReplyTest, TestsReadsDecodesDeletesAndAlwaysCloses) {
  const ReadCase& c = GetParam();
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  if (c.key) fake.CreateKey(RegRoot::LocalMachine, kMailbox);
  if (c.value) fake.SetValue(RegRoot::LocalMachine, kMailbox, kName, c.stored);
  if (c.deny) fake.DenyKey(RegRoot::LocalMachine, kMailbox);
  if (c.fail != Call::Count) fake.FailNth(c.fail, 1);
  std::string reply = kUntouched;
  EXPECT_EQ(qk::ReadReply(kName, reply), c.result);
  EXPECT_EQ(reply, c.result ? c.reply : kUntouched);
  EXPECT_EQ(fake.GetValue(RegRoot::LocalMachine, kMailbox, kName).has_value(), c.stays);
  EXPECT_EQ(fake.openKeys(), 0);
  EXPECT_EQ(fake.CountOf(Call::OpenKey), 1);  // one handle serves test, read and delete
  EXPECT_TRUE(fake.TakeLines().empty());      // the reader logs nothing
}

// Stores the bytes exactly as given: a terminating NUL is part of the value only when the caller's
// string contains it. The default type is plain text; the rows pass 2, 3 or 4 for the other types
// their names tell.
RegValue Sz(const std::string& bytes, uint32_t type = qk::platform::kRegSz) { return RegValue{type, bytes}; }
constexpr Call kNone = Call::Count;
// Eight Base64 characters and their NUL. The explicit length 9 is needed because building a string
// from the bare literal would stop at the NUL.
const std::string kHelloZ = std::string("aGVsbG8=\0", 9);

// A NUL in the stored text ends it: "aGk=\0aGk=\0" gives just "hi". A NUL that comes out of the
// decoding is data: "YQBi" gives the three bytes a, NUL, b. Text that decodes to nothing, such as
// the three characters "QQE", still counts as a reply, so the result is true and the value is
// deleted. A value of a type other than text is refused and left where it is. Once the text has
// been read, a failing delete or close no longer changes the result.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReadReplyTest,
    ::testing::Values(
        ReadCase{"MissingKey", false, false, {}, false, kNone, false, "", false},
        ReadCase{"MissingValue", true, false, {}, false, kNone, false, "", false},
        ReadCase{"FullAccessRefused", true, true, Sz(kHelloZ), true, kNone, false, "", true},
        ReadCase{"Text", true, true, Sz(kHelloZ), false, kNone, true, "hello", false},
        ReadCase{"ExpandTextReadUnexpanded", true, true, Sz(kHelloZ, 2), false, kNone, true, "hello", false},
        ReadCase{"UpToTheFirstNul", true, true, Sz(std::string("aGk=\0aGk=\0", 10)), false, kNone, true, "hi", false},
        ReadCase{"NoTerminatorStored", true, true, Sz("aGk="), false, kNone, true, "hi", false},
        ReadCase{"NulInsideTheReply", true, true, Sz(std::string("YQBi\0", 5)), false, kNone, true, std::string("a\0b", 3), false},
        ReadCase{"WrappedText", true, true, Sz(std::string("aGVs\r\nbG8=\0", 11)), false, kNone, true, "hello", false},
        ReadCase{"EmptyTextIsTakenAndDeleted", true, true, Sz(std::string("\0", 1)), false, kNone, true, "", false},
        ReadCase{"NoDataIsTakenAndDeleted", true, true, Sz(""), false, kNone, true, "", false},
        ReadCase{"OneToThreeCharsDecodeToNothing", true, true, Sz(std::string("QQE\0", 4)), false, kNone, true, "", false},
        ReadCase{"NumberValueStays", true, true, Sz(std::string("\x05\0\0\0", 4), 4), false, kNone, false, "", true},
        ReadCase{"BinaryValueStays", true, true, Sz("aGk=", 3), false, kNone, false, "", true},
        ReadCase{"OpenFails", true, true, Sz(kHelloZ), false, Call::OpenKey, false, "", true},
        ReadCase{"TestFails", true, true, Sz(kHelloZ), false, Call::QueryValue, false, "", true},
        ReadCase{"DeleteFailingStillTrue", true, true, Sz(kHelloZ), false, Call::DeleteValue, true, "hello", true},
        ReadCase{"CloseFailingStillTrue", true, true, Sz(kHelloZ), false, Call::CloseKey, true, "hello", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ReadReply changes the output and deletes the value only after a complete read. When the second
// query fails, the reply therefore stays in the mailbox, and the key is closed on this path too.
TEST(ReadReply, AFailedDataReadLeavesTheValueAndTheReply) {
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  // Too large for the first query, so the data comes in a second one.
  fake.SetValue(RegRoot::LocalMachine, kMailbox, kName,
                Sz(std::string(qk::kReplyFirstRead, 'A') + kHelloZ));
  fake.FailNth(Call::QueryValue, 2);  // the sized read, after the first query
  std::string reply = kUntouched;
  EXPECT_FALSE(qk::ReadReply(kName, reply));
  EXPECT_EQ(reply, kUntouched);
  EXPECT_TRUE(fake.GetValue(RegRoot::LocalMachine, kMailbox, kName).has_value());
  EXPECT_EQ(fake.openKeys(), 0);
}

// ---- one registry text read: one query, a sized read only for a large value

struct RegTextCase {
  const char* name;
  bool present;
  RegValue stored;
  // The bytes offered to the first query. A value that fits costs one query, and a larger one
  // needs at least one more.
  size_t firstRead;
  int growths;       // the value grows this many times, before each sized read
  Call fail;         // this kind's call numbered failAt fails (Count: none)
  int failAt;
  qk::RegText result;
  std::string text;  // when Ok
  // The number of QueryValue calls the read may take, failed ones included.
  int queries;
};

// The value's text after g growths: each one adds a block of 'g'.
std::string Grown(const std::string& text, int g) { return text + std::string(5000 * g, 'g'); }

class RegTextTest : public ::testing::TestWithParam<RegTextCase> {};

// Checks the text, the result and the number of queries together, since a reader that asked for
// the size first would return the same text with one query too many.
TEST_P(RegTextTest, OneQueryUnlessTheValueDoesNotFit) {
  const RegTextCase& c = GetParam();
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  fake.CreateKey(RegRoot::LocalMachine, kMailbox);
  if (c.present) fake.SetValue(RegRoot::LocalMachine, kMailbox, kName, c.stored);
  if (c.fail != Call::Count) fake.FailNth(c.fail, c.failAt);
  int grown = 0, queries = 0;
  // Plays another process that rewrites the value between two queries. The counter starts with the
  // hook, and calls of other kinds, such as the OpenKey below, pass through it uncounted.
  fake.onCall = [&](Call kind) {
    // Before each sized read (query 2, 3, ...) while growths are left.
    if (kind != Call::QueryValue || ++queries < 2 || grown >= c.growths) return;
    ++grown;
    RegValue v = c.stored;
    // The stored terminator is cut off, the growth added and a new terminator put at the end. It
    // starts from c.stored each time, so the sizes don't compound: 64 characters become 5064 after
    // one growth and 10064 after two.
    v.data = Grown(v.data.substr(0, v.data.size() - 1), grown) + std::string(1, '\0');
    fake.SetValue(RegRoot::LocalMachine, kMailbox, kName, v);
  };
  qk::platform::Handle key = 0;
  ASSERT_EQ(fake.OpenKey(RegRoot::LocalMachine, kMailbox, qk::platform::kKeyAllAccess, &key), 0);
  std::string text = kUntouched;
  // Only the queries made by ReadRegText are of interest, so the count is taken as a difference.
  const int before = fake.CountOf(Call::QueryValue);
  EXPECT_EQ(qk::ReadRegText(key, kName, &text, c.firstRead), c.result);
  // For Missing, NotText and Failed alike, the output string keeps what it held before.
  EXPECT_EQ(text, c.result == qk::RegText::Ok ? c.text : kUntouched);
  EXPECT_EQ(fake.CountOf(Call::QueryValue) - before, c.queries);
  // The hook refers to grown and queries, which are destroyed before scope because they were
  // declared after it. Taking the hook out here keeps a later platform call from touching dead
  // variables.
  fake.onCall = nullptr;
  fake.CloseKey(key);
}

// Adds the one NUL that text is normally stored with. It counts towards the size: Z(k64) is 65
// bytes, one more than a first read of 64.
std::string Z(const std::string& s) { return s + std::string(1, '\0'); }
const std::string k64(64, 'h');

// A value that grew makes a sized read fail and be repeated. With one growth, query 1 finds 65
// bytes, query 2 is too small for the 5065 now there and query 3 gets them. The limit is five
// queries, the first and four sized ones, so three growths are still read and endless growth ends
// as Failed. A first read of 1 << 20 is cut down, since 5001 bytes still take two queries. An
// error in the first query gives Missing, one in a sized read Failed. An empty value counts as
// empty text whatever its type.
INSTANTIATE_TEST_SUITE_P(
    Values, RegTextTest,
    ::testing::Values(
        RegTextCase{"SmallText", true, Sz(Z("65636")), 64, 0, Call::Count, 0, qk::RegText::Ok, "65636", 1},
        RegTextCase{"ExactlyTheFirstRead", true, Sz(k64), 64, 0, Call::Count, 0, qk::RegText::Ok, k64, 1},
        RegTextCase{"OneByteOverTheFirstRead", true, Sz(Z(k64)), 64, 0, Call::Count, 0, qk::RegText::Ok, k64, 2},
        RegTextCase{"ReplySizedFirstRead", true, Sz(Z(std::string(4000, 'r'))), qk::kReplyFirstRead, 0,
                    Call::Count, 0, qk::RegText::Ok, std::string(4000, 'r'), 1},
        RegTextCase{"FirstReadIsCappedAtTheStackBuffer", true, Sz(Z(std::string(5000, 'r'))), 1 << 20, 0,
                    Call::Count, 0, qk::RegText::Ok, std::string(5000, 'r'), 2},
        RegTextCase{"GrewOnceIsReadAgain", true, Sz(Z(k64)), 64, 1, Call::Count, 0, qk::RegText::Ok,
                    Grown(k64, 1), 3},
        RegTextCase{"GrewThriceIsStillRead", true, Sz(Z(k64)), 64, 3, Call::Count, 0, qk::RegText::Ok,
                    Grown(k64, 3), 5},
        RegTextCase{"KeepsGrowingFails", true, Sz(Z(k64)), 64, 100, Call::Count, 0, qk::RegText::Failed, "", 5},
        RegTextCase{"UpToTheFirstZero", true, Sz(std::string("65\0" "8", 4)), 64, 0, Call::Count, 0,
                    qk::RegText::Ok, "65", 1},
        RegTextCase{"LargeUpToTheFirstZero", true, Sz(std::string("65\0", 3) + k64), 64, 0, Call::Count, 0,
                    qk::RegText::Ok, "65", 2},
        RegTextCase{"ExpandTextUnexpanded", true, Sz(Z("%X%"), 2), 64, 0, Call::Count, 0, qk::RegText::Ok, "%X%", 1},
        RegTextCase{"Missing", false, Sz(""), 64, 0, Call::Count, 0, qk::RegText::Missing, "", 1},
        RegTextCase{"EmptyOfAnyTypeIsEmptyText", true, Sz("", 4), 64, 0, Call::Count, 0, qk::RegText::Ok, "", 1},
        RegTextCase{"Number", true, Sz(std::string("\x92\x02\0\0", 4), 4), 64, 0, Call::Count, 0,
                    qk::RegText::NotText, "", 1},
        RegTextCase{"LargeBinary", true, Sz(k64 + k64, 3), 64, 0, Call::Count, 0, qk::RegText::NotText, "", 2},
        RegTextCase{"FirstQueryFails", true, Sz(Z("65636")), 64, 0, Call::QueryValue, 1, qk::RegText::Missing, "", 1},
        RegTextCase{"SizedReadFails", true, Sz(Z(k64)), 64, 0, Call::QueryValue, 2, qk::RegText::Failed, "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Missing is the answer of the first query alone. Here that query has already found the value, so
// its loss before the second one has to come back as Failed, with the output untouched.
TEST(ReadRegText, ValueGoneBeforeTheSizedReadFails) {
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  fake.SetValue(RegRoot::LocalMachine, kMailbox, kName, Sz(Z(k64)));
  int queries = 0;
  fake.onCall = [&](Call kind) {
    // Runs ahead of the second query while the caller still holds its handle. The whole key goes,
    // and the value with it.
    if (kind == Call::QueryValue && ++queries == 2) fake.RemoveKey(RegRoot::LocalMachine, kMailbox);
  };
  qk::platform::Handle key = 0;
  ASSERT_EQ(fake.OpenKey(RegRoot::LocalMachine, kMailbox, qk::platform::kKeyAllAccess, &key), 0);
  std::string text = kUntouched;
  EXPECT_EQ(qk::ReadRegText(key, kName, &text), qk::RegText::Failed);
  EXPECT_EQ(text, kUntouched);
  // The hook refers to the local counter, which dies before the fake does, so it is removed first.
  fake.onCall = nullptr;
  fake.CloseKey(key);
}

// ReadReply deletes what it hands out. The second call finds no value and returns false, so one
// reply can't answer two requests.
TEST(ReadReply, EachReplyIsTakenOnce) {
  FakeScope scope;
  scope.fake().SetValue(RegRoot::LocalMachine, kMailbox, kName, Sz(kHelloZ));
  std::string reply;
  EXPECT_TRUE(qk::ReadReply(kName, reply));
  // Puts the preset back, so that the check below tells an untouched string from one still holding
  // the first reply.
  reply = kUntouched;
  EXPECT_FALSE(qk::ReadReply(kName, reply));
  EXPECT_EQ(reply, kUntouched);
}

// Any one platform call failing: the key is closed, and the reply is either
// untouched (false) or the whole decoded text (true).
TEST(ReadReply, EveryFailurePointClosesTheKey) {
  // The number of platform calls in a run without faults. It is taken from the code itself, so the
  // loop below keeps covering each call when ReadReply gains or loses one.
  long total = 0;
  {
    FakeScope scope;
    scope.fake().SetValue(RegRoot::LocalMachine, kMailbox, kName, Sz(kHelloZ));
    std::string reply;
    ASSERT_TRUE(qk::ReadReply(kName, reply));
    total = scope.fake().TotalCalls();
  }
  // Call numbers start at 1. Each round gets a fresh fake, because a fault or a deleted value from
  // one round would change the next.
  for (long n = 1; n <= total; ++n) {
    FakeScope scope;
    FakePlatform& fake = scope.fake();
    fake.SetValue(RegRoot::LocalMachine, kMailbox, kName, Sz(kHelloZ));
    fake.FailAtCall(n);
    std::string reply = kUntouched;
    bool ok = qk::ReadReply(kName, reply);
    // Shows that the armed fault was really reached; a round whose fault did not fire would test
    // nothing.
    EXPECT_TRUE(fake.faultFired()) << n;
    EXPECT_EQ(reply, ok ? "hello" : kUntouched) << n;
    EXPECT_EQ(fake.openKeys(), 0) << n;
  }
}

// ---- the exports

// A helper window that behaves like the host: it finds the token in the
// record, leaves the Base64 text of `text` under prefix + token, and answers.
struct HostReply {
  std::string text;
  // The word the window answers the message with. GetActivation returns it as it is, while the
  // other two exports compare it with the length of the reply.
  uint32_t answer = 0;
  // When false, the window answers but puts nothing in the mailbox.
  bool write = true;
  bool handled = true;  // false: the answer comes too late
};

class QueryTest : public ::testing::Test {
 protected:
  // The members below are initialised before this body runs, so LibraryStart already works on the
  // fake platform. The lines it writes are dropped, which lets the tests compare the complete log
  // of one call.
  QueryTest() {
    qk::LibraryStart();
    fake.TakeLines();
  }
  // Runs while scope is still alive, since members are destroyed after the destructor body; the
  // library detaches from the fake and not from a platform that is already gone.
  ~QueryTest() override { qk::DetachHandler(0); }

  // Adds a window of class cls that reads the token at byte tokenAt of the request. prefix is kept
  // as a bare pointer and has to outlive the window, which the string literals passed here do.
  uint32_t Helper(const char* cls, size_t tokenAt, const char* prefix, HostReply r) {
    return fake.AddWindow(cls, [this, tokenAt, prefix, r](const SentMessage& m) {
      if (r.write && m.bytes.size() > tokenAt) {
        // Reads up to the first NUL, so it relies on the library writing a terminator after the
        // token. With a wrong or unterminated token the reply lands under another name, and the
        // test fails for want of a reply.
        std::string token(m.bytes.c_str() + tokenAt);
        fake.SetText(RegRoot::LocalMachine, kMailbox, prefix + token, qk::Base64Encode(r.text));
      }
      return qk::fake::Reply{r.handled, r.answer, r.handled ? 0u : 1460u};
    });
  }
  // Puts a reply in the mailbox before the call, the way an earlier request would have left it.
  void Waiting(const std::string& name, const std::string& text) {
    fake.SetText(RegRoot::LocalMachine, kMailbox, name, qk::Base64Encode(text));
  }
  bool Present(const std::string& name) {
    return fake.GetValue(RegRoot::LocalMachine, kMailbox, name).has_value();
  }
  // The three log lines of one send, in order. The defaults describe a message that was delivered:
  // result 1 and last error 0.
  Lines SendLines(uint32_t window, int code, int result = 1, uint32_t lastError = 0) {
    (void)window;
    return {L("向Qikon发送数据:" + std::to_string(code)),
            L("SendMessageTimeout result:" + std::to_string(result)),
            L("GetLastError:" + std::to_string(lastError))};
  }

  // scope has to stay ahead of fake: members are initialised in the order of declaration, and fake
  // is taken from scope.
  FakeScope scope;
  FakePlatform& fake = scope.fake();
};

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- GetActivation

constexpr size_t kActSize = 1804;
// With the token this makes the value name GetActInfo246836.
const std::string kActPrefix = "GetActInfo";

// A record as a caller fills it, with a sentinel byte just past it.
Bytes CallerActivation(const std::string& cbIDCard = "CB-0001",
                       const std::string& sCardID = "CALLER-CARD",
                       const std::string& sIDCard = "440100199001011234") {
  // One byte longer than the record. The extra byte holds 0xbd, and a write past the end of the
  // record changes it.
  Bytes b(kActSize + 1);
  // Fills the record with values from 0x20 to 0x79. None is zero, so a byte the library ought to
  // have cleared stands out in the comparison.
  for (size_t i = 0; i < kActSize; ++i) b[i] = static_cast<unsigned char>(0x20 + (i * 13) % 90);
  b[kActSize] = 0xbd;
  // Clears the width w and copies at most w bytes. A text that fills its field leaves no NUL
  // inside it, which is the case the 31-character tests need.
  auto field = [&](size_t at, size_t w, const std::string& s) {
    std::memset(b.data() + at, 0, w);
    std::memcpy(b.data() + at, s.data(), std::min(w, s.size()));
  };
  field(0, 31, cbIDCard);
  field(31, 31, sCardID);
  field(140, 31, sIDCard);
  return b;
}

// The record as returned: zero but for the caller's first field and the
// given (offset, bytes) pieces; the sentinel is still there.
Bytes Returned(const std::string& cbIDCard, const std::vector<std::pair<size_t, std::string>>& pieces) {
  // Starts from zeros because GetActivation clears the record apart from the first field, whether
  // or not a reply comes. Bytes of the caller's other fields would show up as differences.
  Bytes b(kActSize + 1, 0);
  b[kActSize] = 0xbd;
  Put(b, 0, cbIDCard.substr(0, 31));
  // The pieces are laid down in order without a NUL; the zeros underneath serve as terminators.
  for (const auto& [at, s] : pieces) Put(b, at, s);
  return b;
}

// Lets a byte block pass as the record, so that tests can check it by offset. The block has to
// hold at least kActSize bytes. The tables further down use this form as well.
int32_t Activation(Bytes& b) { return GetActivation(reinterpret_cast<QkrnActivationRecord*>(b.data())); }

class ActivationTest : public QueryTest {
 protected:
  // A helper window of the cashier class, which finds the token at offset 31, where the caller's
  // card text stood.
  uint32_t Cashier(HostReply r) { return Helper("TfrmHelperCon", 31, "GetActInfo", r); }
};

// Without SetRegistered the call ends before it looks for a window, touches the mailbox or clears
// the record. The helper would answer 7, so a result of 0 also shows that it was not asked.
TEST_F(ActivationTest, GateClosedLeavesTheRecordByteForByte) {
  Cashier({"x,y", 7});
  Bytes rec = CallerActivation(), before = rec;
  EXPECT_EQ(Activation(rec), 0);
  EXPECT_EQ(rec, before);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到实名获取是否激活消息"), L("向Qikon注册失败不发送消息"),
                                    L("返回:0")}));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(fake.CountOf(Call::OpenKey), 0);
}

TEST_F(ActivationTest, SixteenItemsFillEveryFieldAndTheTokenTravelsAtOffset31) {
  // The fixture doesn't register, so each test that wants GetActivation to send has to open the
  // gate itself.
  qk::SetRegistered();
  // Item 0 goes nowhere, items 1 to 14 fill the fields in order, and item 15 fills the integer at
  // 1800. Quotes protect a comma or a blank: "\"x,y\"" is one item. Integer items may be
  // hexadecimal: $1F gives 31 and 0x10 gives 16. "abc" is no number and gives 0.
  const std::vector<std::string> items = {
      "ignored", "CARD-1", "\"x,y\"", "中文名", "\" 12\"", "$1F", "ID-6", "abc", "t8",
      "t9",      "t10",    "t11",     "t12",    "-2",     "t14", "0x10"};
  uint32_t w = Cashier({Join(items), 7});
  Bytes rec = CallerActivation(), before = rec;
  EXPECT_EQ(Activation(rec), 7);

  std::string h = std::to_string(w);
  // The sCardID line still shows CALLER-CARD, so the fields have to be logged before the token is
  // written over offset 31.
  EXPECT_EQ(fake.TakeLines(),
            (Lines{L("Rn 收到实名获取是否激活消息"), L("获取注册表中的Csl窗口句柄:0"),
                   L("sCardID:CALLER-CARD"), L("cbIDCard:CB-0001"), L("sIDCard:440100199001011234"),
                   L("查找Qikon收银端窗口返回:" + h)} +
             SendLines(w, 2545) + Lines{L("返回:7")}));

  ASSERT_EQ(fake.sent.size(), 1u);
  const SentMessage& m = fake.sent[0];
  EXPECT_EQ(m.code, 2545u);
  EXPECT_EQ(m.timeoutMs, 15000u);
  EXPECT_EQ(m.flags, 2u);
  Bytes sent(m.bytes.begin(), m.bytes.end());
  // The request is the caller's record with only the token and its NUL put in at 31. It has to be
  // sent before the record is cleared, or the host would not see the caller's fields. One zero
  // byte follows it, which makes 1805 bytes.
  Bytes want(before.begin(), before.begin() + kActSize);
  Put(want, 31, kToken + std::string(1, '\0'));
  want.push_back(0);
  EXPECT_EQ(sent, want) << FirstDifference(sent, want);

  // Each offset is the previous one plus that field's width, for instance 140 + 31 = 171 for the
  // integer after the ID text.
  Bytes expect = Returned("CB-0001", {{31, "CARD-1"}, {62, "x,y"}, {81, "中文名"}, {132, LE(12)},
                                      {136, LE(31)}, {140, "ID-6"}, {171, LE(0)}, {175, "t8"},
                                      {186, "t9"}, {442, "t10"}, {493, "t11"}, {515, "t12"},
                                      {771, LE(-2)}, {775, "t14"}, {1800, LE(16)}});
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_FALSE(Present(kActPrefix + kToken));
  EXPECT_EQ(fake.openKeys(), 0);
}

// Checks the order of the writes. A full text puts its NUL one byte past its field, so the
// following field has to be written afterwards: item 1 fills 31..61 and clears byte 62, and then
// "t2" goes to 62. Written the other way round, the second text would come out empty.
TEST_F(ActivationTest, TwentySixItemsFillTheSlotsAndFullTextsRunToTheNextField) {
  qk::SetRegistered();
  std::vector<std::string> items(26);
  items[0] = "ignored";
  items[1] = std::string(31, 'C');  // full: its NUL falls on item 2's first byte
  items[2] = "t2";
  items[3] = "t3";
  items[4] = "4";
  items[5] = "5";
  items[6] = std::string(40, 'I');  // cut to 31
  items[7] = "7";
  items[8] = "t8";
  items[9] = std::string(300, 'n');  // the first 256 fill 186..441
  items[10] = "t10";
  items[11] = "t11";
  items[12] = std::string(256, 'w');  // its NUL falls on the integer of item 13
  items[13] = "$7FFFFFFF";
  items[14] = "ABCDEFGHIJK";  // 11 characters: its NUL falls on slot 0, which item 16 fills
  items[15] = "15";
  // Items 16 to 25 belong to the ten slots. Item 19, which is slot 3, is replaced below by a text
  // too long for it.
  for (int j = 0; j < 10; ++j) items[16 + j] = "slot" + std::to_string(j);
  items[19] = std::string(150, 's');  // slot 3: cut at 100, NUL inside the slot
  Cashier({Join(items), 1});
  Bytes rec = CallerActivation();
  EXPECT_EQ(Activation(rec), 1);

  std::vector<std::pair<size_t, std::string>> pieces = {
      {31, std::string(31, 'C')}, {62, "t2"}, {81, "t3"}, {132, LE(4)}, {136, LE(5)},
      {140, std::string(31, 'I')}, {171, LE(7)}, {175, "t8"}, {186, std::string(256, 'n')},
      {442, "t10"}, {493, "t11"}, {515, std::string(256, 'w')}, {771, LE(0x7FFFFFFF)},
      {775, "ABCDEFGHIJK"}, {1800, LE(15)}};
  // Slots lie 101 bytes apart, 100 characters and a NUL, so slot 3 begins at 786 + 303 = 1089.
  // Unlike the fields before them, they keep their terminator inside.
  for (int j = 0; j < 10; ++j) pieces.push_back({786 + 101u * j, j == 3 ? std::string(100, 's') : "slot" + std::to_string(j)});
  Bytes expect = Returned("CB-0001", pieces);
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
}

// Thirty items are four more than the record can take. Slot 0 is at 786 and slot 9 at 786 + 909 =
// 1695, ending at 1795. The four bytes from 1796 to 1799 belong to no field and have to stay zero,
// where an eleventh slot would have written.
TEST_F(ActivationTest, ItemsAfterTheLastSlotAreIgnored) {
  qk::SetRegistered();
  std::vector<std::string> items(30, "z");
  for (size_t k = 16; k < 30; ++k) items[k] = "i" + std::to_string(k);
  Cashier({Join(items), 1});
  Bytes rec = CallerActivation();
  Activation(rec);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + 786), "i16");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + 1695), "i25");
  for (size_t i = 1796; i < 1800; ++i) EXPECT_EQ(rec[i], 0) << i;
}

struct ShortCase {
  const char* name;
  std::string reply;
  // The offsets and bytes expected in the returned record; all else after the first field is zero.
  std::vector<std::pair<size_t, std::string>> pieces;
};
class ShortReplyTest : public ActivationTest, public ::testing::WithParamInterface<ShortCase> {};
// A reply with too few items is not an error. The fields it doesn't reach stay zero, and the
// result is the answer word 9 however much was copied.
TEST_P(ShortReplyTest, CopiesWhatIsThereAndReturnsTheAnswerWord) {
  qk::SetRegistered();
  Cashier({GetParam().reply, 9});
  Bytes rec = CallerActivation();
  EXPECT_EQ(Activation(rec), 9);
  Bytes expect = Returned("CB-0001", GetParam().pieces);
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_EQ(fake.TakeLines().back(), L("返回:9"));
  EXPECT_FALSE(Present(kActPrefix + kToken));
}
// "only" is item 0, which is ignored, so nothing gets written. A blank outside quotes separates
// just as a comma does: "x,a b,c" is four items, and c moves on to offset 81.
INSTANTIATE_TEST_SUITE_P(
    Replies, ShortReplyTest,
    ::testing::Values(ShortCase{"Empty", "", {}}, ShortCase{"Blanks", "   ", {}},
                      ShortCase{"OneItem", "only", {}},
                      ShortCase{"TwoItems", "x,CARD", {{31, "CARD"}}},
                      ShortCase{"FiveItems", "x,a,b,c,$10", {{31, "a"}, {62, "b"}, {81, "c"}, {132, LE(16)}}},
                      ShortCase{"FifteenItems", "x,1,2,3,4,5,6,7,8,9,10,11,12,13,14",
                                {{31, "1"}, {62, "2"}, {81, "3"}, {132, LE(4)}, {136, LE(5)},
                                 {140, "6"}, {171, LE(7)}, {175, "8"}, {186, "9"}, {442, "10"},
                                 {493, "11"}, {515, "12"}, {771, LE(13)}, {775, "14"}}},
                      ShortCase{"UnquotedBlankShiftsItems", "x,a b,c", {{31, "a"}, {62, "b"}, {81, "c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no window there is nothing to send, yet the record is cleared and the waiting value removed
// all the same. If the value stayed, a later call on the same thread could take it for its own
// reply.
TEST_F(ActivationTest, NoWindowStillReducesTheRecordAndRemovesAnEarlierReplyUnread) {
  qk::SetRegistered();
  Waiting(kActPrefix + kToken, "x,WAITING");  // left by an earlier call
  Bytes rec = CallerActivation();
  EXPECT_EQ(Activation(rec), 0);
  EXPECT_EQ(fake.TakeLines(),
            (Lines{L("Rn 收到实名获取是否激活消息"), L("获取注册表中的Csl窗口句柄:0"),
                   L("sCardID:CALLER-CARD"), L("cbIDCard:CB-0001"), L("sIDCard:440100199001011234"),
                   L("查找Qikon收银端窗口返回:0"), L("返回:0")}));
  EXPECT_TRUE(fake.sent.empty());
  Bytes expect = Returned("CB-0001", {});
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_FALSE(Present(kActPrefix + kToken));
}

// The window leaves its reply while the send is pending, and then the send fails. The result is 0
// and the reply is removed without being copied, so the next call under this token doesn't find
// it.
TEST_F(ActivationTest, AReplyToASendThatFailedIsRemovedUnread) {
  qk::SetRegistered();
  Cashier({"x,LATE", 5, true, /*handled=*/false});
  Bytes rec = CallerActivation();
  EXPECT_EQ(Activation(rec), 0);
  Bytes expect = Returned("CB-0001", {});
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_FALSE(Present(kActPrefix + kToken));
}

// A first field of 31 characters has no NUL of its own, and the text in the next field follows at
// once. The log line has to stop at 31 characters by count, or it would run on into CALLER-CARD.
TEST_F(ActivationTest, FullCbIDCardStaysAndNoReplyLeavesTheRecordReduced) {
  qk::SetRegistered();
  Cashier({"", 3, /*write=*/false});
  Bytes rec = CallerActivation(std::string(31, 'A'));
  EXPECT_EQ(Activation(rec), 3);
  Bytes expect = Returned(std::string(31, 'A'), {});  // offset 31 holds the NUL
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  Lines lines = fake.TakeLines();
  // Guards the index below, since a short log would otherwise be read past its end.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], L("cbIDCard:" + std::string(31, 'A')));  // at most 31 characters
}

// The answer word still counts, so the result is 6. The value itself is no text, so ReadReply
// refuses it and leaves it in the mailbox.
TEST_F(ActivationTest, ANumberValueAsTheReplyStaysAndTheRecordIsReduced) {
  qk::SetRegistered();
  // The host answers with a value of the wrong type: not read, not deleted.
  fake.AddWindow("TfrmHelperCon", [this](const SentMessage&) {
    fake.SetValue(RegRoot::LocalMachine, kMailbox, kActPrefix + kToken,
                  RegValue{4, std::string("\1\0\0\0", 4)});
    return qk::fake::Reply{true, 6, 0};
  });
  Bytes rec = CallerActivation();
  EXPECT_EQ(Activation(rec), 6);
  EXPECT_EQ(rec, Returned("CB-0001", {}));
  EXPECT_TRUE(Present(kActPrefix + kToken));
  EXPECT_EQ(fake.openKeys(), 0);
}

// Over-long items in every field of an exactly-sized record: nothing is
// written outside it (the address sanitizer watches the heap block).
TEST_F(ActivationTest, OverlongItemsStayInsideAnExactRecord) {
  qk::SetRegistered();
  std::vector<std::string> items(26);
  // Each item is longer than the widest field, 256 bytes, and made of one letter, so the integer
  // items are no numbers either.
  for (size_t k = 0; k < items.size(); ++k) items[k] = std::string(400, static_cast<char>('a' + k % 26));
  Cashier({Join(items), 1});
  // Allocated without the extra sentinel byte, so that the first byte past the record is already
  // outside the heap block.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[kActSize]);
  std::memset(exact.get(), 0x77, kActSize);
  EXPECT_EQ(GetActivation(reinterpret_cast<QkrnActivationRecord*>(exact.get())), 1);
  EXPECT_EQ(exact[1695 + 100], 0);  // the last slot's NUL
  for (size_t i = 1796; i < 1800; ++i) EXPECT_EQ(exact[i], 0) << i;
  EXPECT_EQ(LE(0), std::string(reinterpret_cast<char*>(exact.get()) + 1800, 4));  // not a number
}

// A null pointer is turned away before any window is looked up: each of the three exports writes
// its receipt and its closing line, returns 0 and sends nothing.
TEST_F(ActivationTest, NullRecordWritesReceiptAndClosingLineOnly) {
  qk::SetRegistered();
  Cashier({"x,y", 7});
  EXPECT_EQ(GetActivation(nullptr), 0);
  EXPECT_EQ(qkhcbGetSomeStr(nullptr), 0);
  EXPECT_EQ(GetDATAttr(nullptr), 0);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到实名获取是否激活消息"), L("返回:0"),
                                    L("Rn 收到qkhcbGetSomeStr"), L("返回:0"),
                                    L("Rn 收到GetDATAttr"), L("返回:0")}));
  EXPECT_TRUE(fake.sent.empty());
}

// ---- qkhcbGetSomeStr

constexpr size_t kStrSize = 772;
// The buffer is 512 bytes of request followed by 260 for the token and later the reply, so the
// longest reply is 259 bytes and a NUL.
const std::string kStrPrefix = "GetSomeStrRst";

Bytes CallerTextQuery() {
  Bytes b(kStrSize + 1);
  // Values from 0x30 to 0x75, never zero, so any terminator the library writes is visible.
  for (size_t i = 0; i < kStrSize; ++i) b[i] = static_cast<unsigned char>(0x30 + (i * 7) % 70);
  b[kStrSize] = 0xbd;
  return b;
}
int32_t SomeStr(Bytes& b) { return qkhcbGetSomeStr(reinterpret_cast<QkrnTextQueryBuffer*>(b.data())); }

struct TextCase {
  const char* name;
  std::string reply;
  // Set apart from the reply's real length, so that a row can make the two disagree.
  uint32_t answer;
  bool write;
  int32_t result;  // the reply is copied when nonzero
  bool stays;
};
class SomeStrTest : public QueryTest, public ::testing::WithParamInterface<TextCase> {};

// A reply is taken when the answer word equals its decoded length and it fits the buffer.
// Otherwise the result is 0, the buffer still holds the token at 512, and the value is gone from
// the mailbox.
TEST_P(SomeStrTest, AcceptsOnlyAReplyOfTheAnsweredLength) {
  const TextCase& c = GetParam();
  uint32_t w = Helper("TfrmHelperCon", 512, "GetSomeStrRst", {c.reply, c.answer, c.write});
  Bytes buf = CallerTextQuery();
  Bytes want = buf;
  Put(want, 512, kToken + std::string(1, '\0'));
  // This copy is taken before the reply is laid over the token, because the window sees the token
  // and the caller gets the reply.
  Bytes sentWant(want.begin(), want.begin() + kStrSize);
  sentWant.push_back(0);
  if (c.result != 0) {
    Put(want, 512, c.reply);
    // Just one NUL follows the reply; what lies beyond it in the buffer stays. After "srv" and its
    // NUL, the last two digits of the token would still be there.
    want[512 + c.reply.size()] = 0;
  }
  EXPECT_EQ(SomeStr(buf), c.result);
  EXPECT_EQ(buf, want) << FirstDifference(buf, want);
  EXPECT_EQ(Present(kStrPrefix + kToken), c.stays);
  std::string h = std::to_string(w);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到qkhcbGetSomeStr"), L("获取注册表中的Csl窗口句柄:0"),
                                    L("查找Qikon收银端窗口返回:" + h)} +
                               SendLines(w, 2549) + Lines{L("返回:" + std::to_string(c.result))}));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].code, 2549u);
  EXPECT_EQ(fake.sent[0].timeoutMs, 2000u);
  Bytes sent(fake.sent[0].bytes.begin(), fake.sent[0].bytes.end());
  EXPECT_EQ(sent, sentWant) << FirstDifference(sent, sentWant);
  EXPECT_EQ(fake.openKeys(), 0);
}

// The length is counted in bytes: the four Chinese characters take two each and need the answer 8,
// and "ab\0cd" counts as 5 because its NUL is data. 512 + 259 leaves byte 771 for the NUL, so 260
// is refused even though the answer agrees with it.
INSTANTIATE_TEST_SUITE_P(
    Replies, SomeStrTest,
    ::testing::Values(
        TextCase{"AnswerZeroRemovesTheValueUnread", "hello", 0, true, 0, false},
        TextCase{"Hello", "hello", 5, true, 5, false},
        TextCase{"LengthMismatchDeletesAndRefuses", "hello", 6, true, 0, false},
        TextCase{"NulInsideIsCopiedWhole", std::string("ab\0cd", 5), 5, true, 5, false},
        TextCase{"NoReply", "", 5, false, 0, false},
        TextCase{"GbkText", "中文回复", 8, true, 8, false},
        TextCase{"LongestThatFits", std::string(259, 'L'), 259, true, 259, false},
        TextCase{"OneTooLongIsRefused", std::string(260, 'L'), 260, true, 0, false},
        TextCase{"FarTooLongIsRefused", std::string(5000, 'L'), 5000, true, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The cashier window is looked for first and the server window second, and both lookups are
// logged. The token is written into the buffer before that, so it stays there when neither exists.
TEST_F(QueryTest, SomeStrWithNoWindowSendsNothingAndRemovesAnEarlierReplyUnread) {
  Waiting(kStrPrefix + kToken, "hello");
  Bytes buf = CallerTextQuery(), want = buf;
  Put(want, 512, kToken + std::string(1, '\0'));
  EXPECT_EQ(SomeStr(buf), 0);
  EXPECT_EQ(buf, want);
  EXPECT_FALSE(Present(kStrPrefix + kToken));
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到qkhcbGetSomeStr"), L("获取注册表中的Csl窗口句柄:0"),
                                    L("查找Qikon收银端窗口返回:0"), L("获取注册表中的Svr窗口句柄:0"),
                                    L("查找Qikon服务端窗口返回:0"), L("返回:0")}));
}

// The server window gets the request when no cashier window is found, in the same form and with
// the token at the same place.
TEST_F(QueryTest, SomeStrGoesToTheServerWhenNoCashier) {
  uint32_t s = Helper("TfrmHelperSvr", 512, "GetSomeStrRst", {"srv", 3});
  Bytes buf = CallerTextQuery();
  EXPECT_EQ(SomeStr(buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + 512), "srv");
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].window, s);
}

// The server stands in for a cashier window that doesn't exist, not for one that is slow. A
// cashier that was found and failed to answer ends the call with 0, after a single send.
TEST_F(QueryTest, SomeStrLateCashierIsNotReplacedByTheServer) {
  Helper("TfrmHelperCon", 512, "GetSomeStrRst", {"late", 4, true, false});
  Helper("TfrmHelperSvr", 512, "GetSomeStrRst", {"srv", 3});
  Bytes buf = CallerTextQuery();
  EXPECT_EQ(SomeStr(buf), 0);
  EXPECT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.TakeLines().back(), L("返回:0"));
}

// 259 characters from 512 on reach byte 770, and the NUL takes 771, the last byte of the block.
TEST_F(QueryTest, SomeStrLongestReplyInAnExactBuffer) {
  Helper("TfrmHelperCon", 512, "GetSomeStrRst", {std::string(259, 'L'), 259});
  std::unique_ptr<unsigned char[]> exact(new unsigned char[kStrSize]);
  std::memset(exact.get(), 0x55, kStrSize);
  EXPECT_EQ(qkhcbGetSomeStr(reinterpret_cast<QkrnTextQueryBuffer*>(exact.get())), 259);
  EXPECT_EQ(exact[771], 0);
}

// ---- GetDATAttr

constexpr size_t kAttrSize = 1014;
// The buffer is ten slots of 101 bytes and four reserved bytes, 1014 in all. The token goes to
// offset 0, so it shares slot 0 with the first item of the reply.
const std::string kAttrPrefix = "GetDATAttrRst";

Bytes CallerAttr() {
  Bytes b(kAttrSize + 1);
  // Capital letters throughout, so a cleared byte or a lower-case reply text is easy to tell from
  // what the caller left.
  for (size_t i = 0; i < kAttrSize; ++i) b[i] = static_cast<unsigned char>('A' + i % 26);
  b[kAttrSize] = 0xbd;
  return b;
}
int32_t DatAttr(Bytes& b) { return GetDATAttr(reinterpret_cast<QkrnAttrBuffer*>(b.data())); }

struct AttrCase {
  const char* name;
  std::string reply;
  uint32_t answer;  // kLength: the reply's length
  bool write;
  bool accepted;
  std::vector<std::string> slots;  // texts of the first slots when accepted
  bool stays;
};
// A marker in the table and not an answer: the test replaces it by the byte length of the reply,
// the answer that gets it accepted.
constexpr uint32_t kLength = 0xFFFFFFFFu;

class DatAttrTest : public QueryTest, public ::testing::WithParamInterface<AttrCase> {};

// The slots are emptied whether or not a reply is accepted, so a caller never finds the token or
// its own old text as an item. Accepted items are then written from slot 0 on.
TEST_P(DatAttrTest, EmptiesEverySlotAndFillsThemFromAnAcceptedReply) {
  const AttrCase& c = GetParam();
  uint32_t answer = c.answer == kLength ? static_cast<uint32_t>(c.reply.size()) : c.answer;
  uint32_t w = Helper("TfrmHelperCon", 0, "GetDATAttrRst", {c.reply, answer, c.write});
  Bytes buf = CallerAttr();
  Bytes want = buf;
  // The order of these steps follows the call: the token goes in, the request is copied, and after
  // that each slot loses its first byte. With no reply, slot 0 ends up as a NUL followed by the
  // remaining digits "46836".
  Put(want, 0, kToken + std::string(1, '\0'));
  Bytes sentWant(want.begin(), want.begin() + kAttrSize);
  sentWant.push_back(0);
  for (size_t i = 0; i < 10; ++i) want[i * 101] = 0;  // the rest of each slot stays
  // Slots beyond the listed items keep the zero first byte set above and count as empty.
  if (c.accepted)
    for (size_t i = 0; i < c.slots.size(); ++i) Put(want, i * 101, c.slots[i] + std::string(1, '\0'));
  int32_t result = c.accepted ? static_cast<int32_t>(answer) : 0;
  EXPECT_EQ(DatAttr(buf), result);
  EXPECT_EQ(buf, want) << FirstDifference(buf, want);
  EXPECT_EQ(Present(kAttrPrefix + kToken), c.stays);
  std::string h = std::to_string(w);
  EXPECT_EQ(fake.TakeLines(), (Lines{L("Rn 收到GetDATAttr"), L("获取注册表中的Csl窗口句柄:0"),
                                    L("查找Qikon收银端窗口返回:" + h)} +
                               SendLines(w, 2551) + Lines{L("返回:" + std::to_string(result))}));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].code, 2551u);
  EXPECT_EQ(fake.sent[0].timeoutMs, 15000u);
  Bytes sent(fake.sent[0].bytes.begin(), fake.sent[0].bytes.end());
  EXPECT_EQ(sent, sentWant) << FirstDifference(sent, sentWant);
}

// Gives stem0, stem1 and so on; twelve items against ten expected ones show that the last two are
// dropped.
std::vector<std::string> Numbered(const char* stem, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(stem + std::to_string(i));
  return v;
}

// The length check covers the whole reply, but the split stops at a NUL: "a,b\0c,d" needs the
// answer 7 and yields a and b. Two commas in a row make an empty item, and a doubled quote inside
// quotes stands for one quote. In the last row nine commas put the second long text in slot 9.
INSTANTIATE_TEST_SUITE_P(
    Replies, DatAttrTest,
    ::testing::Values(
        AttrCase{"ThreeItems", "a,b,c", kLength, true, true, {"a", "b", "c"}, false},
        AttrCase{"TwelveItemsFillTen", Join(Numbered("s", 12)), kLength, true, true, Numbered("s", 10), false},
        AttrCase{"AnswerZeroRemovesTheValueUnread", "a,b", 0, true, false, {}, false},
        AttrCase{"NoReply", "", 9, false, false, {}, false},
        AttrCase{"LengthMismatchDeletesAndRefuses", "a,b", 4, true, false, {}, false},
        AttrCase{"SplitBeforeTheNul", std::string("a,b\0c,d", 7), kLength, true, true, {"a", "b"}, false},
        AttrCase{"GbkItems", "中文,\"测,试\"", kLength, true, true, {"中文", "测,试"}, false},
        AttrCase{"QuotedAndBlankSeparated", "\"a b\" c,,\"\"\"q\"\"\"", kLength, true, true,
                 {"a b", "c", "", "\"q\""}, false},
        AttrCase{"LongItemsAreCutAt100", std::string(150, 'x') + ",,,,,,,,," + std::string(150, 'y'),
                 kLength, true, true,
                 {std::string(100, 'x'), "", "", "", "", "", "", "", "", std::string(100, 'y')}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Even when nothing is sent the token has been written to slot 0, so the slots have to be emptied
// on this path as well.
TEST_F(QueryTest, DatAttrWithNoWindowEmptiesEverySlot) {
  Bytes buf = CallerAttr(), want = buf;
  Put(want, 0, kToken + std::string(1, '\0'));
  for (size_t i = 0; i < 10; ++i) want[i * 101] = 0;
  EXPECT_EQ(DatAttr(buf), 0);
  EXPECT_EQ(buf, want);
  EXPECT_TRUE(fake.sent.empty());
}

TEST_F(QueryTest, DatAttrLastSlotStaysInsideAnExactBuffer) {
  // Nine commas and 300 letters make 309 bytes, the answer needed for the reply to be accepted.
  // The text belongs to slot 9, at 909.
  Helper("TfrmHelperCon", 0, "GetDATAttrRst", {",,,,,,,,," + std::string(300, 'z'), 309});
  std::unique_ptr<unsigned char[]> exact(new unsigned char[kAttrSize]);
  std::memset(exact.get(), 0x66, kAttrSize);
  EXPECT_EQ(GetDATAttr(reinterpret_cast<QkrnAttrBuffer*>(exact.get())), 309);
  EXPECT_EQ(exact[909 + 100], 0);
  for (size_t i = 1010; i < kAttrSize; ++i) EXPECT_EQ(exact[i], 0x66) << i;  // reserved untouched
}

// ---- a value left under the thread's reply name by an earlier call

// What the helper window does with the request: no window at all; answers
// and leaves no reply; answers 0; handles it too late (its reply lands
// while the call is still on its way out); leaves a fresh reply of its own.
enum class Helps { NoWindow, NoReply, AnswerZero, TooLate, Fresh };
// Indexed by the numeric value of Helps, so the order has to follow the enum.
const char* const kHelpsNames[] = {"NoWindow", "NoReply", "AnswerZero", "TooLate", "Fresh"};

// One export with all that a shared test needs: how to call it, how a caller fills the buffer, and
// which window, offset and prefix its helper uses.
struct EarlierExport {
  const char* name;
  std::function<int32_t(Bytes&)> call;
  std::function<Bytes()> caller;
  const char* cls;
  size_t tokenAt;
  const char* prefix;
  std::string stale;  // the earlier call's reply
  // The equal length matters: an export that checks the length would accept the stale reply as
  // readily as the fresh one, so the check alone can't hide a stale read.
  std::string fresh;  // this call's reply, of the stale one's length
  uint32_t answer;    // the helper's answer word with a reply
  const char* staleMark;  // found in the buffer only once a reply is copied
  const char* freshMark;
};

// GetActivation doesn't compare its answer word with the length, so 9 does for a reply of 18
// bytes; the other two need 5. The lambda is there because a pointer to CallerActivation would
// lose its default arguments. CallerAttr holds only capitals, so "al" and "sh" can come from
// nowhere but a reply.
const EarlierExport kEarlierExports[] = {
    {"GetActivation", Activation, [] { return CallerActivation(); }, "TfrmHelperCon", 31,
     "GetActInfo", "x,STALE-CARD,stale", "x,FRESH-CARD,fresh", 9, "STALE", "FRESH"},
    {"qkhcbGetSomeStr", SomeStr, CallerTextQuery, "TfrmHelperCon", 512, "GetSomeStrRst", "stale",
     "fresh", 5, "stale", "fresh"},
    {"GetDATAttr", DatAttr, CallerAttr, "TfrmHelperSvr", 0, "GetDATAttrRst", "st,al", "fr,sh", 5, "al", "sh"},
};

struct Outcome {
  int32_t result = 0;
  Bytes buffer;
  Lines lines;
  bool left = false;  // a value under the reply name after the call
};

// Makes one call on a fresh fake, with or without a stale value in the mailbox, and records what
// the caller and the host could see of it.
Outcome RunWithEarlier(const EarlierExport& x, Helps h, bool earlier) {
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  qk::LibraryStart();
  qk::SetRegistered();
  const std::string name = x.prefix + kToken;
  if (h != Helps::NoWindow) {
    fake.AddWindow(x.cls, [&fake, &x, h, name](const SentMessage&) {
      switch (h) {
        case Helps::NoReply:
          return qk::fake::Reply{true, x.answer, 0};
        case Helps::AnswerZero:
          return qk::fake::Reply{true, 0, 0};
        case Helps::TooLate:
          // The reply is stored before the failure is reported, so it is present when the library
          // cleans up after the send.
          fake.SetText(RegRoot::LocalMachine, kMailbox, name, qk::Base64Encode(x.fresh));
          return qk::fake::Reply{false, 0, 1460};
        default:
          fake.SetText(RegRoot::LocalMachine, kMailbox, name, qk::Base64Encode(x.fresh));
          return qk::fake::Reply{true, x.answer, 0};
      }
    });
  }
  if (earlier) fake.SetText(RegRoot::LocalMachine, kMailbox, name, qk::Base64Encode(x.stale));
  // Drops the lines of the setup, so that two runs can be compared line by line.
  fake.TakeLines();
  Outcome o;
  o.buffer = x.caller();
  o.result = x.call(o.buffer);
  o.lines = fake.TakeLines();
  o.left = fake.GetValue(RegRoot::LocalMachine, kMailbox, name).has_value();
  EXPECT_EQ(fake.openKeys(), 0);
  // Done while scope is alive, and the registration is cleared too, so the second run starts from
  // the same state as the first.
  qk::DetachHandler(0);
  qk::ClearRegistered();
  return o;
}

class EarlierReplyTest : public ::testing::TestWithParam<std::tuple<size_t, Helps>> {};

// Whatever the helper does, a value waiting before the call changes
// nothing: the result, the caller's buffer and the lines are those of the
// same call with an empty mailbox, and nothing is left under the name.
TEST_P(EarlierReplyTest, IsNeverTakenAndNeverLeftBehind) {
  const EarlierExport& x = kEarlierExports[std::get<0>(GetParam())];
  const Helps h = std::get<1>(GetParam());
  // The run with an empty mailbox serves as the expected result, so the comparison needs no list
  // of lines or bytes for each export.
  const Outcome clean = RunWithEarlier(x, h, false);
  const Outcome got = RunWithEarlier(x, h, true);
  EXPECT_EQ(got.result, clean.result);
  EXPECT_EQ(got.buffer, clean.buffer) << FirstDifference(got.buffer, clean.buffer);
  EXPECT_EQ(got.lines, clean.lines);
  EXPECT_FALSE(got.left);
  EXPECT_FALSE(clean.left);
  // Only a reply to a delivered request is ever copied.
  const bool activation = std::string(x.name) == "GetActivation";
  const bool copied = h == Helps::Fresh;
  // GetActivation returns the answer word even when no reply was left, so NoReply gives 9 there
  // and 0 for the other two. A missing window, a zero answer or a late one gives 0 for all three.
  const int32_t want = copied || (activation && h == Helps::NoReply) ? static_cast<int32_t>(x.answer) : 0;
  EXPECT_EQ(got.result, want);
  const std::string buffer(got.buffer.begin(), got.buffer.end());
  EXPECT_EQ(buffer.find(x.staleMark), std::string::npos);
  // Looks both ways: the fresh text must arrive when it was delivered, and must be absent in the
  // other four situations, the late reply among them.
  EXPECT_EQ(buffer.find(x.freshMark) != std::string::npos, copied);
}

// Runs each of the three exports against each of the five behaviours, 15 cases in all.
INSTANTIATE_TEST_SUITE_P(
    Exports, EarlierReplyTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kEarlierExports)),
                       ::testing::Values(Helps::NoWindow, Helps::NoReply, Helps::AnswerZero,
                                         Helps::TooLate, Helps::Fresh)),
    [](const auto& info) {
      return std::string(kEarlierExports[std::get<0>(info.param)].name) + "_" +
             kHelpsNames[static_cast<int>(std::get<1>(info.param))];
    });

// ---- the mailbox key while the call holds it

// The call keeps one mailbox handle from the removal of an earlier value to
// the read. What the host does with the key meanwhile: it makes the key
// only as it writes the reply (none before the call); it deletes the key and
// makes it anew with the reply; it deletes the key for good.
enum class Box { MadeByTheHost, DeletedAndMadeAnew, DeletedForGood };
// Indexed by the numeric value of Box, so the order has to follow the enum.
const char* const kBoxNames[] = {"MadeByTheHost", "DeletedAndMadeAnew", "DeletedForGood"};

class MailboxDuringSendTest : public ::testing::TestWithParam<std::tuple<size_t, Box>> {};

// A handle opened before the send may belong to a key that has since been deleted, or there may
// have been no key to open. The reply still has to be found in the key that exists after the send.
TEST_P(MailboxDuringSendTest, TheReplyIsReadFromTheKeyThereNow) {
  const EarlierExport& x = kEarlierExports[std::get<0>(GetParam())];
  const Box b = std::get<1>(GetParam());
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  qk::LibraryStart();
  qk::SetRegistered();
  const std::string name = x.prefix + kToken;
  fake.RemoveKey(RegRoot::LocalMachine, kMailbox);
  // The other two situations begin with an existing, empty key, which the library can open before
  // it sends.
  if (b != Box::MadeByTheHost) fake.CreateKey(RegRoot::LocalMachine, kMailbox);
  fake.AddWindow(x.cls, [&fake, &x, b, name](const SentMessage&) {
    // Deletes the key in the middle of the send, while the library may still hold it open.
    if (b != Box::MadeByTheHost) fake.RemoveKey(RegRoot::LocalMachine, kMailbox);
    if (b != Box::DeletedForGood)
      fake.SetText(RegRoot::LocalMachine, kMailbox, name, qk::Base64Encode(x.fresh));
    return qk::fake::Reply{true, x.answer, 0};
  });
  Bytes buffer = x.caller();
  const int32_t result = x.call(buffer);
  const bool copied = b != Box::DeletedForGood;
  const bool activation = std::string(x.name) == "GetActivation";
  // When the key is gone for good there is no reply to copy, but the message was answered, so
  // GetActivation still returns its answer word.
  EXPECT_EQ(result, copied || activation ? static_cast<int32_t>(x.answer) : 0);
  const std::string bytes(buffer.begin(), buffer.end());
  EXPECT_EQ(bytes.find(x.freshMark) != std::string::npos, copied);
  EXPECT_FALSE(fake.GetValue(RegRoot::LocalMachine, kMailbox, name).has_value()) << "left in the mailbox";
  EXPECT_EQ(fake.openKeys(), 0);
  qk::DetachHandler(0);
  qk::ClearRegistered();
}

INSTANTIATE_TEST_SUITE_P(
    Exports, MailboxDuringSendTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kEarlierExports)),
                       ::testing::Values(Box::MadeByTheHost, Box::DeletedAndMadeAnew, Box::DeletedForGood)),
    [](const auto& info) {
      return std::string(kEarlierExports[std::get<0>(info.param)].name) + "_" +
             kBoxNames[static_cast<int>(std::get<1>(info.param))];
    });

// ---- every export with any one platform call failing

struct SweepCase {
  const char* name;
  std::function<int32_t(Bytes&)> call;
  size_t size;
  const char* cls;
  size_t tokenAt;
  const char* prefix;
  std::string reply;
};

class QuerySweepTest : public ::testing::TestWithParam<SweepCase> {};

// Fails each platform call of an export in turn. The result is not checked, since it depends on
// which call failed; what must hold every time is that no key stays open and the byte past the
// record is unchanged.
TEST_P(QuerySweepTest, NoFailureLeavesAKeyOpenOrWritesPastTheRecord) {
  const SweepCase& c = GetParam();
  // failAt counts from 1 within the export's own calls, and 0 means no fault. calls may be null
  // when the count isn't wanted.
  auto run = [&](long failAt, long* calls) {
    FakeScope scope;
    FakePlatform& fake = scope.fake();
    qk::LibraryStart();
    qk::SetRegistered();
    std::string reply = c.reply;
    const char* prefix = c.prefix;
    size_t tokenAt = c.tokenAt;
    fake.AddWindow(c.cls, [&fake, reply, prefix, tokenAt](const SentMessage& m) {
      std::string token(m.bytes.c_str() + tokenAt);
      fake.SetText(RegRoot::LocalMachine, kMailbox, prefix + token, qk::Base64Encode(reply));
      // Answering with the length of the reply lets the two exports that check it go on to the
      // copy, so the sweep also covers the calls after a successful send.
      return qk::fake::Reply{true, static_cast<uint32_t>(reply.size()), 0};
    });
    // Calls made during the setup are left out, so that the fault falls inside the export and not
    // in LibraryStart.
    long base = fake.TotalCalls();
    if (failAt > 0) fake.FailAtCall(base + failAt);
    // The fill has no zero byte, so the caller's texts have no terminator anywhere in the record.
    Bytes buf(c.size + 1, 0x5a);
    buf[c.size] = 0xbd;
    c.call(buf);
    if (calls) *calls = fake.TotalCalls() - base;
    EXPECT_EQ(buf[c.size], 0xbd) << failAt;
    EXPECT_EQ(fake.openKeys(), 0) << failAt;
    qk::DetachHandler(0);
    qk::ClearRegistered();
  };
  long total = 0;
  run(0, &total);
  // Keeps the sweep from passing without doing its work: an export that returned early would make
  // few calls and leave nearly nothing to fail.
  ASSERT_GT(total, 5);
  for (long n = 1; n <= total; ++n) run(n, nullptr);
}

// The first reply has digits at items 4, 5, 7, 13 and 15, where integers are expected, and two
// more items for the slots. The other two exports are given a server window, so their sweep also
// fails calls of the cashier lookup that comes before it.
INSTANTIATE_TEST_SUITE_P(
    Exports, QuerySweepTest,
    ::testing::Values(SweepCase{"GetActivation", Activation, kActSize, "TfrmHelperCon", 31, "GetActInfo",
                                "x,a,b,c,1,2,d,3,e,f,g,h,i,4,j,5,k,l"},
                      SweepCase{"qkhcbGetSomeStr", SomeStr, kStrSize, "TfrmHelperSvr", 512, "GetSomeStrRst",
                                "some text"},
                      SweepCase{"GetDATAttr", DatAttr, kAttrSize, "TfrmHelperSvr", 0, "GetDATAttrRst",
                                "a,b,\"c d\",e"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
