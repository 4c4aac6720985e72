// Unscrambling member text beside a plain hex-pair decode of the same text,
// at 1, 4 and 16 MiB of member text, and GetMember's whole read on the fake
// platform with the peak of the memory it takes.
//
// This binary counts every allocation (operator new below), so GetMember's
// peak can be set against the file's size: one buffer for the file (2n + 6
// bytes for n bytes of text, with its line ends) and a few small blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"

// ---- allocation counting

namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
constexpr size_t kHeader = 16;  // keeps the block's size; malloc's alignment

void* Allocate(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t live = g_live.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + kHeader;
}
void Release(void* q) noexcept {
  if (q == nullptr) return;
  char* p = static_cast<char*>(q) - kHeader;
  g_live.fetch_sub(*reinterpret_cast<size_t*>(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

constexpr size_t kMiB = 1024 * 1024;

// n bytes of member-like text (no 0 or 255, which the modulus changes).
const std::string& Plain(size_t n) {
  static std::string cache;
  if (cache.size() != n) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(1, 254);
    cache.clear();
    cache.reserve(n);
    for (size_t i = 0; i < n; ++i) cache.push_back(static_cast<char>(byte(rng)));
  }
  return cache;
}

const std::string& Scrambled(size_t n) {
  static std::string cache;
  static size_t made = 0;
  if (made != n) {
    cache = qk::ScrambleWithSeed(Plain(n), "", 0x5A);
    made = n;
  }
  return cache;
}

// The baseline: the same text read as plain hex pairs, into one output.
std::string HexDecode(const std::string& text) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<int8_t>(10 + i);
    return t;
  }();
  std::string out;
  out.resize(text.size() / 2);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  auto* o = reinterpret_cast<unsigned char*>(&out[0]);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = table[s[2 * i]], lo = table[s[2 * i + 1]];
    if ((hi | lo) < 0) throw std::invalid_argument("not hex");
    o[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

void BM_Unscramble(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string& text = Scrambled(n);
  for (auto _ : state) {
    std::string out = qk::UnscrambleText(text, "");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_HexDecode(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string& text = Scrambled(n);
  for (auto _ : state) {
    std::string out = HexDecode(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_UnscrambleKeyed(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string text = qk::ScrambleWithSeed(Plain(n), qk::kDefaultMemberKey, 0x5A);
  for (auto _ : state) {
    std::string out = qk::UnscrambleText(text, qk::kDefaultMemberKey);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Unscrambling and the plain decode of the same text, one after the other
// in each iteration (in turns which goes first), each timed apart: the
// ratio is unscrambling's time over the decode's. Arg 1 is the path: 1 the
// one the processor allows, 0 one byte at a time.
void BM_UnscrambleVsHexDecode(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string& text = Scrambled(n);
  qk::UseVectorPath(state.range(1) != 0);
  using Clock = std::chrono::steady_clock;
  Clock::duration unscramble{}, decode{};
  bool first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool doUnscramble = (turn == 0) == first;
      auto t0 = Clock::now();
      std::string out = doUnscramble ? qk::UnscrambleText(text, "") : HexDecode(text);
      benchmark::DoNotOptimize(out.data());
      (doUnscramble ? unscramble : decode) += Clock::now() - t0;
    }
    first = !first;
  }
  qk::UseVectorPath(true);
  const double iters = static_cast<double>(state.iterations());
  state.counters["unscramble_ms"] = std::chrono::duration<double, std::milli>(unscramble).count() / iters;
  state.counters["hexdecode_ms"] = std::chrono::duration<double, std::milli>(decode).count() / iters;
  state.counters["ratio"] = static_cast<double>(unscramble.count()) / static_cast<double>(decode.count());
}

// GetMember from the message to the copy, on the fake platform; the file is
// put in place before each call, outside the timing.
void BM_GetMember(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * kMiB;
  const std::string file = "\r\n" + Scrambled(n) + "\r\n";
  std::string buffer(n, '\0');
  size_t worst = 0;
  {
    qk::fake::FakeScope scope;
    qk::fake::FakePlatform& fake = scope.fake();
    qk::LibraryStart();
    qk::SetRegistered();
    fake.AddWindow("TfrmHelperCon", [](const qk::fake::SentMessage&) { return qk::fake::Reply{}; });
    for (auto _ : state) {
      state.PauseTiming();
      fake.SetFile("C:\\RealName\\mem.dat", file);
      fake.lines.clear();
      fake.calls.clear();
      size_t base = g_live.load();
      g_peak.store(base);
      state.ResumeTiming();
      int32_t length = 0;
      int32_t r = GetMember(&buffer[0], static_cast<int32_t>(buffer.size()), &length);
      state.PauseTiming();
      if (r != 0 || static_cast<size_t>(length) != n) state.SkipWithError("GetMember failed");
      worst = std::max(worst, g_peak.load() - base);
      state.ResumeTiming();
    }
    qk::DetachHandler(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["peak_MiB"] = static_cast<double>(worst) / kMiB;
  state.counters["peak_per_text_byte"] = static_cast<double>(worst) / static_cast<double>(n);
  // The heap beyond the file's own size (negative: less than the file).
  state.counters["peak_over_file_KiB"] =
      (static_cast<double>(worst) - static_cast<double>(file.size())) / 1024;
}

}  // namespace

BENCHMARK(BM_HexDecode)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unscramble)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnscrambleKeyed)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnscrambleVsHexDecode)
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->ArgNames({"MiB", "vector"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMember)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
