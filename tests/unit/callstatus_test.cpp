// GetLastCallStatus on the fake platform: for every export and every way a
// call can end, the outcome, result, helper code, window, send error, time
// and name that the thread's status reports; the status's own contract
// (bad arguments, a thread with no call, nothing logged or changed); one
// status per thread; and the per-thread records freed when threads end or
// the library is unloaded, also when the slot or its memory cannot be had.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Base64/Base64.h"
#include "load_rows.h"
#include "qkRN/CallStatus.h"
#include "qkRN/Frame.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"
#include "uRecordLog/uRecordLog.h"

namespace {

using loadtest::Kind;
using loadtest::Row;
using loadtest::Rule;
using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::Call;
using qk::platform::RegRoot;

constexpr const char* kHandleKey = "Software\\Brivane\\qkrn";
constexpr const char* kReplyKey = "Software\\Brivane\\qkrnEx";

// The status as GetLastCallStatus gives it, with its return value.
struct Status {
  int32_t rc = 99;
  QkrnCallStatus s{};
};
Status LastStatus() {
  Status out;
  std::memset(&out.s, 0xA5, sizeof out.s);
  out.s.size = sizeof out.s;
  out.rc = GetLastCallStatus(&out.s);
  return out;
}

// ---- the table: every export in every situation

enum class Situation {
  NotRegistered,   // the gate is closed; the windows are there
  NoWindow,        // no key, no windows
  StaleHandle,     // published handles of windows that are gone (1400)
  HungWindow,      // the send gives up at once (1460)
  Slow,            // the send gives up after its wait (1460)
  Refused,         // the window refuses the message (5: a helper above the caller's level)
  Answered,        // the helper answers, its reply and member file left
  NoReply,         // the helper answers, but leaves no reply value or member file
  BadArgument,     // a null record; GetMember's null length
  TooSmall,        // GetMember: the list does not fit
  OwnAnswer1,      // GetMember: the helper's own answer 1
  OwnAnswer2,      // GetMember: the helper's own answer 2
  NoMemberFile,    // GetMember: answered 0, the member file is not readable
};
const char* const kSituationNames[] = {"NotRegistered", "NoWindow", "StaleHandle", "HungWindow",
                                       "Slow", "Refused", "Answered", "NoReply", "BadArgument",
                                       "TooSmall", "OwnAnswer1", "OwnAnswer2", "NoMemberFile"};
constexpr Situation kSituations[] = {
    Situation::NotRegistered, Situation::NoWindow,  Situation::StaleHandle, Situation::HungWindow,
    Situation::Slow,          Situation::Refused,   Situation::Answered,    Situation::NoReply,
    Situation::BadArgument,   Situation::TooSmall,  Situation::OwnAnswer1,  Situation::OwnAnswer2,
    Situation::NoMemberFile};

bool MemberOnly(Situation s) {
  return s == Situation::TooSmall || s == Situation::OwnAnswer1 || s == Situation::OwnAnswer2 ||
         s == Situation::NoMemberFile;
}

constexpr uint32_t kAnswer = 7;
constexpr uint32_t kActivationAnswer = 0x1234;

// What the status must say. window and code are those of the send, when
// one was made; sendError its last error.
struct Want {
  int32_t outcome;
  uint32_t result;
  bool sent;
  uint32_t sendError;
};

// The helper's answer (and the replies) as each kind of export comes back.
uint32_t AnsweredResult(const Row& row) {
  switch (row.kind) {
    case Kind::Register:
    case Kind::OneWay:
      return row.sendStatus ? 1u : kAnswer;
    case Kind::Activation:
      return kActivationAnswer;
    case Kind::SomeStr:
      return static_cast<uint32_t>(std::strlen(loadtest::kSomeStrReply));
    case Kind::DatAttr:
      return static_cast<uint32_t>(std::strlen(loadtest::kDatAttrReply));
    case Kind::Member:
      return QKRN_MEMBER_COPIED;
  }
  return 0;
}

Want Expected(const Row& row, Situation s) {
  const uint32_t start = row.start;
  const Want notSent{QKRN_STATUS_NO_WINDOW, start, false, 0};
  switch (s) {
    case Situation::NotRegistered:
      if (row.gated) return Want{QKRN_STATUS_NOT_REGISTERED, start, false, 0};
      return Expected(row, Situation::Answered);  // ungated: sent all the same
    case Situation::NoWindow:
      return notSent;
    case Situation::StaleHandle:
      return Want{QKRN_STATUS_SEND_FAILED, start, true, 1400};
    case Situation::Refused:
      return Want{QKRN_STATUS_SEND_FAILED, start, true, 5};
    case Situation::HungWindow:
    case Situation::Slow:
      return Want{QKRN_STATUS_TIMED_OUT, start, true, 1460};
    case Situation::Answered:
      return Want{QKRN_STATUS_ANSWERED, AnsweredResult(row), true, 0};
    case Situation::NoReply:
      switch (row.kind) {
        case Kind::Activation:  // the answer word stays the result
          return Want{QKRN_STATUS_NO_REPLY, kActivationAnswer, true, 0};
        case Kind::SomeStr:
        case Kind::DatAttr:
          return Want{QKRN_STATUS_NO_REPLY, 0, true, 0};
        case Kind::Member:
          return Want{QKRN_STATUS_NO_MEMBER_FILE, QKRN_MEMBER_NONE, true, 0};
        default:  // a one-way export has no reply to miss
          return Want{QKRN_STATUS_ANSWERED, AnsweredResult(row), true, 0};
      }
    case Situation::BadArgument:
      return Want{QKRN_STATUS_BAD_ARGUMENT, start, false, 0};
    case Situation::TooSmall:
      return Want{QKRN_STATUS_BUFFER_TOO_SMALL, QKRN_MEMBER_TOO_SMALL, true, 0};
    case Situation::OwnAnswer1:
      return Want{QKRN_STATUS_ANSWERED, 1, true, 0};
    case Situation::OwnAnswer2:
      return Want{QKRN_STATUS_ANSWERED, 2, true, 0};
    case Situation::NoMemberFile:
      return Want{QKRN_STATUS_NO_MEMBER_FILE, QKRN_MEMBER_NONE, true, 0};
  }
  return notSent;
}

// The token the library put into a request.
std::string TokenAt(const std::string& bytes, size_t offset) {
  std::string t;
  for (size_t i = offset; i < bytes.size() && bytes[i] != '\0'; ++i) t += bytes[i];
  return t;
}

struct Windows {
  uint32_t cashier = 0;
  uint32_t server = 0;
};

// Stages the situation: the registry, the windows and what they answer.
Windows Stage(FakePlatform& fake, Situation s) {
  Windows w;
  fake.CreateKey(RegRoot::LocalMachine, kReplyKey);
  if (s == Situation::NoWindow) return w;
  fake.CreateKey(RegRoot::CurrentUser, kHandleKey);
  FakePlatform* f = &fake;
  const std::string memberPath = qk::DirectoryOf(fake.exePath) + "mem.dat";
  auto handler = [f, s, memberPath](const SentMessage& m) -> Reply {
    switch (s) {
      case Situation::HungWindow:
        return Reply{false, 0, 1460};
      case Situation::Slow:
        f->tickMs += m.timeoutMs;  // the whole wait passes
        return Reply{false, 0, 1460};
      case Situation::Refused:
        return Reply{false, 0, 5};
      default:
        break;
    }
    const bool reply = s != Situation::NoReply;
    auto leave = [&](const char* prefix, size_t tokenAt, const char* text) {
      if (reply)
        f->SetText(RegRoot::LocalMachine, kReplyKey, prefix + TokenAt(m.bytes, tokenAt),
                   qk::Base64Encode(text));
    };
    if (m.message != qk::platform::kWmCopyData) {  // the member list
      if (s == Situation::OwnAnswer1) return Reply{true, 1, 0};
      if (s == Situation::OwnAnswer2) return Reply{true, 2, 0};
      if (s == Situation::NoMemberFile) f->SetFile(memberPath, " \r\n");  // nothing in it
      else if (reply) f->SetFile(memberPath, qk::ScrambleWithSeed(loadtest::kMemberText, "", 0x5A));
      return Reply{true, 0, 0};
    }
    switch (m.code) {
      case 2545:
        leave("GetActInfo", 31, loadtest::kActivationReply);
        return Reply{true, kActivationAnswer, 0};
      case 2549:
        leave("GetSomeStrRst", 512, loadtest::kSomeStrReply);
        return Reply{true, static_cast<uint32_t>(std::strlen(loadtest::kSomeStrReply)), 0};
      case 2551:
        leave("GetDATAttrRst", 0, loadtest::kDatAttrReply);
        return Reply{true, static_cast<uint32_t>(std::strlen(loadtest::kDatAttrReply)), 0};
      default:
        return Reply{true, kAnswer, 0};
    }
  };
  w.cashier = fake.AddWindow("TfrmHelperCon", handler);
  w.server = fake.AddWindow("TfrmHelperSvr", handler);
  fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", std::to_string(w.cashier));
  fake.SetText(RegRoot::CurrentUser, kHandleKey, "SvrHnd", std::to_string(w.server));
  if (s == Situation::StaleHandle) {
    // The host was restarted: its old handles stay published.
    fake.RemoveWindow(w.cashier);
    fake.RemoveWindow(w.server);
  }
  return w;
}

class CallStatusTable : public ::testing::TestWithParam<std::tuple<size_t, Situation>> {};

TEST_P(CallStatusTable, ReportsHowTheCallEnded) {
  const Row& row = loadtest::Rows()[std::get<0>(GetParam())];
  const Situation s = std::get<1>(GetParam());
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  qk::LibraryStart();
  if (s != Situation::NotRegistered) qk::SetRegistered();
  const Windows w = Stage(fake, s);
  fake.tickMs = 5000;

  loadtest::CallerBuffer buffer(row.size);
  int32_t result;
  if (s == Situation::BadArgument)
    result = row.kind == Kind::Member ? row.invoke(buffer.data, 64, nullptr)
                                      : row.invoke(nullptr, 0, nullptr);
  else
    result = row.invoke(buffer.data, s == Situation::TooSmall ? 3 : static_cast<int32_t>(row.size),
                        buffer.length);
  const std::vector<std::string> lines = fake.TakeLines();
  const std::vector<SentMessage> sent = fake.sent;

  const Want want = Expected(row, s);
  const uint32_t window = row.rule == Rule::Server ? w.server : w.cashier;
  Status got = LastStatus();
  ASSERT_EQ(got.rc, 0);
  EXPECT_EQ(got.s.size, sizeof(QkrnCallStatus));
  EXPECT_EQ(got.s.outcome, want.outcome);
  EXPECT_EQ(static_cast<uint32_t>(got.s.result), want.result);
  EXPECT_EQ(got.s.result, result) << "the status holds what the call returned";
  EXPECT_EQ(got.s.helperCode, want.sent ? row.code : 0);
  EXPECT_EQ(got.s.window, want.sent ? window : 0u);
  EXPECT_EQ(got.s.sendError, want.sendError);
  EXPECT_EQ(std::string(got.s.exportName), row.name);
  // The rest of the name is zero.
  for (size_t i = std::strlen(row.name); i < sizeof got.s.exportName; ++i)
    EXPECT_EQ(got.s.exportName[i], 0) << i;
  // The fake clock moves only while a slow window sits out the wait.
  EXPECT_EQ(got.s.elapsedMs, s == Situation::Slow ? sent.back().timeoutMs : 0u);
  EXPECT_EQ(sent.size(), want.sent ? 1u : 0u);
  if (s == Situation::TooSmall) {
    EXPECT_EQ(*buffer.length, static_cast<int32_t>(std::strlen(loadtest::kMemberText)));
  }
  if (s == Situation::OwnAnswer1 || s == Situation::OwnAnswer2) {
    EXPECT_EQ(static_cast<uint32_t>(*buffer.length), 0xdeadbeefu) << "the helper's own answer sets no length";
  }

  // Asking logs nothing, sends nothing, and asking again gives the same.
  fake.calls.clear();
  Status again = LastStatus();
  EXPECT_EQ(again.rc, 0);
  EXPECT_EQ(std::memcmp(&again.s, &got.s, sizeof got.s), 0);
  EXPECT_TRUE(fake.TakeLines().empty());
  EXPECT_EQ(fake.sent.size(), sent.size());
  for (Call k : fake.calls) EXPECT_EQ(k, Call::TlsGet) << qk::platform::CallName(k);
  EXPECT_FALSE(lines.empty());
}

// Every export in every situation; the member list's own situations for
// GetMember alone.
std::vector<std::tuple<size_t, Situation>> TableCases() {
  std::vector<std::tuple<size_t, Situation>> cases;
  for (size_t r = 0; r < loadtest::Rows().size(); ++r)
    for (Situation s : kSituations)
      if (!MemberOnly(s) || loadtest::Rows()[r].kind == Kind::Member) cases.emplace_back(r, s);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Exports, CallStatusTable, ::testing::ValuesIn(TableCases()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, Situation>>& info) {
      return loadtest::RowName(std::get<0>(info.param)) + "_" +
             kSituationNames[static_cast<int>(std::get<1>(info.param))];
    });

// ---- the status's own contract

class CallStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qk::LibraryStart();
    qk::SetRegistered();
  }
  FakeScope scope;
  FakePlatform& fake = scope.fake();
};

// A null pointer or any size but the struct's: -1, nothing written.
TEST_F(CallStatusTest, RefusesANullPointerOrAnotherSize) {
  fake.TakeLines();  // the start's
  EXPECT_EQ(GetLastCallStatus(nullptr), -1);
  for (uint32_t size : {0u, 4u, 51u, 53u, 64u, 0xFFFFFFFFu}) {
    unsigned char poison[sizeof(QkrnCallStatus) + 8];
    std::memset(poison, 0xA5, sizeof poison);
    std::memcpy(poison, &size, sizeof size);
    unsigned char before[sizeof poison];
    std::memcpy(before, poison, sizeof poison);
    EXPECT_EQ(GetLastCallStatus(reinterpret_cast<QkrnCallStatus*>(poison)), -1) << size;
    EXPECT_EQ(std::memcmp(poison, before, sizeof poison), 0) << size;
  }
  EXPECT_TRUE(fake.TakeLines().empty());
}

// A thread that has made no call: 1, every field after size zero.
TEST_F(CallStatusTest, ThreadWithoutACallGetsOneAndZeros) {
  Status got = LastStatus();
  EXPECT_EQ(got.rc, 1);
  EXPECT_EQ(got.s.size, sizeof(QkrnCallStatus));
  const auto* bytes = reinterpret_cast<const unsigned char*>(&got.s);
  for (size_t i = sizeof got.s.size; i < sizeof got.s; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // Asking made no record.
  EXPECT_EQ(fake.liveBlocks(), 0);
}

// GetLastCallStatus is not one of the calls it reports, and a later call
// takes the earlier one's place.
TEST_F(CallStatusTest, TheLastCallOfTheThreadCounts) {
  Stage(fake, Situation::Answered);
  QkrnCardRecord card{};
  ASSERT_EQ(BrushCardInfoToQK(&card), static_cast<int32_t>(kAnswer));
  Status first = LastStatus();
  ASSERT_EQ(first.rc, 0);
  EXPECT_STREQ(first.s.exportName, "BrushCardInfoToQK");
  EXPECT_EQ(BrushCardInfoToQK(nullptr), 0);
  Status second = LastStatus();
  EXPECT_EQ(second.s.outcome, QKRN_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(second.s.helperCode, 0);
  EXPECT_EQ(second.s.window, 0u);
  EXPECT_STREQ(second.s.exportName, "BrushCardInfoToQK");
  QkrnRegisterRecord reg{};
  EXPECT_EQ(RegisterToQK(&reg), static_cast<int32_t>(kAnswer));
  Status third = LastStatus();
  EXPECT_EQ(third.s.outcome, QKRN_STATUS_ANSWERED);
  EXPECT_EQ(third.s.helperCode, 2539);
  EXPECT_STREQ(third.s.exportName, "RegisterToQK");
}

// The clock may wrap during a call.
TEST_F(CallStatusTest, ElapsedTimeAcrossTheClocksWrap) {
  fake.CreateKey(RegRoot::CurrentUser, kHandleKey);
  FakePlatform* f = &fake;
  uint32_t h = fake.AddWindow("TfrmHelperCon", [f](const SentMessage&) {
    f->tickMs += 0x300;
    return Reply{true, 1, 0};
  });
  fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", std::to_string(h));
  fake.tickMs = 0xFFFFFF00u;
  QkrnCardRecord card{};
  BrushCardInfoToQK(&card);
  EXPECT_EQ(LastStatus().s.elapsedMs, 0x300u);
}

// A window value of 32 or less, and the broadcast values, are no window.
TEST_F(CallStatusTest, WindowValuesThatNameNoWindow) {
  fake.CreateKey(RegRoot::CurrentUser, kHandleKey);
  for (const char* value : {"5", "32", "65535", "-1"}) {
    fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", value);
    QkrnCardRecord card{};
    EXPECT_EQ(BrushCardInfoToQK(&card), 0);
    Status got = LastStatus();
    EXPECT_EQ(got.s.outcome, QKRN_STATUS_NO_WINDOW) << value;
    EXPECT_EQ(got.s.window, 0u) << value;
    EXPECT_EQ(got.s.helperCode, 0) << value;
  }
  EXPECT_TRUE(fake.sent.empty());
}

// Failures the send reports, by what they prove: a window that is gone or
// refused the message never saw it; anything else may have reached it.
TEST(CallStatusRule, SendFailures) {
  struct Case {
    uint32_t lastError;
    qk::Outcome outcome;
  };
  for (const Case& c : {Case{1400, qk::Outcome::SendFailed}, Case{5, qk::Outcome::SendFailed},
                        Case{1460, qk::Outcome::TimedOut}, Case{0, qk::Outcome::TimedOut},
                        Case{258, qk::Outcome::TimedOut}, Case{87, qk::Outcome::TimedOut}}) {
    EXPECT_EQ(qk::SendFailure(c.lastError), c.outcome) << c.lastError;
    qk::CallNote note;
    note.Sent(0x4242, 2540, 0, c.lastError);
    EXPECT_EQ(note.outcome, c.outcome) << c.lastError;
    note.Sent(0x4242, 2540, 1, c.lastError);  // handled in time, whatever the last error
    EXPECT_EQ(note.outcome, qk::Outcome::Answered) << c.lastError;
  }
}

// GetMember without a base directory sends nothing: no member file.
TEST_F(CallStatusTest, MemberWithoutABaseDirectory) {
  Stage(fake, Situation::Answered);
  fake.exePath = "caller.exe";
  char buf[64];
  int32_t len = 0;
  EXPECT_EQ(GetMember(buf, sizeof buf, &len), QKRN_MEMBER_NONE);
  Status got = LastStatus();
  EXPECT_EQ(got.s.outcome, QKRN_STATUS_NO_MEMBER_FILE);
  EXPECT_EQ(got.s.helperCode, 0);
  EXPECT_EQ(got.s.window, 0u);
  EXPECT_TRUE(fake.sent.empty());
}

// A null buffer or a negative capacity count as none: too small.
TEST_F(CallStatusTest, MemberNullBufferOrNegativeCapacityIsTooSmall) {
  Windows w = Stage(fake, Situation::Answered);
  for (int32_t capacity : {64, -1}) {
    int32_t len = -7;
    char buf[64];
    EXPECT_EQ(GetMember(capacity < 0 ? buf : nullptr, capacity, &len), QKRN_MEMBER_TOO_SMALL);
    Status got = LastStatus();
    EXPECT_EQ(got.s.outcome, QKRN_STATUS_BUFFER_TOO_SMALL) << capacity;
    EXPECT_EQ(got.s.window, w.cashier);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(loadtest::kMemberText)));
  }
}

// GetActivation with a reply of one item leaves the record reduced: no
// usable reply, the answer word the result.
TEST_F(CallStatusTest, ActivationReplyOfOneItemIsNoReply) {
  fake.CreateKey(RegRoot::LocalMachine, kReplyKey);
  fake.CreateKey(RegRoot::CurrentUser, kHandleKey);
  FakePlatform* f = &fake;
  uint32_t h = fake.AddWindow("TfrmHelperCon", [f](const SentMessage& m) {
    f->SetText(RegRoot::LocalMachine, kReplyKey, "GetActInfo" + TokenAt(m.bytes, 31),
               qk::Base64Encode("only"));
    return Reply{true, 9, 0};
  });
  fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", std::to_string(h));
  QkrnActivationRecord act{};
  EXPECT_EQ(GetActivation(&act), 9);
  Status got = LastStatus();
  EXPECT_EQ(got.s.outcome, QKRN_STATUS_NO_REPLY);
  EXPECT_EQ(got.s.result, 9);
}

// qkhcbGetSomeStr: a helper that answers 0 has answered (no text); a reply
// of another length than the answer, or too long for the answer area, is
// none.
TEST_F(CallStatusTest, TextQueryAnswers) {
  struct Case {
    uint32_t answer;
    std::string reply;
    int32_t outcome;
    int32_t result;
  };
  const std::string tooLong(300, 'x');
  for (const Case& c : {Case{0, "", QKRN_STATUS_ANSWERED, 0},
                        Case{5, "hello", QKRN_STATUS_ANSWERED, 5},
                        Case{4, "hello", QKRN_STATUS_NO_REPLY, 0},
                        Case{300, tooLong, QKRN_STATUS_NO_REPLY, 0}}) {
    FakeScope inner;
    FakePlatform& fk = inner.fake();
    qk::LibraryStart();
    fk.CreateKey(RegRoot::LocalMachine, kReplyKey);
    fk.CreateKey(RegRoot::CurrentUser, kHandleKey);
    FakePlatform* f = &fk;
    uint32_t h = fk.AddWindow("TfrmHelperCon", [f, c](const SentMessage& m) {
      if (!c.reply.empty())
        f->SetText(RegRoot::LocalMachine, kReplyKey, "GetSomeStrRst" + TokenAt(m.bytes, 512),
                   qk::Base64Encode(c.reply));
      return Reply{true, c.answer, 0};
    });
    fk.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", std::to_string(h));
    QkrnTextQueryBuffer buf{};
    EXPECT_EQ(qkhcbGetSomeStr(&buf), c.result) << c.answer;
    Status got = LastStatus();
    EXPECT_EQ(got.s.outcome, c.outcome) << c.answer;
    EXPECT_EQ(got.s.result, c.result) << c.answer;
  }
}

// ---- threads

// Each thread sees its own last call; a thread with none gets 1.
TEST_F(CallStatusTest, EachThreadHasItsOwn) {
  Windows w = Stage(fake, Situation::Answered);
  constexpr int kThreads = 8;
  std::vector<Status> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        if (i % 2 == 0) {
          QkrnCardRecord card{};
          BrushCardInfoToQK(&card);
        } else {
          AppUpMachine(nullptr);
        }
      }
      seen[i] = LastStatus();
      qk::ThreadEnds();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(seen[i].rc, 0) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(seen[i].s.outcome, QKRN_STATUS_ANSWERED) << i;
      EXPECT_EQ(seen[i].s.window, w.cashier) << i;
      EXPECT_STREQ(seen[i].s.exportName, "BrushCardInfoToQK");
    } else {
      EXPECT_EQ(seen[i].s.outcome, QKRN_STATUS_BAD_ARGUMENT) << i;
      EXPECT_STREQ(seen[i].s.exportName, "AppUpMachine");
    }
  }
  // This thread made no call.
  EXPECT_EQ(LastStatus().rc, 1);
}

// A thousand threads that each call once and end leave no record behind.
TEST_F(CallStatusTest, ThreadsThatEndLeaveNothing) {
  Stage(fake, Situation::Answered);
  constexpr int kThreads = 1000;
  std::atomic<int> reported{0};
  for (int batch = 0; batch < kThreads / 50; ++batch) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i) {
      threads.emplace_back([&] {
        QkrnCardRecord card{};
        BrushCardInfoToQK(&card);
        if (LastStatus().rc == 0) ++reported;
        qk::ThreadEnds();  // the loader's thread detach
      });
    }
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(reported.load(), kThreads);
  EXPECT_EQ(fake.blocksAllocated(), kThreads);
  EXPECT_EQ(fake.blocksFreed(), kThreads);
  EXPECT_EQ(fake.liveBlocks(), 0);
  // A thread that never called has nothing to free.
  std::thread([] { qk::ThreadEnds(); }).join();
  EXPECT_EQ(fake.blocksFreed(), kThreads);
}

// Unloading with threads still running frees their records and the index;
// at process termination nothing is touched.
TEST_F(CallStatusTest, UnloadFreesRecordsOfRunningThreads) {
  Stage(fake, Situation::Answered);
  for (int i = 0; i < 5; ++i) {
    std::thread([] {
      QkrnCardRecord card{};
      BrushCardInfoToQK(&card);
    }).join();  // ends without a thread detach
  }
  QkrnCardRecord card{};
  BrushCardInfoToQK(&card);
  EXPECT_EQ(fake.liveBlocks(), 6);
  EXPECT_EQ(fake.liveTlsIndices(), 1);
  qk::ProcessDetach(true);  // the process ends: nothing is freed
  EXPECT_EQ(fake.liveBlocks(), 6);
  EXPECT_EQ(fake.liveTlsIndices(), 1);
  qk::ProcessDetach(false);  // FreeLibrary
  EXPECT_EQ(fake.liveBlocks(), 0);
  EXPECT_EQ(fake.liveTlsIndices(), 0);
  // Unloaded: calls keep no status, and asking says so.
  qk::InitLogUnit();
  BrushCardInfoToQK(&card);
  EXPECT_EQ(LastStatus().rc, 1);
  EXPECT_EQ(fake.liveBlocks(), 0);
  // Loaded again: a new index, statuses kept again.
  qk::LibraryStart();
  EXPECT_EQ(fake.liveTlsIndices(), 1);
  BrushCardInfoToQK(&card);
  EXPECT_EQ(LastStatus().rc, 0);
}

// Without a slot, its memory or its setting the exports work as ever and
// the status says there was no call; nothing is left allocated.
TEST(CallStatusFaults, ExportsWorkWithoutTheirStatus) {
  for (Call fail : {Call::TlsAlloc, Call::AllocBlock, Call::TlsSet}) {
    SCOPED_TRACE(qk::platform::CallName(fail));
    FakeScope scope;
    FakePlatform& fake = scope.fake();
    fake.FailNth(fail, 1);
    qk::LibraryStart();
    qk::SetRegistered();
    Stage(fake, Situation::Answered);
    QkrnCardRecord card{};
    EXPECT_EQ(BrushCardInfoToQK(&card), static_cast<int32_t>(kAnswer));
    EXPECT_EQ(LastStatus().rc, 1);
    EXPECT_EQ(fake.liveBlocks(), 0);
    std::vector<std::string> lines = fake.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[2468]返回:7");
    if (fail != Call::TlsAlloc) {
      // The next call gets its record.
      EXPECT_EQ(BrushCardInfoToQK(&card), static_cast<int32_t>(kAnswer));
      EXPECT_EQ(LastStatus().rc, 0);
    } else {
      EXPECT_EQ(fake.liveTlsIndices(), 0);
    }
  }
}

}  // namespace
