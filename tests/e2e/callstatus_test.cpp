// GetLastCallStatus under Wine, against the stand-in helper windows: every
// export in every situation a caller meets (not registered, answered, a
// query without its reply, a bad argument, the member list's own answers, a
// stale handle, no window, a helper slower than the wait, a hung helper)
// reports the outcome, result, helper code, window and send error the
// situation gives, on the thread that made the call, each call on a thread
// of its own. And a thousand threads that each call once and end leave the
// process's memory where it was.
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h)
#include <psapi.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "E2eSupport.h"
#include "MemberFile.h"
#include "Replies.h"
#include "load_exports.h"
#include "qkrn.h"

namespace {

using load::Kind;
using load::Row;
using StatusFn = int32_t(__stdcall*)(QkrnCallStatus*);

constexpr uint32_t kAnswer = 7;
constexpr uint32_t kActivationWord = 0x2545;
constexpr uint32_t kBlockCode = 9999;  // makes a stand-in window's thread block
const char* const kMember = "8001234,Zhang;8001235,Li";

// One call and the status its thread asked for right after it.
struct Seen {
  const Row* row = nullptr;
  int32_t result = 0;
  int32_t length = static_cast<int32_t>(0xdeadbeef);
  int32_t rc = 99;
  QkrnCallStatus status{};
  long ms = 0;
};

// How each call is made.
struct Call {
  bool nullRecord = false;   // a null record (GetMember: a null length)
  int32_t capacity = -1;     // GetMember's capacity, -1: the buffer's
};

// Each row once, each on a thread of its own, all at the same time.
std::vector<Seen> CallEach(HMODULE lib, const std::vector<const Row*>& rows, const char* phase,
                           Call how = {}) {
  auto status = reinterpret_cast<StatusFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "GetLastCallStatus")));
  std::vector<Seen> out(rows.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < rows.size(); ++i) {
    threads.emplace_back([&, i] {
      Seen& s = out[i];
      s.row = rows[i];
      std::vector<uint8_t> record = load::MakeRecord(*s.row, std::string(phase) + std::to_string(i));
      FARPROC f = ::GetProcAddress(lib, s.row->name);
      const auto t = std::chrono::steady_clock::now();
      if (s.row->kind == Kind::Member) {
        const int32_t capacity = how.capacity >= 0 ? how.capacity : static_cast<int32_t>(record.size());
        s.result = reinterpret_cast<load::MemberFn>(reinterpret_cast<void*>(f))(
            record.data(), capacity, how.nullRecord ? nullptr : &s.length);
      } else {
        s.result = reinterpret_cast<load::OneFn>(reinterpret_cast<void*>(f))(
            how.nullRecord ? nullptr : record.data());
      }
      s.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - t)
                                   .count());
      s.status.size = sizeof s.status;
      s.rc = status != nullptr ? status(&s.status) : 99;
    });
  }
  for (std::thread& t : threads) t.join();
  return out;
}

std::vector<const Row*> Rows(bool (*keep)(const Row&)) {
  std::vector<const Row*> rows;
  for (const Row& r : load::Exports())
    if (keep(r)) rows.push_back(&r);
  return rows;
}
bool All(const Row&) { return true; }
bool NotRegister(const Row& r) { return r.kind != Kind::Register; }
bool MemberOnly(const Row& r) { return r.kind == Kind::Member; }
bool ShortWait(const Row& r) { return r.waitMs <= 2000; }

// What a status must hold.
struct Want {
  int32_t outcome;
  uint32_t result;
  bool sent;           // helperCode and window those of the send
  uint32_t sendError;  // ~0u: any
};

struct Windows {
  uint32_t cashier = 0;
  uint32_t server = 0;
  uint32_t For(const Row& r) const { return r.rule == load::Rule::Server ? server : cashier; }
};

void Check(const Seen& s, const Want& w, const Windows& win, const char* phase) {
  const Row& row = *s.row;
  SCOPED_TRACE(std::string(phase) + " " + row.name);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.status.size, sizeof(QkrnCallStatus));
  EXPECT_EQ(s.status.outcome, w.outcome);
  EXPECT_EQ(static_cast<uint32_t>(s.status.result), w.result);
  EXPECT_EQ(s.status.result, s.result);
  EXPECT_EQ(s.status.helperCode, w.sent ? static_cast<int32_t>(row.code) : 0);
  EXPECT_EQ(s.status.window, w.sent ? win.For(row) : 0u);
  if (w.sendError != ~0u) {
    EXPECT_EQ(s.status.sendError, w.sendError);
  }
  if (!w.sent) {
    EXPECT_EQ(s.status.sendError, 0u);
  }
  EXPECT_STREQ(s.status.exportName, row.name);
  // The call's own duration, as the caller timed it, with a margin.
  EXPECT_LE(static_cast<long>(s.status.elapsedMs), s.ms + 50);
}

uint32_t AnsweredResult(const Row& row) {
  switch (row.kind) {
    case Kind::Register:
    case Kind::OneWay:
      return row.sendStatus ? 1u : kAnswer;
    case Kind::Activation:
      return kActivationWord;
    case Kind::SomeStr:
      return 5;  // "hello"
    case Kind::DatAttr:
      return 3;  // "a,b"
    case Kind::Member:
      return QKRN_MEMBER_COPIED;
  }
  return 0;
}

uint32_t Start(const Row& row) { return row.kind == Kind::Member ? 1u : 0u; }

class CallStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
  }
  void TearDown() override {
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
  }

  // A host whose windows answer everything: the one-way codes with 7, the
  // queries with their replies, GetMember with its list.
  void Healthy(e2e::Host& host, bool replies) {
    host->SetDefaultRule(qkhost::Rule{kAnswer, 0});
    std::map<uint32_t, qkhost::ReplyOptions> r;
    qkhost::ReplyOptions act;
    act.text = "0,card,i2,i3,4,5,id,7,i8,i9,i10,i11,i12,13,i14,15,s0";
    act.answer = qkhost::ReplyAnswer::Word;
    act.word = kActivationWord;
    act.write = replies;
    qkhost::ReplyOptions some;
    some.text = "hello";
    some.write = replies;
    qkhost::ReplyOptions attr;
    attr.text = "a,b";
    attr.write = replies;
    r[qkhost::kCodeActivation] = act;
    r[qkhost::kCodeSomeStr] = some;
    r[qkhost::kCodeDatAttr] = attr;
    desk_ = qkhost::InstallReplies(*host, r);
    qkhost::MemberFileOptions m;
    m.text = kMember;
    files_ = qkhost::InstallMemberFile(*host, m);
    if (!replies) host->SetHandler(2552, [](const qkhost::Received&) { return 0u; });
  }
  static Windows Of(e2e::Host& host) {
    return Windows{host->WindowValue(qkhost::Side::Cashier), host->WindowValue(qkhost::Side::Server)};
  }

  std::shared_ptr<qkhost::ReplyDesk> desk_;
  std::shared_ptr<qkhost::MemberFile> files_;
};

// A live host: before and after registering, with and without replies,
// bad arguments, and GetMember's own answers.
TEST_F(CallStatusTest, AgainstALiveHost) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  Healthy(host, true);
  const Windows win = Of(host);
  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());

  // Before RegisterToQK: the gated refuse, the ungated are answered.
  for (const Seen& s : CallEach(lib.module(), Rows(NotRegister), "U")) {
    const Row& row = *s.row;
    Want w = row.gated ? Want{QKRN_STATUS_NOT_REGISTERED, Start(row), false, 0}
                       : Want{QKRN_STATUS_ANSWERED, AnsweredResult(row), true, 0};
    Check(s, w, win, "not registered");
  }
  // Registered, answered with replies and the member list.
  for (const Seen& s : CallEach(lib.module(), Rows([](const Row& r) { return r.kind == Kind::Register; }), "R"))
    Check(s, Want{QKRN_STATUS_ANSWERED, kAnswer, true, 0}, win, "register");
  for (const Seen& s : CallEach(lib.module(), Rows(All), "A"))
    Check(s, Want{QKRN_STATUS_ANSWERED, AnsweredResult(*s.row), true, 0}, win, "answered");

  // Bad arguments: nothing sent.
  for (const Seen& s : CallEach(lib.module(), Rows(All), "B", Call{true, -1}))
    Check(s, Want{QKRN_STATUS_BAD_ARGUMENT, Start(*s.row), false, 0}, win, "bad argument");

  // GetMember: a list too small for the buffer, the helper's own answers
  // 1 and 2, and an answer of 0 with no readable member file.
  {
    std::vector<Seen> small = CallEach(lib.module(), Rows(MemberOnly), "S", Call{false, 3});
    Check(small[0], Want{QKRN_STATUS_BUFFER_TOO_SMALL, QKRN_MEMBER_TOO_SMALL, true, 0}, win, "too small");
    EXPECT_EQ(small[0].length, static_cast<int32_t>(std::strlen(kMember)));
    for (uint32_t own : {1u, 2u}) {
      host->SetHandler(2552, [own](const qkhost::Received&) { return own; });
      std::vector<Seen> s = CallEach(lib.module(), Rows(MemberOnly), "O");
      Check(s[0], Want{QKRN_STATUS_ANSWERED, own, true, 0}, win, "own answer");
      EXPECT_EQ(static_cast<uint32_t>(s[0].length), 0xdeadbeefu) << "own answer " << own;
    }
    qkhost::MemberFileOptions empty;
    empty.text = " \r\n";
    empty.raw = true;
    files_ = qkhost::InstallMemberFile(*host, empty);
    std::vector<Seen> none = CallEach(lib.module(), Rows(MemberOnly), "N");
    Check(none[0], Want{QKRN_STATUS_NO_MEMBER_FILE, QKRN_MEMBER_NONE, true, 0}, win, "empty member file");
  }

  // Answered, but no reply value and no member file.
  Healthy(host, false);
  for (const Seen& s : CallEach(lib.module(), Rows(All), "N")) {
    const Row& row = *s.row;
    Want w{QKRN_STATUS_ANSWERED, AnsweredResult(row), true, 0};
    if (row.kind == Kind::Activation) w = Want{QKRN_STATUS_NO_REPLY, kActivationWord, true, 0};
    if (row.kind == Kind::SomeStr || row.kind == Kind::DatAttr) w = Want{QKRN_STATUS_NO_REPLY, 0, true, 0};
    if (row.kind == Kind::Member) w = Want{QKRN_STATUS_NO_MEMBER_FILE, QKRN_MEMBER_NONE, true, 0};
    Check(s, w, win, "no reply");
  }
  host->Stop();
}

// A host that was restarted (its old handles stay published: the window is
// gone) and a host that is not running at all.
TEST_F(CallStatusTest, StaleHandlesAndNoWindow) {
  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  Windows stale;
  {
    e2e::Host host;
    ASSERT_TRUE(host.started());
    host->SetDefaultRule(qkhost::Rule{kAnswer, 0});
    stale = Of(host);
    std::vector<uint8_t> reg(491, 0);
    ASSERT_EQ(lib.Call("RegisterToQK", reg.data()), static_cast<int32_t>(kAnswer));
    host->Stop();
  }
  qkhost::HelperHost::PublishValue("CslHnd", std::to_string(stale.cashier));
  qkhost::HelperHost::PublishValue("SvrHnd", std::to_string(stale.server));
  std::string errors;
  for (const Seen& s : CallEach(lib.module(), Rows(All), "S")) {
    Check(s, Want{QKRN_STATUS_SEND_FAILED, Start(*s.row), true, 1400}, stale, "stale handle");
    errors += " " + std::string(s.row->name) + "=" + std::to_string(s.status.sendError);
  }
  std::printf("[ status ] stale handles, send error per call:%s\n", errors.c_str());

  e2e::ClearHandles();
  for (const Seen& s : CallEach(lib.module(), Rows(All), "W"))
    Check(s, Want{QKRN_STATUS_NO_WINDOW, Start(*s.row), false, 0}, stale, "no window");
}

// Helpers slower than the wait give up after it, hung helpers at once:
// both time out, and the host may still act on the request.
TEST_F(CallStatusTest, SlowAndHungHelpersTimeOut) {
  e2e::Host late;
  ASSERT_TRUE(late.started());
  for (const Row& row : load::Exports()) late->SetRule(row.code, qkhost::Rule{kAnswer, row.waitMs + 500});
  late->SetRule(2539, qkhost::Rule{kAnswer, 0});
  const Windows lateWin = Of(late);

  HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  qkhost::HostOptions quiet;
  quiet.publishCashier = quiet.publishServer = false;
  e2e::Host hung(quiet);
  ASSERT_TRUE(hung.started());
  hung->SetHandler(kBlockCode, [release](const qkhost::Received&) {
    ::WaitForSingleObject(release, 20000);
    return 0u;
  });
  const Windows hungWin = Of(hung);

  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  std::vector<uint8_t> reg(491, 0);
  ASSERT_EQ(lib.Call("RegisterToQK", reg.data()), static_cast<int32_t>(kAnswer));
  late->SetRule(2539, qkhost::Rule{kAnswer, 1500});

  for (qkhost::Side side : {qkhost::Side::Cashier, qkhost::Side::Server}) {
    COPYDATASTRUCT cds{kBlockCode, 0, nullptr};
    DWORD_PTR r = 0;
    ::SendMessageTimeoutA(hung->Window(side), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                          SMTO_ABORTIFHUNG, 200, &r);
  }
  const auto blocked = std::chrono::steady_clock::now();

  std::string figures;
  for (const Seen& s : CallEach(lib.module(), Rows(ShortWait), "L")) {
    Check(s, Want{QKRN_STATUS_TIMED_OUT, Start(*s.row), true, 1460}, lateWin, "slow");
    EXPECT_GE(static_cast<long>(s.status.elapsedMs), static_cast<long>(s.row->waitMs) - 50) << s.row->name;
    EXPECT_LE(static_cast<long>(s.status.elapsedMs), static_cast<long>(s.row->waitMs) + 500) << s.row->name;
    figures += " " + std::string(s.row->name) + "=" + std::to_string(s.status.elapsedMs);
  }
  std::printf("[ status ] slow helpers, elapsedMs per call:%s\n", figures.c_str());

  // Hung once its thread has been blocked for more than five seconds.
  std::this_thread::sleep_until(blocked + std::chrono::milliseconds(5600));
  qkhost::HelperHost::PublishValue("CslHnd", std::to_string(hungWin.cashier));
  qkhost::HelperHost::PublishValue("SvrHnd", std::to_string(hungWin.server));
  figures.clear();
  for (const Seen& s : CallEach(lib.module(), Rows(All), "H")) {
    Check(s, Want{QKRN_STATUS_TIMED_OUT, Start(*s.row), true, 1460}, hungWin, "hung");
    EXPECT_LE(static_cast<long>(s.status.elapsedMs), 500) << s.row->name << " waited for a hung window";
    figures += " " + std::string(s.row->name) + "=" + std::to_string(s.status.elapsedMs) + "ms/" +
               std::to_string(s.status.sendError);
  }
  std::printf("[ status ] hung helpers, elapsedMs/send error per call:%s\n", figures.c_str());
  ::SetEvent(release);
  hung->Stop();
  late->Stop();
  ::CloseHandle(release);
}

// A thousand threads that each call once and end: the process's private
// memory (its committed pages, PagefileUsage, which Wine keeps; it has no
// PrivateUsage) does not grow: each thread's status record goes at its end.
TEST_F(CallStatusTest, EndingThreadsLeaveNoMemory) {
  // Refused at the gate: every call makes its thread's record, and nothing
  // goes to a host (whose windows keep what they receive).
  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  auto status = lib.Get<StatusFn>("GetLastCallStatus");
  auto swipe = lib.Get<load::OneFn>("BrushCardInfoToQK");
  ASSERT_NE(status, nullptr);
  ASSERT_NE(swipe, nullptr);
  auto wave = [&](int n) {
    int reported = 0;
    for (int i = 0; i < n; ++i) {
      std::thread([&] {
        std::vector<uint8_t> record(167, 0);
        swipe(record.data());
        QkrnCallStatus s{};
        s.size = sizeof s;
        if (status(&s) == 0 && s.outcome == QKRN_STATUS_NOT_REGISTERED) ++reported;
      }).join();
    }
    return reported;
  };
  auto privateBytes = [] {
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return static_cast<long long>(c.PagefileUsage);
  };
  ASSERT_EQ(wave(200), 200);  // the heap and the thread machinery warmed up
  const long long before = privateBytes();
  const auto t = std::chrono::steady_clock::now();
  ASSERT_EQ(wave(1000), 1000);
  const long long after = privateBytes();
  std::printf("[ status ] private bytes before %lld, after 1000 threads %lld (%+lld), %lld ms\n", before,
              after, after - before,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t)
                                         .count()));
  ASSERT_GT(before, 0) << "no memory counter";
  // A record kept per thread would be 1000 heap blocks of some 50 bytes:
  // 48 KB or more. The margin takes the heap's own slack.
  EXPECT_LT(after - before, 24 * 1024);
}

}  // namespace
