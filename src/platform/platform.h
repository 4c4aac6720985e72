// The thin layer between the library's logic and the services it runs on:
// registry, windows and messages, files, ids, clock, code page, and the host's
// logging library. The Win32 implementation forwards each call to the system;
// the fake one (tests/unit/fake_platform.h) plays the system in memory and can
// make any call fail.
//
// Every call the library makes to the outside world goes through the one
// object returned by Current(), so a test can swap the whole table at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#define QK_STDCALL __stdcall
#else
#define QK_STDCALL
#endif

namespace qk::platform {

// The write routine that the host's logging library hands out for one log
// file: the line's first byte and its length in bytes (no NUL counted).
using WriteRoutine = int32_t(QK_STDCALL*)(const char* line, int32_t length);

// An opened registry key or file. 0 is "none".
using Handle = std::uintptr_t;

enum class RegRoot : uint32_t { CurrentUser, LocalMachine };

// Registry value types, with the system's numbers.
enum : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kSmtoAbortIfHung = 2;
constexpr uint32_t kWmCopyData = 74;
// No thread-local slot could be had.
constexpr uint32_t kNoTlsIndex = 0xFFFFFFFF;

// System error codes the logic itself needs to name.
constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorMoreData = 234;
// A query through a handle of a key that has since been deleted (the handle
// stays on the deleted key, even when a key of that name is made anew).
constexpr long kErrorKeyDeleted = 1018;

// The kinds of call, one per method below. The fake counts and fails calls by
// kind; the names are what tests and fault-sweep reports print.
enum class Call : int {
  OpenKey,
  QueryValue,
  DeleteValue,
  CloseKey,
  FindWindow,
  SendCopyData,
  SendPlain,
  GetLastError,
  ThreadId,
  ProcessId,
  ModulePath,
  ExePath,
  FileExists,
  OpenFileExclusive,
  FileSize,
  ReadFile,
  CloseFile,
  RemoveFile,
  ErrorText,
  PerfCounter,
  IsLeadByte,
  CompareNoCase,
  VersionInfoSize,
  VersionInfo,
  VersionQueryRoot,
  GetWriteRoutine,
  TlsAlloc,
  TlsFree,
  TlsGet,
  TlsSet,
  AllocBlock,
  FreeBlock,
  TickCount,
  Count
};
const char* CallName(Call c);

class Platform {
 public:
  virtual ~Platform() = default;

  // Registry. Results are system error codes (0 = success). A failing call
  // leaves its out-parameters untouched.
  virtual long OpenKey(RegRoot root, const char* path, uint32_t access, Handle* key) = 0;
  // As RegQueryValueExA: data may be null to ask for type and size only.
  // When the data does not fit, kErrorMoreData with the size it needs in
  // *size (the one out-parameter a failing query sets).
  virtual long QueryValue(Handle key, const char* name, uint32_t* type, void* data,
                             uint32_t* size) = 0;
  virtual long DeleteValue(Handle key, const char* name) = 0;
  virtual long CloseKey(Handle key) = 0;

  // Windows and messages. Window handles are 32-bit values, 0 = none.
  virtual uint32_t FindWindowByClass(const char* className) = 0;
  // WM_COPYDATA with wParam 0 and a descriptor {code, length, data}. Returns
  // the send's own result; stores the receiver's reply in *answer only when
  // the message was handled in time.
  virtual int32_t SendCopyData(uint32_t window, uint32_t code, const void* data,
                               uint32_t length, uint32_t flags, uint32_t timeoutMs,
                               uint32_t* answer) = 0;
  // A message with both parameters 0, same result rules as SendCopyData.
  virtual int32_t SendPlain(uint32_t window, uint32_t message, uint32_t flags,
                            uint32_t timeoutMs, uint32_t* answer) = 0;
  virtual uint32_t GetLastError() = 0;

  // Ids and paths.
  virtual uint32_t ThreadId() = 0;
  virtual uint32_t ProcessId() = 0;
  // Full path of the library's own module file; of the process's executable.
  virtual std::string ModulePath() = 0;
  virtual std::string ExePath() = 0;

  // Files.
  virtual bool FileExists(const char* path) = 0;
  // Read-only, no sharing, delete-on-close: while the handle is open no one
  // else can open the file, and the system deletes the file that was opened
  // when the handle closes (a file written under the same name afterwards
  // is another file and stays). Returns a system error code; *file set on
  // success. A failed open leaves the file as it is.
  virtual long OpenFileExclusive(const char* path, Handle* file) = 0;
  virtual long FileSize(Handle file, uint64_t* size) = 0;
  virtual long ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual long CloseFile(Handle file) = 0;
  virtual long RemoveFile(const char* path) = 0;
  // The system's text for an error code, without a trailing line end.
  virtual std::string ErrorText(long code) = 0;

  // Clock, for seeding.
  virtual uint64_t PerfCounter() = 0;

  // Text in the ANSI code page.
  virtual bool IsLeadByte(unsigned char byte) = 0;
  // Case-insensitive comparison in the user's default locale: <0, 0, >0.
  virtual int CompareNoCase(const std::string& a, const std::string& b) = 0;

  // Version resource of a module file: its size, then its bytes into a
  // buffer of that size.
  virtual uint32_t VersionInfoSize(const char* path) = 0;
  virtual bool VersionInfo(const char* path, uint32_t size, void* buffer) = 0;
  // The fixed file version words of the root block of `size` bytes: most
  // and least significant 32 bits.
  virtual bool VersionQueryRoot(const void* buffer, uint32_t size, uint32_t* versionMs,
                                uint32_t* versionLs) = 0;

  // The host's logging library: the write routine for a log file, or null.
  virtual WriteRoutine GetWriteRoutine(const char* logPath) = 0;

  // Thread-local slots through an index of the system's, which works in a
  // library loaded with LoadLibrary on every system (compiler-made
  // thread-local data does not on the oldest). kNoTlsIndex when none is
  // left. A slot reads null until this thread sets it. None of these
  // changes the thread's last error.
  virtual uint32_t TlsAllocIndex() = 0;
  virtual void TlsFreeIndex(uint32_t index) = 0;
  virtual void* TlsGet(uint32_t index) = 0;
  virtual bool TlsSet(uint32_t index, void* value) = 0;
  // Memory for per-thread records, from the process's heap; null when none
  // is left. Usable while the loader notifies a thread's end.
  virtual void* AllocBlock(std::size_t size) = 0;
  virtual void FreeBlock(void* block) = 0;
  // Milliseconds since a fixed moment, wrapping at 2^32.
  virtual uint32_t TickMs() = 0;
};

// The platform in use. Set once before anything else runs (the Win32 build
// sets it at load; tests install a fake).
Platform& Current();
void Install(Platform* p);

}  // namespace qk::platform
