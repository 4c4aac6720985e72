// The queries with replies through the real library and registry: the
// stand-in host finds the token in the record, leaves its Base64 reply in
// HKLM Software\Brivane\qkrnEx, and the library reads, deletes and copies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Base64/Base64.h"
#include "E2eSupport.h"
#include "Replies.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using qkhost::ReplyAnswer;
using qkhost::ReplyOptions;

// Byte sizes of the three records. The builders below allocate one byte more and set it to 0xbd,
// so a write just past the end of a record shows up in the comparison.
constexpr size_t kActSize = 1804;
constexpr size_t kStrSize = 772;
constexpr size_t kAttrSize = 1014;

// Thread id and process id in decimal with nothing between them: thread 12 in process 345 gives
// "12345". The result depends on the calling thread, so it must be taken on the thread that makes
// the library call.
std::string Token() { return std::to_string(::GetCurrentThreadId()) + std::to_string(::GetCurrentProcessId()); }

// The four bytes of an integer as they lie in a record, lowest first: 16 gives 10 00 00 00, -2
// gives FE FF FF FF. The cast to unsigned comes before the shift so that negative values shift in
// zeros.
std::string LE(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
// Copies the bytes of s and no terminator; a caller that expects a NUL in the buffer appends it to
// s. There is no bounds check, so at plus the length must fit in b.
void Put(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }
// Adds commas but no quotes: an item that holds a comma or a leading blank has to bring its own.
std::string Join(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s;
}
// Text for a failed comparison, empty when both are equal. The size test comes first because the
// loop indexes want by the length of got.
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  return "";
}
// Reads up to the first NUL, so one must follow at or after the offset inside the buffer.
std::string TextAt(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(b.data()) + at); }

// The filler runs from 0x21 to 0x7A and holds no zero byte, so a byte the library clears can be
// told from one it leaves alone.
Bytes CallerActivation() {
  Bytes b(kActSize + 1);
  for (size_t i = 0; i < kActSize; ++i) b[i] = static_cast<unsigned char>(0x21 + (i * 11) % 90);
  b[kActSize] = 0xbd;
  // Clears the field's 31 bytes before copying, so the text ends in a NUL instead of running on
  // into the filler.
  auto field = [&](size_t at, const std::string& s) {
    std::memset(b.data() + at, 0, 31);
    std::memcpy(b.data() + at, s.data(), s.size());
  };
  field(0, "CB-0001");
  field(31, "CALLER-CARD");
  field(140, "440100199001011234");
  return b;
}

// The record as returned: zero but for cbIDCard and the given pieces.
Bytes Returned(const std::vector<std::pair<size_t, std::string>>& pieces) {
  // Starting from zeros, the pieces need no terminators, and filler from the caller that survives
  // the call counts as a difference.
  Bytes b(kActSize + 1, 0);
  b[kActSize] = 0xbd;
  Put(b, 0, "CB-0001");
  for (const auto& [at, s] : pieces) Put(b, at, s);
  return b;
}

class QueryE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles and replies live in the registry and outlast a test, so they are cleared before the
    // library or the host can see them.
    e2e::ClearHandles();
    e2e::ClearReplies();
    lib_ = std::make_unique<e2e::QkLib>();
    ASSERT_TRUE(lib_->loaded());
    host_ = std::make_unique<e2e::Host>();
    ASSERT_TRUE(host_->started());
    desk_ = qkhost::InstallReplies(**host_);
    // Without a registration the library sends nothing and returns 0, as the closed-gate test
    // shows. It needs the host to be running already.
    Register();
    (*host_)->Take();
    // Tests compare the log lines as whole lists, so the mark has to come after registration. In
    // the same way, the Take above drops what registration sent.
    log_.Mark();
  }
  // Resetting the host again is harmless for tests that have already dropped it. The registry is
  // cleared last, when neither side is left to write to it.
  void TearDown() override {
    host_.reset();
    lib_.reset();
    e2e::ClearHandles();
    e2e::ClearReplies();
  }
  void Register() {
    unsigned char record[491] = {};
    lib_->Call("RegisterToQK", record);
  }
  // The library works on the vector's own memory, so b holds the returned record afterwards.
  int32_t Call(const char* name, Bytes& b) { return lib_->Call(name, b.data()); }
  // Dereferences the host, so call it before a test resets host_.
  std::string Cashier() { return e2e::HandleText((*host_)->Window(qkhost::Side::Cashier)); }
  // The log lines of a delivered request only; tests for a dead window or a timeout expect result
  // 0 and spell out their own error number.
  Lines SendLines(int code) {
    return {"向Qikon发送数据:" + std::to_string(code), "SendMessageTimeout result:1", "GetLastError:0"};
  }

  std::unique_ptr<e2e::QkLib> lib_;
  std::unique_ptr<e2e::Host> host_;
  std::shared_ptr<qkhost::ReplyDesk> desk_;
  e2e::LogFile log_;
};

// Takes the left list by value and extends that copy, so fixed lines and SendLines can be chained
// in one expression.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- GetActivation

TEST_F(QueryE2eTest, ActivationCarriesTheTokenWhileTheLogShowsTheCallersCard) {
  ReplyOptions o;
  // Counted from 0, item 0 is not expected anywhere in the record. Items 4, 5, 7, 13 and 15 land
  // as integers: " 12" gives 12, $1F gives 31, abc gives 0, -2 stays -2 and 0x10 gives 16. The
  // quotes round x,y keep its comma inside one item.
  o.text = Join({"x", "CARD-1", "\"x,y\"", "中文名", "\" 12\"", "$1F", "ID-6", "abc", "t8", "t9",
                 "t10", "t11", "t12", "-2", "t14", "0x10"});
  // 0x77 is 119, which must come back both as the result and in the last log line.
  o.word = 0x77;
  desk_->Set(2545, o);
  // The call overwrites rec, so a copy is kept to work out what should have been sent.
  Bytes rec = CallerActivation(), before = rec;
  EXPECT_EQ(Call("GetActivation", rec), 0x77);

  std::string h = Cashier();
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到实名获取是否激活消息", "获取注册表中的Csl窗口句柄:" + h,
                                    "sCardID:CALLER-CARD", "cbIDCard:CB-0001",
                                    "sIDCard:440100199001011234", "查找Qikon收银端窗口返回:" + h} +
                              SendLines(2545) + Lines{"返回:119"}));
  std::vector<qkhost::Received> got = (*host_)->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 2545u);
  Bytes sent(got[0].bytes.begin(), got[0].bytes.end());
  // Leaves out the 0xbd guard: the request is the 1804 record bytes and one zero, 1805 in all.
  Bytes want(before.begin(), before.begin() + kActSize);
  // Only the token and its NUL replace the card. With a token of nine characters the NUL lands on
  // byte 40, and the final D of CALLER-CARD at byte 41 is still sent.
  Put(want, 31, Token() + std::string(1, '\0'));
  want.push_back(0);
  EXPECT_EQ(sent, want) << FirstDifference(sent, want);
  EXPECT_EQ(desk_->LastToken(2545), Token());

  // Apart from cbIDCard, nothing of the caller's record survives: the reply's items stand in a
  // record of zeros.
  Bytes expect = Returned({{31, "CARD-1"}, {62, "x,y"}, {81, "中文名"}, {132, LE(12)}, {136, LE(31)},
                           {140, "ID-6"}, {171, LE(0)}, {175, "t8"}, {186, "t9"}, {442, "t10"},
                           {493, "t11"}, {515, "t12"}, {771, LE(-2)}, {775, "t14"}, {1800, LE(16)}});
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_FALSE(e2e::ReplyExists("GetActInfo" + Token()));
}

TEST_F(QueryE2eTest, ActivationTwentySixItemsFillTheSlots) {
  // Item 9 has 300 characters for a field that runs from 186 to 442, so 256 of them fill it with
  // no terminator, and t10 follows directly.
  std::vector<std::string> items = {"x",   "CARD-1", "\"a,b\"", "t3",  "\" 12\"", "$1F",
                                    "ID",  "abc",    "t8",      std::string(300, 'n'),
                                    "t10", "t11",    "t12",     "13",  "t14",    "15"};
  for (int j = 0; j < 10; ++j) items.push_back("\"slot " + std::to_string(j) + "\"");
  ReplyOptions o;
  o.text = Join(items);
  o.word = 1;
  desk_->Set(2545, o);
  Bytes rec = CallerActivation();
  EXPECT_EQ(Call("GetActivation", rec), 1);
  std::vector<std::pair<size_t, std::string>> pieces = {
      {31, "CARD-1"}, {62, "a,b"}, {81, "t3"}, {132, LE(12)}, {136, LE(31)}, {140, "ID"},
      {171, LE(0)}, {175, "t8"}, {186, std::string(256, 'n')}, {442, "t10"}, {493, "t11"},
      {515, "t12"}, {771, LE(13)}, {775, "t14"}, {1800, LE(15)}};
  // Items 16 to 25 go into ten slots of 101 bytes: the first at 786, the last at 786 + 909 = 1695,
  // ending at 1796, before the integer at 1800.
  for (size_t j = 0; j < 10; ++j) pieces.push_back({786 + 101 * j, "slot " + std::to_string(j)});
  Bytes expect = Returned(pieces);
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
}

TEST_F(QueryE2eTest, ActivationGateClosedLeavesTheRecordByteForByte) {
  lib_->Unload();
  lib_->Load();  // the flag is clear again
  // Marked again so that anything logged by the reload stays out of the comparison.
  log_.Mark();
  // A reply stands ready with answer 5, so a request that slipped through would change the result
  // and the record.
  desk_->Set(2545, ReplyOptions{"x,y", nullptr, ReplyAnswer::Word, 5, true});
  Bytes rec = CallerActivation(), before = rec;
  EXPECT_EQ(Call("GetActivation", rec), 0);
  EXPECT_EQ(rec, before);
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到实名获取是否激活消息", "向Qikon注册失败不发送消息", "返回:0"}));
  EXPECT_TRUE((*host_)->Take().empty());
}

TEST_F(QueryE2eTest, ActivationWithNoWindowReducesTheRecordAndRemovesAnEarlierReplyUnread) {
  host_.reset();
  e2e::ClearHandles();
  // If this value were read, WAITING would appear at offset 31, where the expected record has
  // zeros.
  e2e::WriteReply("GetActInfo" + Token(), qk::Base64Encode("x,WAITING"));
  log_.Mark();
  Bytes rec = CallerActivation();
  EXPECT_EQ(Call("GetActivation", rec), 0);
  Lines lines = log_.OwnLines();
  // An assertion, because the lines below index the list: five lines for the start, the handle and
  // the three fields, then the search and the result.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "查找Qikon收银端窗口返回:0");
  EXPECT_EQ(lines[6], "返回:0");
  Bytes expect = Returned({});
  EXPECT_EQ(rec, expect) << FirstDifference(rec, expect);
  EXPECT_FALSE(e2e::ReplyExists("GetActInfo" + Token()));
}

// One per thread. The thread alone writes the results, and the test reads them after waiting for
// that thread, so no lock is needed.
struct Job {
  e2e::QkLib* lib = nullptr;
  HANDLE go = nullptr;
  int32_t result = 0;
  std::string token, item1, item2;
};

DWORD WINAPI RunJob(LPVOID p) {
  Job& j = *static_cast<Job*>(p);
  Bytes rec = CallerActivation();
  // Has to be taken here and not in the test body, since the token contains this thread's id.
  j.token = Token();
  ::WaitForSingleObject(j.go, 10000);
  j.result = j.lib->Call("GetActivation", rec.data());
  j.item1 = TextAt(rec, 31);
  j.item2 = TextAt(rec, 62);
  return 0;
}

// Eight callers at once, each on its own thread: every one gets the reply
// made for its own token.
TEST_F(QueryE2eTest, EightThreadsEachGetTheirOwnReply) {
  ReplyOptions o;
  // Each reply repeats the token of its request in two items, so a reply that reached the wrong
  // thread is noticed in the record.
  o.textFor = [](const std::string& token) { return "x," + token + ",for-" + token; };
  o.word = 3;
  desk_->Set(2545, o);
  constexpr int kThreads = 8;
  // A manual-reset event, so a single SetEvent releases all eight threads together.
  HANDLE go = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Sized once and not grown afterwards, because the threads hold pointers to its elements.
  std::vector<Job> jobs(kThreads);
  for (Job& j : jobs) {
    j.lib = lib_.get();
    j.go = go;
  }
  std::vector<HANDLE> threads;
  for (Job& j : jobs)
    threads.push_back(::CreateThread(nullptr, 0, &RunJob, &j, 0, nullptr));
  ::SetEvent(go);
  for (HANDLE t : threads) {
    EXPECT_EQ(::WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    ::CloseHandle(t);
  }
  ::CloseHandle(go);
  for (const Job& j : jobs) {
    EXPECT_EQ(j.result, 3);
    EXPECT_EQ(j.item1, j.token);
    EXPECT_EQ(j.item2, "for-" + j.token);
    EXPECT_FALSE(e2e::ReplyExists("GetActInfo" + j.token));
  }
  EXPECT_EQ(desk_->Served(2545), kThreads);
}

// ---- qkhcbGetSomeStr

Bytes CallerTextQuery() {
  // Filler from 0x30 to 0x75 without a zero byte; the first 512 bytes must come back unchanged.
  Bytes b(kStrSize + 1);
  for (size_t i = 0; i < kStrSize; ++i) b[i] = static_cast<unsigned char>(0x30 + (i * 7) % 70);
  b[kStrSize] = 0xbd;
  return b;
}

// One reply and its outcome. The Natural rows leave word at 0 and still expect the text's length
// as the result, unless the text is too long.
struct StrCase {
  const char* name;
  std::string text;
  ReplyAnswer answer;
  uint32_t word;
  int32_t result;  // the reply is copied when nonzero
  bool stays;
};
class SomeStrE2eTest : public QueryE2eTest, public ::testing::WithParamInterface<StrCase> {};

TEST_P(SomeStrE2eTest, TakesAReplyOfTheAnsweredLengthOnly) {
  const StrCase& c = GetParam();
  desk_->Set(2549, ReplyOptions{c.text, nullptr, c.answer, c.word, true});
  Bytes buf = CallerTextQuery(), want = buf;
  // The token goes in first and the reply over it, since the end of a longer token stays behind
  // the reply's NUL: token 12345678 with reply hello leaves hello, a NUL, then 78.
  Put(want, 512, Token() + std::string(1, '\0'));
  if (c.result != 0) {
    Put(want, 512, c.text);
    want[512 + c.text.size()] = 0;
  }
  EXPECT_EQ(Call("qkhcbGetSomeStr", buf), c.result);
  EXPECT_EQ(buf, want) << FirstDifference(buf, want);
  EXPECT_EQ(e2e::ReplyExists("GetSomeStrRst" + Token()), c.stays);
  std::string h = Cashier();
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到qkhcbGetSomeStr", "获取注册表中的Csl窗口句柄:" + h,
                                    "查找Qikon收银端窗口返回:" + h} +
                              SendLines(2549) + Lines{"返回:" + std::to_string(c.result)}));
}

// The text field has 772 - 512 = 260 bytes, so 260 letters leave no room for the NUL and are
// refused. The explicit length 5 keeps the bytes behind the NUL in ab\0cd, and the four Chinese
// characters count as 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, SomeStrE2eTest,
    ::testing::Values(StrCase{"AnswerZeroRemovesTheValueUnread", "hello", ReplyAnswer::Word, 0, 0, false},
                      StrCase{"Hello", "hello", ReplyAnswer::Natural, 0, 5, false},
                      StrCase{"MismatchDeletesAndRefuses", "hello", ReplyAnswer::Mismatch, 0, 0, false},
                      StrCase{"NulInsideCopiedWhole", std::string("ab\0cd", 5), ReplyAnswer::Natural, 0, 5, false},
                      StrCase{"GbkText", "中文回复", ReplyAnswer::Natural, 0, 8, false},
                      StrCase{"TooLongIsRefused", std::string(260, 'L'), ReplyAnswer::Natural, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- GetDATAttr

Bytes CallerAttr() {
  // Capital letters only, so lower-case reply text cannot be mistaken for filler.
  Bytes b(kAttrSize + 1);
  for (size_t i = 0; i < kAttrSize; ++i) b[i] = static_cast<unsigned char>('A' + i % 26);
  b[kAttrSize] = 0xbd;
  return b;
}

// slots lists what the record's slots hold after an accepted reply; those beyond the list are
// expected to be empty.
struct AttrCase {
  const char* name;
  std::string text;
  ReplyAnswer answer;
  uint32_t word;
  bool accepted;
  std::vector<std::string> slots;
  bool stays;
};
class DatAttrE2eTest : public QueryE2eTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(DatAttrE2eTest, EmptiesTheSlotsAndFillsThemFromAnAcceptedReply) {
  const AttrCase& c = GetParam();
  desk_->Set(2551, ReplyOptions{c.text, nullptr, c.answer, c.word, true});
  Bytes buf = CallerAttr(), want = buf;
  Put(want, 0, Token() + std::string(1, '\0'));
  // Only the first byte of each slot is cleared: byte 101 becomes 0 while byte 102 keeps its Y.
  // This must follow the token, whose first digit is cleared too while its other digits remain.
  for (size_t i = 0; i < 10; ++i) want[i * 101] = 0;
  if (c.accepted)
    for (size_t i = 0; i < c.slots.size(); ++i) Put(want, i * 101, c.slots[i] + std::string(1, '\0'));
  // The whole length of the reply, not of what fits: twelve items attr0 to attr11 make 62
  // characters and 11 commas, so the result is 73 although only ten slots are filled.
  int32_t result = c.accepted ? static_cast<int32_t>(c.text.size()) : 0;
  EXPECT_EQ(Call("GetDATAttr", buf), result);
  EXPECT_EQ(buf, want) << FirstDifference(buf, want);
  EXPECT_EQ(e2e::ReplyExists("GetDATAttrRst" + Token()), c.stays);
  Lines lines = log_.OwnLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Rn 收到GetDATAttr");
  EXPECT_EQ(lines.back(), "返回:" + std::to_string(result));
}

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("attr" + std::to_string(i));
  return v;
}

// n items, item i of width characters of letter 'a' + i.
std::vector<std::string> Long(int n, size_t width) {
  // Letters start at a, so n should not exceed 26.
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(std::string(width, static_cast<char>('a' + i)));
  return v;
}

// The largest reply is 10 * 350 + 9 = 3509 bytes, or 4680 characters of Base64. Each item is cut
// to 100 characters, which leaves the last byte of its 101-byte slot for the NUL.
INSTANTIATE_TEST_SUITE_P(
    Replies, DatAttrE2eTest,
    ::testing::Values(
        AttrCase{"AnswerZeroRemovesTheValueUnread", "a,b", ReplyAnswer::Word, 0, false, {}, false},
        AttrCase{"MismatchDeletesAndRefuses", "a,b", ReplyAnswer::Mismatch, 0, false, {}, false},
        AttrCase{"ThreeItems", "a,\"b c\",中文", ReplyAnswer::Natural, 0, true, {"a", "b c", "中文"}, false},
        AttrCase{"SplitBeforeTheNul", std::string("a,b\0c,d", 7), ReplyAnswer::Natural, 0, true, {"a", "b"}, false},
        AttrCase{"TwelveItemsFillTenSlots", Join(Numbered(12)), ReplyAnswer::Natural, 0, true, Numbered(10), false},
        // Over 4 KiB of Base64: larger than the first query's buffer, read in a second one.
        AttrCase{"ReplyLargerThanTheFirstRead", Join(Long(10, 350)), ReplyAnswer::Natural, 0, true, Long(10, 100),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a value under the thread's reply name that the request did not bring

// What the helper does with the request: no window at all; answers and
// leaves no reply; leaves a reply but answers 0; a published handle that
// names no window any more (the send fails with 1400); leaves a fresh reply.
enum class Helps { NoWindow, NoReply, AnswerZero, Gone, Fresh };
// Indexed by the enum's value, so the order must match Helps.
const char* const kHelpsNames[] = {"NoWindow", "NoReply", "AnswerZero", "Gone", "Fresh"};

struct EarlierExport {
  const char* name;
  uint32_t code;
  Bytes (*caller)();
  const char* prefix;
  // Equal lengths mean that a check of the length alone could not tell the earlier reply from the
  // new one.
  std::string stale, fresh;  // the earlier call's reply, this call's (same length)
  uint32_t answer;           // the helper's answer word with a reply
  const char* staleMark;     // in the buffer only if the earlier reply was taken
  const char* freshMark;
};

// A mark has to lie within one item, because the commas are split away: st,al puts st in the first
// slot and al in the second. It must also be absent from the caller's filler.
const EarlierExport kEarlierExports[] = {
    {"GetActivation", 2545, CallerActivation, "GetActInfo", "x,STALE-CARD,stale",
     "x,FRESH-CARD,fresh", 9, "STALE", "FRESH"},
    {"qkhcbGetSomeStr", 2549, CallerTextQuery, "GetSomeStrRst", "stale", "fresh", 5, "stale", "fresh"},
    {"GetDATAttr", 2551, CallerAttr, "GetDATAttrRst", "st,al", "fr,sh", 5, "al", "sh"},
};

class EarlierReplyE2eTest : public QueryE2eTest,
                            public ::testing::WithParamInterface<std::tuple<size_t, Helps>> {};

// A value left under the thread's name (written by the host after an
// earlier call stopped waiting, or never read by it) is never taken: only a
// reply to a delivered request is copied, and after the call nothing is left
// under the name, whatever the helper did.
TEST_P(EarlierReplyE2eTest, IsNeverTakenAndNothingIsLeft) {
  const EarlierExport& x = kEarlierExports[std::get<0>(GetParam())];
  const Helps h = std::get<1>(GetParam());
  const std::string name = x.prefix + Token();
  std::unique_ptr<e2e::Host> gone;
  switch (h) {
    case Helps::NoWindow:
      host_.reset();
      e2e::ClearHandles();
      break;
    case Helps::NoReply:
      // Answers without leaving a reply. For the text queries the answer 5 is also the length of
      // the earlier reply, so the length check alone would accept that value.
      desk_->Set(x.code, ReplyOptions{"", nullptr, ReplyAnswer::Word, x.answer, false});
      break;
    case Helps::AnswerZero:
      desk_->Set(x.code, ReplyOptions{x.fresh, nullptr, ReplyAnswer::Word, 0, true});
      break;
    case Helps::Gone: {
      qkhost::HostOptions quiet;
      // The second host must not publish its windows; its handle is put in the registry by hand
      // below.
      quiet.publishCashier = quiet.publishServer = false;
      gone = std::make_unique<e2e::Host>(quiet);
      ASSERT_TRUE(gone->started());
      // Read while the window still exists. Only after the host is gone is the number published,
      // so the library finds a handle that looks usable but names no window.
      std::string value = std::to_string((*gone)->WindowValue(qkhost::Side::Cashier));
      gone.reset();
      qkhost::HelperHost::PublishValue("CslHnd", value);
      break;
    }
    case Helps::Fresh:
      desk_->Set(x.code, ReplyOptions{x.fresh, nullptr, ReplyAnswer::Word, x.answer, true});
      break;
  }
  // Written last, just before the call and on the same thread, so it sits under the very name this
  // call will use.
  e2e::WriteReply(name, qk::Base64Encode(x.stale));
  log_.Mark();
  Bytes buf = x.caller();
  const int32_t result = lib_->Call(x.name, buf.data());

  // GetActivation reads the reply of any delivered request, whatever its
  // answer word; the text queries only after a nonzero one (the length).
  const bool activation = x.code == 2545;
  // GetActivation with answer 0 copies the new reply and still returns 0. With NoReply it returns
  // 9 and copies nothing, while the text queries return 0 there.
  const bool copied = h == Helps::Fresh || (activation && h == Helps::AnswerZero);
  const int32_t want = h == Helps::Fresh || (activation && h == Helps::NoReply)
                           ? static_cast<int32_t>(x.answer)
                           : 0;
  EXPECT_EQ(result, want);
  // Built from the full range and not as a C string, so the search goes on past NUL bytes.
  const std::string bytes(buf.begin(), buf.end());
  EXPECT_EQ(bytes.find(x.staleMark), std::string::npos) << "the earlier reply was taken";
  EXPECT_EQ(bytes.find(x.freshMark) != std::string::npos, copied);
  EXPECT_EQ(buf.back(), 0xbd);
  EXPECT_FALSE(e2e::ReplyExists(name)) << "left in the mailbox";
  Lines lines = log_.OwnLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "返回:" + std::to_string(want));
  if (h == Helps::Gone) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SendMessageTimeout result:0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GetLastError:1400"), lines.end());
  }
}

// Three exports by five behaviours give 15 tests, named in the manner of GetActivation_NoWindow.
INSTANTIATE_TEST_SUITE_P(
    Exports, EarlierReplyE2eTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kEarlierExports)),
                       ::testing::Values(Helps::NoWindow, Helps::NoReply, Helps::AnswerZero,
                                         Helps::Gone, Helps::Fresh)),
    [](const auto& info) {
      return std::string(kEarlierExports[std::get<0>(info.param)].name) + "_" +
             kHelpsNames[static_cast<int>(std::get<1>(info.param))];
    });

// A real late reply: the first qkhcbGetSomeStr gives up after its 2000 ms;
// the host writes its reply of 5 bytes 300 ms later. The next call on the
// same thread never takes it, also when its own helper answers 5 and leaves
// nothing (the length would match), and nothing is left in the mailbox.
enum class Next { NoWindow, SameLengthNoReply, Fresh };
// Indexed by the enum's value, so the order must match Next.
const char* const kNextNames[] = {"NoWindow", "SameLengthNoReply", "Fresh"};

class LateReplyE2eTest : public QueryE2eTest, public ::testing::WithParamInterface<Next> {};

TEST_P(LateReplyE2eTest, OfATimedOutCallIsNeverTakenByTheNextCall) {
  const Next next = GetParam();
  const std::string name = "GetSomeStrRst" + Token();
  // Shared and atomic because the handler is still asleep on another thread when the first call
  // has returned and the test goes on.
  auto late = std::make_shared<std::atomic<bool>>(true);
  (*host_)->SetHandler(2549, [late, next](const qkhost::Received& r) -> uint32_t {
    // The handler runs outside the calling thread, so it takes the token from the request instead
    // of calling Token().
    const std::string token = qkhost::TokenIn(2549, r.bytes.data(), r.bytes.size());
    if (late->load()) {
      ::Sleep(2300);
      qkhost::WriteReplyValue("GetSomeStrRst" + token, qk::Base64Encode("LATE!"));
      return 5;
    }
    if (next == Next::Fresh)
      qkhost::WriteReplyValue("GetSomeStrRst" + token, qk::Base64Encode("fresh"));
    return 5;
  });
  Bytes first = CallerTextQuery();
  EXPECT_EQ(Call("qkhcbGetSomeStr", first), 0);
  std::string h = Cashier();
  // 1460 is the Windows timeout error; the call returns 0 while the host is still busy with the
  // request.
  EXPECT_EQ(log_.OwnLines(),
            (Lines{"Rn 收到qkhcbGetSomeStr", "获取注册表中的Csl窗口句柄:" + h,
                   "查找Qikon收银端窗口返回:" + h, "向Qikon发送数据:2549",
                   "SendMessageTimeout result:0", "GetLastError:1460", "返回:0"}));
  // Waits up to 100 * 20 ms = 2 s for a reply due about 300 ms after the timeout, and stops as
  // soon as it appears.
  for (int i = 0; i < 100 && !e2e::ReplyExists(name); ++i) ::Sleep(20);
  ASSERT_TRUE(e2e::ReplyExists(name)) << "the late reply never came";
  ::Sleep(50);  // the window is done with the first request
  // Switched only after the late value has been seen, so the first request is certain to have
  // taken the slow branch.
  late->store(false);
  if (next == Next::NoWindow) {
    host_.reset();
    e2e::ClearHandles();
  }

  // The first call's lines were checked above; from here on only the second call's count.
  log_.Mark();
  Bytes buf = CallerTextQuery(), want = buf;
  Put(want, 512, Token() + std::string(1, '\0'));
  const int32_t result = Call("qkhcbGetSomeStr", buf);
  if (next == Next::Fresh) {
    EXPECT_EQ(result, 5);
    // Length 6 includes the literal's NUL. The rest of the token behind it stays in the buffer.
    Put(want, 512, std::string("fresh", 6));
  } else {
    // With SameLengthNoReply the helper did answer 5, yet the result is 0, because no reply to
    // this request was left.
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(buf, want) << FirstDifference(buf, want);
  EXPECT_FALSE(e2e::ReplyExists(name)) << "left in the mailbox";
  Lines lines = log_.OwnLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "返回:" + std::to_string(result));
}

INSTANTIATE_TEST_SUITE_P(Replies, LateReplyE2eTest,
                         ::testing::Values(Next::NoWindow, Next::SameLengthNoReply, Next::Fresh),
                         [](const auto& info) { return std::string(kNextNames[static_cast<int>(info.param)]); });

}  // namespace
