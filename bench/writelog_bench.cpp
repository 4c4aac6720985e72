// WriteLog from 1, 4 and 15 threads to one channel whose write routine does
// nothing: the library's own cost of a log line, and how it scales. The
// table's lock is held only for the channel lookup, so total throughput
// should grow with the threads. Two parts are measured apart to show where
// the time goes: building the line alone, and the locked lookup alone.
//
// The platform here is a minimal one of the benchmark's own (thread id from
// a thread-local, comparison without case): the fake of the unit tests
// records every call under one lock and would measure itself.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "qkRN/Frame.h"
#include "uRecordLog/uRecordLog.h"

namespace {

using qk::platform::Handle;
using qk::platform::RegRoot;

std::atomic<uint32_t> g_nextId{1000};
thread_local uint32_t t_id = 0;

int32_t QK_STDCALL NoWrite(const char*, int32_t length) { return length; }

class BenchPlatform final : public qk::platform::Platform {
 public:
  long OpenKey(RegRoot, const char*, uint32_t, Handle*) override { return 2; }
  long QueryValue(Handle, const char*, uint32_t*, void*, uint32_t*) override { return 2; }
  long DeleteValue(Handle, const char*) override { return 2; }
  long CloseKey(Handle) override { return 0; }
  uint32_t FindWindowByClass(const char*) override { return 0; }
  int32_t SendCopyData(uint32_t, uint32_t, const void*, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }
  int32_t SendPlain(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }
  uint32_t GetLastError() override { return 0; }
  // As GetCurrentThreadId: a read of the thread's own block, no system call.
  uint32_t ThreadId() override {
    if (t_id == 0) t_id = g_nextId++;
    return t_id;
  }
  uint32_t ProcessId() override { return 36; }
  std::string ModulePath() override { return "D:\\Cafe\\qkRN.dll"; }
  std::string ExePath() override { return "D:\\Cafe\\caller.exe"; }
  bool FileExists(const char*) override { return false; }
  long OpenFileExclusive(const char*, Handle*) override { return 2; }
  long FileSize(Handle, uint64_t*) override { return 6; }
  long ReadFile(Handle, void*, uint32_t, uint32_t*) override { return 6; }
  long CloseFile(Handle) override { return 0; }
  long RemoveFile(const char*) override { return 2; }
  std::string ErrorText(long) override { return std::string(); }
  uint64_t PerfCounter() override { return 0; }
  bool IsLeadByte(unsigned char b) override { return b >= 0x81 && b <= 0xFE; }
  int CompareNoCase(const std::string& a, const std::string& b) override {
    return strcasecmp(a.c_str(), b.c_str());
  }
  uint32_t VersionInfoSize(const char*) override { return 0; }
  bool VersionInfo(const char*, uint32_t, void*) override { return false; }
  bool VersionQueryRoot(const void*, uint32_t, uint32_t*, uint32_t*) override { return false; }
  qk::platform::WriteRoutine GetWriteRoutine(const char*) override { return &NoWrite; }
  uint32_t TlsAllocIndex() override { return qk::platform::kNoTlsIndex; }
  void TlsFreeIndex(uint32_t) override {}
  void* TlsGet(uint32_t) override { return nullptr; }
  bool TlsSet(uint32_t, void*) override { return false; }
  void* AllocBlock(std::size_t) override { return nullptr; }
  void FreeBlock(void*) override {}
  uint32_t TickMs() override { return 0; }
};

BenchPlatform g_platform;

struct Setup {
  Setup() {
    qk::platform::Install(&g_platform);
    qk::InitLogUnit();
    qk::OpenLog("qkrn");
  }
};
Setup g_setup;

// A typical line of a call: a label and a handle value.
const std::string kMessage = "查找Qikon收银端窗口返回:658";

// The whole of WriteLog as the exports use it.
void BM_WriteLog(benchmark::State& state) {
  for (auto _ : state) qk::Log(kMessage);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLog)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// Only the channel lookup, under the table's lock.
void BM_ChannelLookup(benchmark::State& state) {
  const std::string channel = "qkrn";
  for (auto _ : state) benchmark::DoNotOptimize(qk::LogList->Find(channel));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelLookup)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// Only the line: "[tid]" and the message, as WriteLog builds it, no lock.
void BM_BuildLine(benchmark::State& state) {
  for (auto _ : state) {
    char line[512];
    std::string tid = std::to_string(g_platform.ThreadId());
    line[0] = '[';
    std::memcpy(line + 1, tid.data(), tid.size());
    line[1 + tid.size()] = ']';
    std::memcpy(line + 2 + tid.size(), kMessage.data(), kMessage.size());
    benchmark::DoNotOptimize(line);
    NoWrite(line, static_cast<int32_t>(2 + tid.size() + kMessage.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildLine)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
