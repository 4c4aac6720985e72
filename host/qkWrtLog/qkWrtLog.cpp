// Stand-in for the host's logging library. GetWrtLogFuncPointer hands out a
// routine bound to one log file; each call appends one line with a time stamp
// and CRLF, creating the file's folder when missing. Safe from many threads.
//
// The routine hands the caller's last error back as it found it, unless the
// environment variable QKWRTLOG_LAST_ERROR holds a decimal code: then it
// leaves that code behind, as a real logger does whose CreateFile on an
// existing file leaves 183 (ERROR_ALREADY_EXISTS). Tests use it to show that
// the library reads the send's error before it logs anything.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSlots = 16;

struct Slot {
  char path[MAX_PATH * 2];
};
Slot g_slots[kSlots];
LONG g_used = 0;
CRITICAL_SECTION g_lock;

// Every folder on the way to the file, walked by characters: a folder such
// as 乗 ends in the byte 0x5C, which is no separator.
void MakeFolders(const std::string& file) {
  for (size_t i = 0; i < file.size(); ++i) {
    if (::IsDBCSLeadByte(static_cast<BYTE>(file[i])) && i + 1 < file.size()) {
      ++i;
    } else if (i >= 3 && (file[i] == '\\' || file[i] == '/')) {
      ::CreateDirectoryA(file.substr(0, i).c_str(), nullptr);
    }
  }
}

// The test mode's code, or `saved` when the mode is off.
DWORD LastErrorToLeave(DWORD saved) {
  char text[16];
  const DWORD n = ::GetEnvironmentVariableA("QKWRTLOG_LAST_ERROR", text, sizeof text);
  if (n == 0 || n >= sizeof text) return saved;
  char* end = nullptr;
  const unsigned long code = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' ? static_cast<DWORD>(code) : saved;
}

int32_t Append(int slot, const char* line, int32_t length) {
  if (line == nullptr || length < 0) return 0;
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.wYear,
                        t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::string out(stamp, static_cast<size_t>(n));
  out.append(line, static_cast<size_t>(length));
  out.append("\r\n");
  DWORD saved = ::GetLastError();
  ::EnterCriticalSection(&g_lock);
  const char* path = g_slots[slot].path;
  HANDLE h = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    MakeFolders(path);
    h = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    ::CloseHandle(h);
  }
  ::LeaveCriticalSection(&g_lock);
  ::SetLastError(LastErrorToLeave(saved));
  return length;
}

template <int N>
int32_t __stdcall Writer(const char* line, int32_t length) {
  return Append(N, line, length);
}

using Routine = int32_t(__stdcall*)(const char*, int32_t);

Routine RoutineFor(int slot) {
  static const Routine routines[kSlots] = {
      Writer<0>, Writer<1>, Writer<2>,  Writer<3>,  Writer<4>,  Writer<5>,  Writer<6>,  Writer<7>,
      Writer<8>, Writer<9>, Writer<10>, Writer<11>, Writer<12>, Writer<13>, Writer<14>, Writer<15>,
  };
  return routines[slot];
}

}  // namespace

extern "C" void* __stdcall GetWrtLogFuncPointer(const char* logPath) {
  if (logPath == nullptr) return nullptr;
  ::EnterCriticalSection(&g_lock);
  int found = -1;
  for (int i = 0; i < g_used; ++i)
    if (::lstrcmpiA(g_slots[i].path, logPath) == 0) found = i;
  if (found < 0 && g_used < kSlots && std::strlen(logPath) < sizeof(g_slots[0].path)) {
    found = g_used;
    std::strcpy(g_slots[found].path, logPath);
    ++g_used;
  }
  ::LeaveCriticalSection(&g_lock);
  return found < 0 ? nullptr : reinterpret_cast<void*>(RoutineFor(found));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ::InitializeCriticalSection(&g_lock);
  if (reason == DLL_PROCESS_DETACH) ::DeleteCriticalSection(&g_lock);
  return TRUE;
}
