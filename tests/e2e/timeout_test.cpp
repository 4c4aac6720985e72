// Bounded waits under Wine: against helper windows that answer too late,
// every export gives up after its own wait (1000 or 2000 ms) with result 0
// (send status 0 for the kiosk rows, 1 for GetMember), and writes both send
// lines with the timeout's last error. Against helper windows whose thread
// has been blocked for more than five seconds (hung), every export, the
// 15-second ones included, returns at once.
//
// Both sets run in one pass of about six seconds: the late calls while the
// hung windows are still becoming hung.
#include <gtest/gtest.h>

#include <chrono>

#include "E2eSupport.h"
#include "load_exports.h"

namespace {

using load::Kind;
using load::Row;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlockCode = 9999;  // makes a stand-in window's thread block
constexpr long kLateMargin = 500;      // ms beyond the wait
constexpr long kAtOnce = 500;          // ms: "at once" for a hung window
constexpr long kHungAfter = 5600;      // ms of blocking before the hung calls

using load::CallAll;
using load::Outcome;

long Since(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Blocks a stand-in window's thread inside a message until `release`.
void Block(HWND w) {
  COPYDATASTRUCT cds{kBlockCode, 0, nullptr};
  DWORD_PTR r = 0;
  ::SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 200, &r);
}

TEST(Timeout, LateWindowsCostTheirWaitAndHungWindowsNothing) {
  e2e::ClearHandles();
  e2e::ClearReplies();
  ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());

  // Late windows, published: each message is answered half a second after
  // its sender stopped waiting.
  e2e::Host late;
  ASSERT_TRUE(late.started());
  for (const Row& row : load::Exports())
    late->SetRule(row.code, qkhost::Rule{7, row.waitMs + 500});
  late->SetRule(2539, qkhost::Rule{7, 0});  // registration answers in time, first
  load::Handles lateHandles{late->WindowValue(qkhost::Side::Cashier),
                            late->WindowValue(qkhost::Side::Server)};

  // Windows to be hung, not published yet.
  HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  qkhost::HostOptions quiet;
  quiet.publishCashier = quiet.publishServer = false;
  e2e::Host hung(quiet);
  ASSERT_TRUE(hung.started());
  hung->SetHandler(kBlockCode, [release](const qkhost::Received&) {
    ::WaitForSingleObject(release, 20000);
    return 0u;
  });
  load::Handles hungHandles{hung->WindowValue(qkhost::Side::Cashier),
                            hung->WindowValue(qkhost::Side::Server)};

  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  std::vector<uint8_t> reg(491, 0);
  ASSERT_EQ(lib.Call("RegisterToQK", reg.data()), 7);
  late->SetRule(2539, qkhost::Rule{7, 1500});
  const uint64_t mark = load::LogSize();

  Block(hung->Window(qkhost::Side::Cashier));
  Block(hung->Window(qkhost::Side::Server));
  const Clock::time_point blocked = Clock::now();

  // Late: every export whose wait is short enough to sit out.
  std::vector<const Row*> lateRows, allRows;
  for (const Row& row : load::Exports()) {
    allRows.push_back(&row);
    if (row.waitMs <= 2000) lateRows.push_back(&row);
  }
  std::vector<Outcome> lateCalls = CallAll(lib.module(), lateRows, "L");

  // Hung: once the windows' thread has been blocked long enough.
  long wait = kHungAfter - Since(blocked);
  if (wait > 0) ::Sleep(static_cast<DWORD>(wait));
  qkhost::HelperHost::PublishValue("CslHnd", std::to_string(hungHandles.cashier));
  qkhost::HelperHost::PublishValue("SvrHnd", std::to_string(hungHandles.server));
  std::vector<Outcome> hungCalls = CallAll(lib.module(), allRows, "H");
  ::SetEvent(release);

  load::LogRead log = load::ReadLog(mark);
  EXPECT_TRUE(log.broken.empty());
  auto check = [&](const Outcome& o, const load::Handles& h, const std::string& lastError,
                   const char* phase) {
    const Row& row = *o.row;
    uint32_t want = row.kind == Kind::Member ? 1u : 0u;
    EXPECT_EQ(static_cast<uint32_t>(o.result), want) << phase << " " << row.name;
    load::Expected e = load::SentLines(row, o.tag, h, want, "0", lastError);
    std::vector<std::string> lines = load::LinesOf(log, o.tid);
    ASSERT_EQ(lines.size(), e.size()) << phase << " " << row.name;
    for (size_t i = 0; i < e.size(); ++i)
      EXPECT_TRUE(load::Matches(e[i], lines[i]))
          << phase << " " << row.name << ": line " << i << " \"" << lines[i] << "\", expected \""
          << e[i].text << (e[i].prefix ? "...\"" : "\"");
  };
  std::string figures;
  for (const Outcome& o : lateCalls) {
    EXPECT_GE(o.ms, static_cast<long>(o.row->waitMs) - 50) << o.row->name << " gave up early";
    EXPECT_LE(o.ms, static_cast<long>(o.row->waitMs) + kLateMargin) << o.row->name;
    check(o, lateHandles, "1460", "late");
    if (o.row->kind == Kind::Member) {
      EXPECT_EQ(static_cast<uint32_t>(o.length), 0xdeadbeefu) << o.row->name;
    }
    figures += " " + std::string(o.row->name) + "=" + std::to_string(o.ms);
  }
  std::printf("[ timeout ] late windows, ms per call:%s\n", figures.c_str());
  figures.clear();
  std::string hungError;
  for (const Outcome& o : hungCalls) {
    EXPECT_LE(o.ms, kAtOnce) << o.row->name << " waited for a hung window (wait "
                             << o.row->waitMs << " ms)";
    check(o, hungHandles, "", "hung");
    if (o.row->kind == Kind::Member) {
      EXPECT_EQ(static_cast<uint32_t>(o.length), 0xdeadbeefu) << o.row->name;
    }
    figures += " " + std::string(o.row->name) + "=" + std::to_string(o.ms);
    for (const std::string& l : load::LinesOf(log, o.tid))
      if (l.compare(0, 13, "GetLastError:") == 0) hungError = l;
  }
  std::printf("[ timeout ] hung windows, ms per call:%s; last line of error: %s\n", figures.c_str(),
              hungError.c_str());
  hung->Stop();
  late->Stop();
  ::CloseHandle(release);
  e2e::ClearHandles();
}

}  // namespace
