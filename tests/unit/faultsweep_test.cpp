// The fault sweep: for every export and several worlds, a clean run first
// counts the platform calls and the allocations the export makes; then the
// export runs once more for each of them with exactly that one failing
// (the n-th platform call returns its failure, the n-th allocation throws
// std::bad_alloc or returns null). Every run must end with its closing line
// showing the result that it returns, leave no key or file open, write
// nothing outside the caller's buffer (the buffers are exactly sized heap
// blocks, under the address sanitizer) and, for the one-way exports, leave
// the record as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_fault.h"
#include "load_rows.h"
#include "qkRN/Frame.h"
#include "uRecordLog/uRecordLog.h"

namespace {

using loadtest::Handles;
using loadtest::Kind;
using loadtest::Row;
using loadtest::World;
using qk::platform::Call;
using qk::platform::Handle;
using qk::platform::Platform;
using qk::platform::RegRoot;
using qk::platform::WriteRoutine;
using qk::test::AllocPause;

// The fake, with allocation faults held off while it runs: it plays the
// system and the host's logging library, whose memory is not the library's.
class PausedPlatform final : public Platform {
 public:
  explicit PausedPlatform(Platform& inner) : in_(inner) {}

  long OpenKey(RegRoot r, const char* p, uint32_t a, Handle* k) override { AllocPause g; return in_.OpenKey(r, p, a, k); }
  long QueryValue(Handle k, const char* n, uint32_t* t, void* d, uint32_t* s) override { AllocPause g; return in_.QueryValue(k, n, t, d, s); }
  long DeleteValue(Handle k, const char* n) override { AllocPause g; return in_.DeleteValue(k, n); }
  long CloseKey(Handle k) override { AllocPause g; return in_.CloseKey(k); }
  uint32_t FindWindowByClass(const char* c) override { AllocPause g; return in_.FindWindowByClass(c); }
  int32_t SendCopyData(uint32_t w, uint32_t c, const void* d, uint32_t l, uint32_t f, uint32_t t, uint32_t* a) override { AllocPause g; return in_.SendCopyData(w, c, d, l, f, t, a); }
  int32_t SendPlain(uint32_t w, uint32_t m, uint32_t f, uint32_t t, uint32_t* a) override { AllocPause g; return in_.SendPlain(w, m, f, t, a); }
  uint32_t GetLastError() override { AllocPause g; return in_.GetLastError(); }
  uint32_t ThreadId() override { AllocPause g; return in_.ThreadId(); }
  uint32_t ProcessId() override { AllocPause g; return in_.ProcessId(); }
  std::string ModulePath() override { AllocPause g; return in_.ModulePath(); }
  std::string ExePath() override { AllocPause g; return in_.ExePath(); }
  bool FileExists(const char* p) override { AllocPause g; return in_.FileExists(p); }
  long OpenFileExclusive(const char* p, Handle* f) override { AllocPause g; return in_.OpenFileExclusive(p, f); }
  long FileSize(Handle f, uint64_t* s) override { AllocPause g; return in_.FileSize(f, s); }
  long ReadFile(Handle f, void* b, uint32_t s, uint32_t* r) override { AllocPause g; return in_.ReadFile(f, b, s, r); }
  long CloseFile(Handle f) override { AllocPause g; return in_.CloseFile(f); }
  long RemoveFile(const char* p) override { AllocPause g; return in_.RemoveFile(p); }
  std::string ErrorText(long c) override { AllocPause g; return in_.ErrorText(c); }
  uint64_t PerfCounter() override { AllocPause g; return in_.PerfCounter(); }
  bool IsLeadByte(unsigned char b) override { AllocPause g; return in_.IsLeadByte(b); }
  int CompareNoCase(const std::string& a, const std::string& b) override { AllocPause g; return in_.CompareNoCase(a, b); }
  uint32_t VersionInfoSize(const char* p) override { AllocPause g; return in_.VersionInfoSize(p); }
  bool VersionInfo(const char* p, uint32_t s, void* b) override { AllocPause g; return in_.VersionInfo(p, s, b); }
  bool VersionQueryRoot(const void* b, uint32_t s, uint32_t* ms, uint32_t* ls) override { AllocPause g; return in_.VersionQueryRoot(b, s, ms, ls); }
  uint32_t TlsAllocIndex() override { AllocPause g; return in_.TlsAllocIndex(); }
  void TlsFreeIndex(uint32_t i) override { AllocPause g; in_.TlsFreeIndex(i); }
  void* TlsGet(uint32_t i) override { AllocPause g; return in_.TlsGet(i); }
  bool TlsSet(uint32_t i, void* v) override { AllocPause g; return in_.TlsSet(i, v); }
  void* AllocBlock(std::size_t n) override { AllocPause g; return in_.AllocBlock(n); }
  void FreeBlock(void* b) override { AllocPause g; in_.FreeBlock(b); }
  uint32_t TickMs() override { AllocPause g; return in_.TickMs(); }
  WriteRoutine GetWriteRoutine(const char* path) override {
    AllocPause g;
    inner_ = in_.GetWriteRoutine(path);
    return inner_ != nullptr ? &PausedWrite : nullptr;
  }

 private:
  static int32_t QK_STDCALL PausedWrite(const char* line, int32_t length) {
    AllocPause g;
    return inner_(line, length);
  }
  static inline WriteRoutine inner_ = nullptr;
  Platform& in_;
};

enum class Fault { None, PlatformCall, Allocation };

struct RunResult {
  long calls = 0;        // platform calls made by the export
  long allocations = 0;  // allocations made by the export
  bool fired = false;    // the injected fault happened
  std::vector<Call> sequence;
};

// Totals over the whole sweep, reported once at the end.
struct Tally {
  long platformFaults = 0;
  long allocationFaults = 0;
  long runs = 0;
};
Tally g_tally;

class TallyReport : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_tally.runs > 0)
      std::printf("[ fault sweep ] %ld runs: %ld platform-call faults and %ld allocation faults "
                  "injected, all survived with the checks above\n",
                  g_tally.runs, g_tally.platformFaults, g_tally.allocationFaults);
  }
};
const auto* const g_report = ::testing::AddGlobalTestEnvironment(new TallyReport);

// One run of one export in a fresh world, the fault (if any) at its n-th
// platform call or allocation. Checks every invariant; `what` names the run.
RunResult RunOnce(const Row& row, const World& w, Fault fault, long n, long cleanCalls,
                  uint32_t cleanResult, const std::string& what) {
  RunResult out;
  qk::fake::FakeScope scope;
  loadtest::FakePlatform& fake = scope.fake();
  PausedPlatform paused(fake);
  qk::platform::Install(&paused);
  qk::LibraryStart();
  if (w.registered) qk::SetRegistered();
  loadtest::HostLog host;
  loadtest::StageWorld(fake, w, host);
  loadtest::CallerBuffer buffer(row.size);
  const std::string before = buffer.Bytes();
  fake.TakeLines();
  const long base = fake.TotalCalls();
  if (fault == Fault::PlatformCall) fake.FailAtCall(base + n);

  qk::test::ArmAllocFault(fault == Fault::Allocation ? n : 0);
  int32_t result = loadtest::CallRow(row, buffer);
  out.allocations = qk::test::DisarmAllocFault();
  const bool allocFired = qk::test::AllocFaultFired();

  out.calls = fake.TotalCalls() - base;
  out.sequence.assign(fake.calls.begin() + base, fake.calls.end());
  out.fired = fault == Fault::PlatformCall ? fake.faultFired()
              : fault == Fault::Allocation ? allocFired
                                           : true;
  std::vector<std::string> lines = fake.TakeLines();

  EXPECT_TRUE(out.fired) << what << ": the fault did not happen";
  // The closing line, last, with the result returned. The only way to lose
  // it is a failing channel lookup for that very line (its two comparisons
  // are the last calls of the run): logging drops a line it cannot route.
  const std::string closing = "]返回:" + std::to_string(static_cast<uint32_t>(result));
  bool closingLookupFailed = fault == Fault::PlatformCall && n > cleanCalls - 2 &&
                             !out.sequence.empty() && n <= static_cast<long>(out.sequence.size()) &&
                             out.sequence[static_cast<size_t>(n - 1)] == Call::CompareNoCase;
  if (!closingLookupFailed) {
    EXPECT_FALSE(lines.empty()) << what;
    if (!lines.empty()) {
      const std::string& last = lines.back();
      EXPECT_TRUE(last.size() >= closing.size() && last[0] == '[' &&
                  last.compare(last.size() - closing.size(), closing.size(), closing) == 0)
          << what << ": last line \"" << last << "\", result " << result;
    }
  }
  EXPECT_EQ(fake.strayKeys(), 0) << what;
  EXPECT_EQ(fake.openFiles(), 0) << what;
  if (row.kind == Kind::OneWay || row.kind == Kind::Register) {
    EXPECT_EQ(buffer.Bytes(), before) << what << ": the record changed";
  }
  if (fault != Fault::None) {
    // A fault never turns into a success the clean run did not have.
    uint32_t r = static_cast<uint32_t>(result);
    EXPECT_TRUE(r == cleanResult || r == row.start)
        << what << ": result " << r << " (clean " << cleanResult << ", start " << row.start << ")";
  } else {
    EXPECT_EQ(static_cast<uint32_t>(result), cleanResult) << what;
  }
  // A result that reports an answer is backed by it in the buffer.
  const std::string after = buffer.Bytes();
  const uint32_t r = static_cast<uint32_t>(result);
  if (row.kind == Kind::SomeStr && r != 0) {
    EXPECT_EQ(after.substr(512, r + 1), std::string(loadtest::kSomeStrReply) + '\0')
        << what << ": result " << r << " without the reply in the answer area";
  }
  if (row.kind == Kind::DatAttr && r != 0) {
    EXPECT_EQ(after.substr(0, 6), std::string("alpha") + '\0') << what;
    EXPECT_EQ(after.substr(101, 4), std::string("b c") + '\0') << what;
  }
  if (row.kind == Kind::Member && r == 0) {
    EXPECT_EQ(after.substr(0, std::strlen(loadtest::kMemberText)), loadtest::kMemberText) << what;
    EXPECT_EQ(*buffer.length, static_cast<int32_t>(std::strlen(loadtest::kMemberText))) << what;
  }
  if (row.kind == Kind::OneWay && row.sendStatus) {
    EXPECT_LE(r, 1u) << what << ": a send-status row returned an answer word";
  }
  if (row.kind == Kind::Member && static_cast<uint32_t>(result) != 0 &&
      static_cast<uint32_t>(result) != 2) {
    EXPECT_EQ(static_cast<uint32_t>(*buffer.length), 0xdeadbeefu) << what << ": length written";
  }
  qk::DetachHandler(0);
  qk::platform::Install(&fake);
  return out;
}

// Worlds whose clean runs take the export's main paths: everything there
// (registry handles, reply, member file); handles found by class with the
// reply missing; no window at all.
const World kSweepWorlds[] = {
    {true, Handles::Registry, true, 4294967290u, 4294967291u},
    {true, Handles::ClassOnly, false, 4294967290u, 4294967291u},
    {true, Handles::None, true, 4294967290u, 4294967291u},
};

class FaultSweepTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweepTest, EveryCallAndEveryAllocationFailsOnce) {
  const Row& row = loadtest::Rows()[GetParam()];
  long platformFaults = 0, allocationFaults = 0;
  for (const World& w : kSweepWorlds) {
    const std::string where = std::string(row.name) + " in " + loadtest::WorldName(w);
    const uint32_t clean = loadtest::CleanResult(row, w);
    RunResult first = RunOnce(row, w, Fault::None, 0, 0, clean, where + ", clean");
    ASSERT_GT(first.calls, 0) << where;
    for (long n = 1; n <= first.calls; ++n) {
      std::string what = where + ", platform call " + std::to_string(n) + " (" +
                         qk::platform::CallName(first.sequence[static_cast<size_t>(n - 1)]) +
                         ") fails";
      RunOnce(row, w, Fault::PlatformCall, n, first.calls, clean, what);
      ++platformFaults;
      if (HasFatalFailure()) return;
    }
    for (long n = 1; n <= first.allocations; ++n) {
      RunOnce(row, w, Fault::Allocation, n, first.calls, clean,
              where + ", allocation " + std::to_string(n) + " fails");
      ++allocationFaults;
      if (HasFatalFailure()) return;
    }
  }
  g_tally.platformFaults += platformFaults;
  g_tally.allocationFaults += allocationFaults;
  g_tally.runs += platformFaults + allocationFaults;
  RecordProperty("platform_faults", static_cast<int>(platformFaults));
  RecordProperty("allocation_faults", static_cast<int>(allocationFaults));
  std::printf("[ fault sweep ] %-22s %4ld platform-call faults, %4ld allocation faults\n", row.name,
              platformFaults, allocationFaults);
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweepTest,
                         ::testing::Range<size_t>(0, loadtest::Rows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return loadtest::RowName(info.param);
                         });

// The injector itself: the n-th allocation of this thread fails, once.
TEST(AllocFault, FailsTheNthAllocationOnce) {
  qk::test::ArmAllocFault(2);
  std::string* a = new std::string("a");
  EXPECT_THROW(new std::string("b"), std::bad_alloc);
  std::string* c = new std::string("c");
  EXPECT_EQ(qk::test::DisarmAllocFault(), 3);
  EXPECT_TRUE(qk::test::AllocFaultFired());
  delete a;
  delete c;
}

}  // namespace

namespace {

// ---- the defects the sweep found, as cases of their own

class FaultCaseTest : public ::testing::Test {
 protected:
  FaultCaseTest() {
    qk::platform::Install(&paused);
    qk::LibraryStart();
    fake.TakeLines();
  }
  ~FaultCaseTest() override {
    qk::DetachHandler(0);
    qk::platform::Install(&fake);
  }
  qk::fake::FakeScope scope;
  loadtest::FakePlatform& fake = scope.fake();
  PausedPlatform paused{fake};
};

// A log line that fits the stack is built without the heap, so the closing
// line of a call that ran out of memory still gets out (a result of ten
// digits made the closing line too long for the string's own buffer).
TEST_F(FaultCaseTest, WritingALineNeedsNoHeap) {
  const std::string channel = "qkrn";
  const std::string message = "返回:" + std::to_string(4294967295u) + std::string(300, 'x');
  qk::test::ArmAllocFault(0);
  qk::WriteLog(channel, message);
  EXPECT_EQ(qk::test::DisarmAllocFault(), 0);
  qk::test::ArmAllocFault(1);  // the first allocation would fail: there is none
  qk::WriteLog(channel, "返回:4294967295");
  qk::test::DisarmAllocFault();
  EXPECT_FALSE(qk::test::AllocFaultFired());
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2468]" + message, "[2468]返回:4294967295"}));
}

// SendToHelper either fails before it sends or hands back what the send
// brought, whichever of its allocations fails: the answer word and the
// send's status are never lost to a log line that could not be written.
TEST_F(FaultCaseTest, ASendsOutcomeSurvivesItsLogLines) {
  uint32_t window = fake.AddWindow("TfrmHelperCon", [](const qk::fake::SentMessage&) {
    return qk::fake::Reply{true, 4294967290u, 0};
  });
  const unsigned char record[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  qk::test::ArmAllocFault(0);
  uint32_t answer = 0;
  qk::SendToHelper(window, 2569, record, sizeof record, 1000, answer, 2);
  const long allocations = qk::test::DisarmAllocFault();
  ASSERT_GT(allocations, 0);
  for (long n = 1; n <= allocations; ++n) {
    fake.sent.clear();
    answer = 0;
    qk::test::ArmAllocFault(n);
    bool threw = false;
    int32_t status = 0;
    try {
      status = qk::SendToHelper(window, 2569, record, sizeof record, 1000, answer, 2);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    qk::test::DisarmAllocFault();
    if (threw) {
      EXPECT_TRUE(fake.sent.empty()) << "allocation " << n << ": threw after sending";
    } else {
      EXPECT_EQ(status, 1) << "allocation " << n;
      EXPECT_EQ(answer, 4294967290u) << "allocation " << n;
    }
  }
}

}  // namespace
