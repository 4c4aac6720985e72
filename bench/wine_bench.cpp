// Each kind of export under Wine beside the bare system calls that its work
// needs anyway: the same registry opens, queries and closes, the same send
// to the same stand-in helper window, the same reply read and delete, the
// same file calls. The library is loaded from bench-noop\, where its logging
// library writes nothing, so what is left is the library's own work beside
// the system's. For GetMember the bare side also decodes the same scrambled
// hex text with a plain loop.
//
// At the end a table sets each export's median against its bare calls.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base64/Base64.h"
#include "HelperHost.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"

namespace {

constexpr const char* kHandleKey = "Software\\Brivane\\qkrn";
constexpr const char* kReplyKey = "Software\\Brivane\\qkrnEx";
constexpr size_t kMemberBytes = 1024 * 1024;

std::string ExeDir() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  return p.substr(0, p.find_last_of("\\/") + 1);
}

HMODULE g_lib = nullptr;
qkhost::HelperHost g_host;
std::string g_memberText;   // 1 MiB of member text
std::string g_memberFile;   // its scrambled form, as mem.dat holds it
std::string g_memberPath, g_markerPath;

template <class F>
F Export(const char* name) {
  F f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(g_lib, name)));
  if (f == nullptr) {
    std::fprintf(stderr, "no export %s\n", name);
    std::exit(1);
  }
  return f;
}
using OneFn = int32_t(__stdcall*)(void*);
using MemberFn = int32_t(__stdcall*)(void*, int32_t, int32_t*);

// ---- the host's side: replies left in the mailbox

std::string TokenIn(const qkhost::Received& r, size_t at) {
  std::string t;
  for (size_t i = at; i < r.bytes.size() && r.bytes[i] != 0; ++i) t += static_cast<char>(r.bytes[i]);
  return t;
}
void LeaveReply(const std::string& name, const std::string& encoded) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kReplyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(encoded.c_str()),
                   static_cast<DWORD>(encoded.size() + 1));
  ::RegCloseKey(key);
}
const std::string kActivationReply =
    "0,card-1,item2,item3,4,5,id-6,7,item8,item9,item10,item11,item12,13,item14,15,slot0,slot1";
const std::string kSomeStrReply = "a text answer of moderate length, 48 characters";
const std::string kDatAttrReply = "alpha,beta,\"gamma delta\",epsilon,zeta";
std::string g_activationB64, g_someStrB64, g_datAttrB64;

void StartHost() {
  g_activationB64 = qk::Base64Encode(kActivationReply);
  g_someStrB64 = qk::Base64Encode(kSomeStrReply);
  g_datAttrB64 = qk::Base64Encode(kDatAttrReply);
  g_host.SetDefaultRule(qkhost::Rule{7, 0});
  g_host.SetHandler(2545, [](const qkhost::Received& r) {
    LeaveReply("GetActInfo" + TokenIn(r, 31), g_activationB64);
    return 1u;
  });
  g_host.SetHandler(2549, [](const qkhost::Received& r) {
    LeaveReply("GetSomeStrRst" + TokenIn(r, 512), g_someStrB64);
    return static_cast<uint32_t>(kSomeStrReply.size());
  });
  g_host.SetHandler(2551, [](const qkhost::Received& r) {
    LeaveReply("GetDATAttrRst" + TokenIn(r, 0), g_datAttrB64);
    return static_cast<uint32_t>(kDatAttrReply.size());
  });
  g_host.SetHandler(2552, [](const qkhost::Received&) { return 0u; });  // mem.dat is written by the benchmark
  qkhost::HostOptions o;
  if (!g_host.Start(o)) {
    std::fprintf(stderr, "no helper windows\n");
    std::exit(1);
  }
}

// ---- the bare calls

// Open, type and size, data, close; the class search when the value is 0.
uint32_t BareLookup(const char* valueName, const char* className) {
  uint32_t value = 0;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kHandleKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
        size < 64) {
      char text[64] = {};
      DWORD got = size;
      if (::RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &got) ==
          ERROR_SUCCESS)
        value = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    }
    ::RegCloseKey(key);
  }
  if (value == 0)
    value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(::FindWindowA(className, nullptr)));
  return value;
}

// The record and a zero byte as one block; WM_COPYDATA with the wait; the
// last error.
uint32_t BareSend(uint32_t window, uint32_t code, const void* record, size_t size, UINT timeoutMs) {
  std::vector<unsigned char> block(size + 1, 0);
  std::memcpy(block.data(), record, size);
  COPYDATASTRUCT cds{code, static_cast<DWORD>(block.size()), block.data()};
  DWORD_PTR answer = 0;
  LRESULT r = ::SendMessageTimeoutA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), WM_COPYDATA,
                                    0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, timeoutMs, &answer);
  benchmark::DoNotOptimize(::GetLastError());
  return r != 0 ? static_cast<uint32_t>(answer) : 0u;
}

// Open the mailbox, type and size, data, delete, close.
bool BareReply(const std::string& name, std::string& text) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kReplyKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  bool ok = false;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    text.assign(size, '\0');
    DWORD got = size;
    ok = ::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &got) ==
         ERROR_SUCCESS;
    ::RegDeleteValueA(key, name.c_str());
  }
  ::RegCloseKey(key);
  return ok;
}

std::string Token() { return std::to_string(::GetCurrentThreadId()) + std::to_string(::GetCurrentProcessId()); }

void PutToken(std::vector<unsigned char>& record, size_t at, const std::string& token) {
  std::memcpy(record.data() + at, token.data(), token.size());
  record[at + token.size()] = 0;
}

std::vector<unsigned char> Record(size_t size) {
  std::vector<unsigned char> r(size);
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<unsigned char>('A' + i % 26);
  r[20] = 0;  // the card number (and every first text field) ends inside its field
  r[40] = 0;
  r[150] = 0;
  return r;
}


// ---- the calls, one of each side per kind

uint64_t Ticks() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return static_cast<uint64_t>(t.QuadPart);
}
double TicksPerUs() {
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);
  return static_cast<double>(f.QuadPart) / 1e6;
}

// One-way: BrushCardInfoToQK (cashier, 167 bytes, 1000 ms).
struct OneWay {
  OneFn f = Export<OneFn>("BrushCardInfoToQK");
  std::vector<unsigned char> record = Record(167);
  bool ok = true;
  void Prepare() {}
  void Library() { ok &= f(record.data()) == 7; }
  void Bare() {
    uint32_t w = BareLookup("CslHnd", "TfrmHelperCon");
    ok &= BareSend(w, 2540, record.data(), record.size(), 1000) == 7;
  }
};

// GetActivation (cashier, 1804 bytes, 15000 ms, reply GetActInfo).
struct Activation {
  OneFn f = Export<OneFn>("GetActivation");
  std::vector<unsigned char> record = Record(1804), bare = Record(1804);
  std::string text;
  bool ok = true;
  void Prepare() {}
  void Library() {
    ok &= f(record.data()) == 1 && std::strcmp(reinterpret_cast<char*>(&record[31]), "card-1") == 0;
  }
  void Bare() {
    uint32_t w = BareLookup("CslHnd", "TfrmHelperCon");
    std::string token = Token();
    PutToken(bare, 31, token);
    BareSend(w, 2545, bare.data(), bare.size(), 15000);
    ok &= BareReply("GetActInfo" + token, text);
  }
};

// qkhcbGetSomeStr (cashier-then-server, 772 bytes, 2000 ms, GetSomeStrRst).
struct SomeStr {
  OneFn f = Export<OneFn>("qkhcbGetSomeStr");
  std::vector<unsigned char> record = Record(772), bare = Record(772);
  std::string text;
  bool ok = true;
  void Prepare() {}
  void Library() { ok &= f(record.data()) == static_cast<int32_t>(kSomeStrReply.size()); }
  void Bare() {
    uint32_t w = BareLookup("CslHnd", "TfrmHelperCon");
    std::string token = Token();
    PutToken(bare, 512, token);
    ok &= BareSend(w, 2549, bare.data(), bare.size(), 2000) != 0 && BareReply("GetSomeStrRst" + token, text);
  }
};

// GetDATAttr (cashier-then-server, 1014 bytes, 15000 ms, GetDATAttrRst).
struct DatAttr {
  OneFn f = Export<OneFn>("GetDATAttr");
  std::vector<unsigned char> record = Record(1014), bare = Record(1014);
  std::string text;
  bool ok = true;
  void Prepare() {}
  void Library() { ok &= f(record.data()) == static_cast<int32_t>(kDatAttrReply.size()); }
  void Bare() {
    uint32_t w = BareLookup("CslHnd", "TfrmHelperCon");
    std::string token = Token();
    PutToken(bare, 0, token);
    ok &= BareSend(w, 2551, bare.data(), bare.size(), 15000) != 0 && BareReply("GetDATAttrRst" + token, text);
  }
};

// ---- GetMember with 1 MiB of member text

void WriteMemberFile() {
  HANDLE f = ::CreateFileA(g_memberPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  ::WriteFile(f, g_memberFile.data(), static_cast<DWORD>(g_memberFile.size()), &n, nullptr);
  ::CloseHandle(f);
}

// The scrambled text decoded with a plain loop: hex pairs, the key's first
// character, the chaining value, the modulus 255.
size_t PlainUnscramble(const char* text, size_t n, char* out) {
  static signed char hex[256];
  static bool init = false;
  if (!init) {
    std::memset(hex, -1, sizeof hex);
    for (int c = 0; c < 10; ++c) hex['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) hex['A' + c] = hex['a' + c] = static_cast<signed char>(10 + c);
    init = true;
  }
  const unsigned key = static_cast<unsigned char>(qk::kDefaultMemberKey[0]);
  unsigned chain = static_cast<unsigned>(hex[static_cast<unsigned char>(text[0])] * 16 +
                                         hex[static_cast<unsigned char>(text[1])]);
  size_t k = 0;
  for (size_t i = 2; i + 1 < n; i += 2) {
    unsigned x = static_cast<unsigned>(hex[static_cast<unsigned char>(text[i])] * 16 +
                                       hex[static_cast<unsigned char>(text[i + 1])]);
    unsigned t = x ^ key;
    out[k++] = static_cast<char>(chain < t ? t - chain : t - chain + 255);
    chain = x;
  }
  return k;
}

// GetMember with 1 MiB of member text. The bare side: the marker, the
// lookup, the message, the executable's path, the file's existence, open,
// size, read, close, still there?, delete; then (kDecode) the plain
// decoding and the copy. Like the export, which keeps nothing between
// calls, it takes a fresh buffer for the file and one for the text.
template <bool kDecode>
struct MemberT {
  MemberFn f = Export<MemberFn>("GetMember");
  std::vector<char> buffer = std::vector<char>(kMemberBytes + 16), bareBuffer = buffer;
  bool ok = true;
  void Prepare() { WriteMemberFile(); }
  void Library() {
    int32_t length = 0;
    ok &= f(buffer.data(), static_cast<int32_t>(buffer.size()), &length) == 0 &&
          length == static_cast<int32_t>(kMemberBytes);
  }
  void Bare() {
    benchmark::DoNotOptimize(::GetFileAttributesA(g_markerPath.c_str()));
    uint32_t w = BareLookup("CslHnd", "TfrmHelperCon");
    DWORD_PTR answer = 1;
    ::SendMessageTimeoutA(reinterpret_cast<HWND>(static_cast<uintptr_t>(w)), 2552, 0, 0, SMTO_ABORTIFHUNG,
                          1000, &answer);
    char exe[MAX_PATH];
    benchmark::DoNotOptimize(::GetModuleFileNameA(nullptr, exe, sizeof exe));
    benchmark::DoNotOptimize(::GetFileAttributesA(g_memberPath.c_str()));
    HANDLE h = ::CreateFileA(g_memberPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    ::GetFileSizeEx(h, &size);
    std::vector<char> file(static_cast<size_t>(size.QuadPart) + 1, '\0');
    DWORD n = 0;
    ::ReadFile(h, file.data(), static_cast<DWORD>(size.QuadPart), &n, nullptr);
    ::CloseHandle(h);
    if (::GetFileAttributesA(g_memberPath.c_str()) != INVALID_FILE_ATTRIBUTES)
      ::DeleteFileA(g_memberPath.c_str());
    if (kDecode) {
      std::string plain(n / 2, '\0');
      size_t got = PlainUnscramble(file.data(), n, &plain[0]);
      std::memcpy(bareBuffer.data(), plain.data(), got);
      ok &= got == kMemberBytes && std::memcmp(bareBuffer.data(), g_memberText.data(), got) == 0;
    }
  }
};

// Each iteration: one export call and one bare call, timed apart, in
// turns which one goes first, so that a slower or faster machine moment
// falls on both. Counters: each side's mean in microseconds and their ratio.
template <class Kind>
void Pair(benchmark::State& state) {
  Kind k;
  const double perUs = TicksPerUs();
  uint64_t lib = 0, bare = 0;
  bool libFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      bool doLib = (turn == 0) == libFirst;
      k.Prepare();
      uint64_t t0 = Ticks();
      if (doLib)
        k.Library();
      else
        k.Bare();
      uint64_t dt = Ticks() - t0;
      (doLib ? lib : bare) += dt;
    }
    libFirst = !libFirst;
  }
  if (!k.ok) state.SkipWithError("a call did not give the expected answer");
  const double n = static_cast<double>(state.iterations());
  state.counters["export_us"] = lib / perUs / n;
  state.counters["bare_us"] = bare / perUs / n;
  state.counters["ratio"] = bare > 0 ? static_cast<double>(lib) / static_cast<double>(bare) : 0;
}

void BM_OneWay(benchmark::State& s) { Pair<OneWay>(s); }
void BM_Activation(benchmark::State& s) { Pair<Activation>(s); }
void BM_SomeStr(benchmark::State& s) { Pair<SomeStr>(s); }
void BM_DatAttr(benchmark::State& s) { Pair<DatAttr>(s); }
void BM_Member(benchmark::State& s) { Pair<MemberT<true>>(s); }
void BM_MemberCallsOnly(benchmark::State& s) { Pair<MemberT<false>>(s); }
BENCHMARK(BM_OneWay)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Activation)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SomeStr)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DatAttr)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Member)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MemberCallsOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the single system calls the exports are made of

void BM_Sys_RegistryLookup(benchmark::State& state) {  // open, 2 queries, close
  for (auto _ : state) benchmark::DoNotOptimize(BareLookup("CslHnd", "TfrmHelperCon"));
}
void BM_Sys_FindWindowA(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::FindWindowA("TfrmHelperCon", nullptr));
}
void BM_Sys_SendCopyData168(benchmark::State& state) {  // round trip to the helper window's thread
  HWND w = g_host.Window(qkhost::Side::Cashier);
  std::vector<unsigned char> record = Record(167);
  for (auto _ : state) benchmark::DoNotOptimize(BareSend(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)), 2540, record.data(), record.size(), 1000));
}
void BM_Sys_CompareStringA(benchmark::State& state) {  // one channel-name comparison
  for (auto _ : state)
    benchmark::DoNotOptimize(::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "qkrn", 4, "qkrn", 4));
}
void BM_Sys_GetCurrentThreadId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::GetCurrentThreadId());
}
void BM_Sys_NewDelete40(benchmark::State& state) {  // one heap block of a log line's size
  for (auto _ : state) {
    char* p = new char[40];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
}
void BM_Sys_LogLineString(benchmark::State& state) {  // a label and a number as std::string
  const char* label = "获取注册表中的Csl窗口句柄:";
  uint32_t v = 65636;
  for (auto _ : state) {
    std::string line = std::string(label) + std::to_string(v);
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_Sys_NewDelete40)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_LogLineString)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_RegistryLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_FindWindowA)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_SendCopyData168)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_CompareStringA)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sys_GetCurrentThreadId)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console report, and at the end each export's median beside its bare
// calls' median.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) errors_ = true;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (!median && !single) continue;
      Row& row = rows_[r.run_name.function_name];
      for (const char* c : {"export_us", "bare_us", "ratio"}) {
        auto it = r.counters.find(c);
        if (it != r.counters.end()) row[c] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Goal {
      const char* name;
      const char* label;
      double limit;  // 0: no goal
    };
    const Goal goals[] = {{"BM_OneWay", "one-way", 0.85},        {"BM_Activation", "GetActivation", 0.85},
                          {"BM_SomeStr", "qkhcbGetSomeStr", 0.85}, {"BM_DatAttr", "GetDATAttr", 0.85},
                          {"BM_Member", "GetMember+decode", 1.10}, {"BM_MemberCallsOnly", "GetMember calls", 0}};
    std::printf("\nmedians (export and its bare calls, timed in turns)\n");
    std::printf("%-18s %12s %12s %8s %6s\n", "export", "export us", "bare us", "ratio", "goal");
    for (const Goal& g : goals) {
      auto it = rows_.find(g.name);
      if (it == rows_.end()) continue;
      Row& r = it->second;
      char goal[16] = "-";
      if (g.limit > 0) std::snprintf(goal, sizeof goal, "%.2f", g.limit);
      std::printf("%-18s %12.1f %12.1f %8.3f %6s%s\n", g.label, r["export_us"], r["bare_us"], r["ratio"], goal,
                  g.limit > 0 && r["ratio"] > g.limit ? "  over" : "");
    }
    if (errors_) std::printf("\nsome benchmarks reported errors\n");
  }

 private:
  using Row = std::map<std::string, double>;
  std::map<std::string, Row> rows_;
  bool errors_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string dir = ExeDir();
  g_memberPath = dir + "mem.dat";
  g_markerPath = dir + "qkServer.exe";
  // Member text without the two bytes the scrambler's modulus changes.
  g_memberText.resize(kMemberBytes);
  for (size_t i = 0; i < kMemberBytes; ++i) g_memberText[i] = static_cast<char>(0x20 + (i * 37 + i / 97) % 95);
  g_memberFile = qk::ScrambleWithSeed(g_memberText, "", 0x5A);

  StartHost();
  g_lib = ::LoadLibraryExA((dir + "bench-noop\\qkRN.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (g_lib == nullptr) {
    std::fprintf(stderr, "cannot load bench-noop\\qkRN.dll\n");
    return 1;
  }
  std::vector<unsigned char> reg(491, 0);
  Export<OneFn>("RegisterToQK")(reg.data());  // open the gate

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ::FreeLibrary(g_lib);
  g_host.Stop();
  ::DeleteFileA(g_memberPath.c_str());
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kReplyKey);
  return 0;
}
