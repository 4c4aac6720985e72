// qkCaller log [FILE]: a qkrn.log read back, one line per call. The command
// is LogCommand; this gives it the file, the clock and the console.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Commands.h"
#include "LogCommand.h"
#include "Messages.h"
#include "Output.h"
#include "platform/win32_platform.h"
#include "uGlobal/AnsiText.h"
#include "uGlobal/uGlobal.h"

namespace qkcall {

namespace {

// The file, read with 64-bit offsets.
class FileSource : public qkdiag::LogSource {
 public:
  explicit FileSource(HANDLE f) : f_(f) {}
  ~FileSource() override { ::CloseHandle(f_); }
  uint64_t Size() override {
    LARGE_INTEGER s;
    return ::GetFileSizeEx(f_, &s) ? static_cast<uint64_t>(s.QuadPart) : 0;
  }
  bool ReadAt(uint64_t at, char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (at != pos_) {
      LARGE_INTEGER to;
      to.QuadPart = static_cast<LONGLONG>(at);
      if (!::SetFilePointerEx(f_, to, nullptr, FILE_BEGIN)) return Fail();
      pos_ = at;
    }
    DWORD read = 0;
    if (!::ReadFile(f_, buf, static_cast<DWORD>(n), &read, nullptr)) return Fail();
    pos_ += read;
    *got = read;
    return true;
  }
  uint32_t LastError() override { return error_; }

 private:
  bool Fail() {
    error_ = ::GetLastError();
    return false;
  }
  HANDLE f_;
  uint64_t pos_ = 0;
  uint32_t error_ = 0;
};

std::string ExeDir() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  // By characters: a name such as 乗.exe ends in the byte 0x5C.
  return p.substr(0, qk::FileNameStart(p, [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; }));
}

std::string SystemText(uint32_t code) {
  std::string t = qk::platform::Win32().ErrorText(static_cast<long>(code));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  return qkout::FromAnsi(t);
}

// With --peak-memory (for the benchmark): the process's peak working set and
// the time taken, on standard error.
void ReportPeak(LARGE_INTEGER started) {
  struct Counters {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize, WorkingSetSize, QuotaPeakPagedPoolUsage, QuotaPagedPoolUsage,
        QuotaPeakNonPagedPoolUsage, QuotaNonPagedPoolUsage, PagefileUsage, PeakPagefileUsage;
  } c = {};
  c.cb = sizeof c;
  using Fn = BOOL(WINAPI*)(HANDLE, Counters*, DWORD);
  // Loaded when asked for: the tool imports nothing more for it.
  HMODULE psapi = ::LoadLibraryA("psapi.dll");
  Fn get = psapi ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(psapi, "GetProcessMemoryInfo")))
                 : nullptr;
  LARGE_INTEGER now, freq;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&freq);
  const double ms = (now.QuadPart - started.QuadPart) * 1000.0 / freq.QuadPart;
  char line[96];
  if (get && get(::GetCurrentProcess(), &c, sizeof c))
    std::snprintf(line, sizeof line, "peak-memory: %lu KB, time: %.0f ms\n",
                  static_cast<unsigned long>(c.PeakWorkingSetSize / 1024), ms);
  else
    std::snprintf(line, sizeof line, "peak-memory: unknown, time: %.0f ms\n", ms);
  qkout::PrintErr(line);
}

}  // namespace

int RunLog(const std::vector<std::string>& argsIn) {
  LARGE_INTEGER started;
  ::QueryPerformanceCounter(&started);
  std::vector<std::string> args;
  bool peak = false;
  for (const std::string& a : argsIn) {
    if (a == "--peak-memory")
      peak = true;
    else
      args.push_back(a);
  }
  qkdiag::LogEnv env;
  env.open = [](const std::string& path, uint32_t* error) -> std::unique_ptr<qkdiag::LogSource> {
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      *error = ::GetLastError();
      return nullptr;
    }
    return std::make_unique<FileSource>(f);
  };
  env.writeFile = [](const std::string& path, const std::string& bytes, uint32_t* error) {
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      *error = ::GetLastError();
      return false;
    }
    DWORD wrote = 0;
    const bool ok = ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
                    wrote == bytes.size();
    if (!ok) *error = ::GetLastError();
    ::CloseHandle(f);
    return ok;
  };
  env.defaultPath = ExeDir() + qk::kLogFolder + qk::kChannel + ".log";
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  env.now = qkdiag::MakeStamp(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  env.lang = qkmsg::CurrentLang();
  // The call lines go out in blocks of about 64 KB: one write per line is
  // what a month of log would spend most of its time on.
  std::string pending;
  auto flush = [&pending] {
    if (!pending.empty()) qkout::Print(pending);
    pending.clear();
  };
  env.out = [&pending, &flush](const std::string& s) {
    pending += s;
    if (pending.size() >= 64 * 1024) flush();
  };
  env.err = [&flush](const std::string& s) {
    flush();
    qkout::PrintErr(s);
  };
  env.fromAnsi = [](const std::string& s) { return qkout::FromAnsi(s); };
  env.fromGbk = [](const std::string& s) { return qkout::FromGbk(s); };
  env.utf8ToGbk = [](std::string_view s) { return qkcat::Utf8ToGbk(std::string(s)); };
  env.systemText = SystemText;
  const int rc = qkdiag::RunLogCommand(args, env);
  flush();
  if (peak) ReportPeak(started);
  return rc;
}

}  // namespace qkcall
