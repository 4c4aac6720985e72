// The platform played in memory, for the native tests: a registry, helper
// windows with scripted answers, files, ids, version resources and a logging
// library that records lines. Any call can be made to fail, by kind and
// occurrence or by its place in the run, and the fake counts what is still
// open, so a test can show that every path releases its key and file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qk::fake {

using platform::Call;
using platform::Handle;
using platform::RegRoot;

struct RegValue {
  uint32_t type = platform::kRegSz;
  std::string data;  // raw bytes
};

// What a helper window does with one message.
struct Reply {
  bool handled = true;   // false: the send fails (time-out, hung, gone)
  uint32_t answer = 0;
  uint32_t lastError = 0;  // the send's last error
};

struct SentMessage {
  uint32_t window = 0;
  uint32_t message = 0;  // 74 for WM_COPYDATA
  uint32_t code = 0;
  std::string bytes;
  uint32_t flags = 0;
  uint32_t timeoutMs = 0;
};

struct FakeWindow {
  std::string className;
  // Called for each message; may change the fake (write a reply value, a file).
  std::function<Reply(const SentMessage&)> onMessage;
};

class FakePlatform : public platform::Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // ---- scripting
  // Registry: keys exist once created; values by name. A removed key takes
  // its values with it, and handles open on it stay on it: their queries and
  // deletes fail with ERROR_KEY_DELETED, even once a key of that name is
  // made anew (by CreateKey, SetValue or DenyKey).
  void CreateKey(RegRoot root, const std::string& path);
  void RemoveKey(RegRoot root, const std::string& path);
  void SetValue(RegRoot root, const std::string& path, const std::string& name, RegValue v);
  void SetText(RegRoot root, const std::string& path, const std::string& name,
               const std::string& text);  // REG_SZ with its NUL
  std::optional<RegValue> GetValue(RegRoot root, const std::string& path, const std::string& name);
  // Opening the key with full access is refused (ERROR_ACCESS_DENIED).
  void DenyKey(RegRoot root, const std::string& path, bool deny = true);

  uint32_t AddWindow(const std::string& className, std::function<Reply(const SentMessage&)> on);
  // A handle that names no window: sends to it fail with 1400.
  void RemoveWindow(uint32_t handle);

  // Writes the file anew: another file under the name (a handle open on the
  // earlier one deletes only that one when it closes).
  void SetFile(const std::string& path, const std::string& bytes);
  // The same file with other bytes (an open handle reads them; closing it
  // still deletes this file), as against SetFile's new file under the name.
  void ChangeFile(const std::string& path, const std::string& bytes);
  std::optional<std::string> GetFile(const std::string& path);
  void HoldFile(const std::string& path, bool held = true);  // open fails with 32
  // Called as each platform call begins, once counted: plays a host that
  // acts meanwhile (writes a file, a value). Runs without the fake's lock.
  std::function<void(Call)> onCall;

  void SetVersion(const std::string& path, uint32_t ms, uint32_t ls);

  uint32_t threadId = 2468;
  uint32_t processId = 36;
  std::string modulePath = "D:\\Cafe\\qkRN.dll";
  std::string exePath = "C:\\RealName\\caller.exe";
  // The logging library hands out no routine.
  bool nullWriteRoutine = false;
  // The millisecond clock; a window's handler may move it on to play a
  // send that takes its time.
  std::atomic<uint32_t> tickMs{100000};
  // Code page 936 unless told otherwise.
  std::function<bool(unsigned char)> leadByte;

  // ---- faults
  // The n-th call (1-based) of a kind fails; code is the error for calls
  // that return one (others give their failure value: 0, false, empty).
  void FailNth(Call kind, int n, long code = platform::kErrorAccessDenied);
  // The n-th platform call of any kind (1-based) fails.
  void FailAtCall(long n, long code = platform::kErrorAccessDenied) {
    failAt_ = n;
    failAtCode_ = code;
  }

  // ---- observation
  std::vector<SentMessage> sent;
  std::vector<std::string> lines;          // every log line, as written
  std::vector<std::string> logPathsAsked;  // GetWrtLogFuncPointer's arguments
  std::vector<Call> calls;                 // every platform call, in order
  long TotalCalls() const { return static_cast<long>(calls.size()); }
  int CountOf(Call kind) const;
  int openKeys() const { return static_cast<int>(keys_.size()); }
  // Keys open but the one the library keeps between lookups (the host's
  // handle key, when that is the key it names); a kept handle that the fake
  // does not know as open counts as one more.
  int strayKeys();
  int openFiles() const { return static_cast<int>(files_.size()); }
  // Thread-local indices held, and blocks of per-thread memory not yet
  // freed (with the totals ever handed out and given back).
  int liveTlsIndices();
  int liveBlocks();
  long blocksAllocated() const { return blocksAllocated_.load(); }
  long blocksFreed() const { return blocksFreed_.load(); }
  bool faultFired() const { return faultFired_; }
  // Registry calls made with a handle that is not open (closed, or never
  // opened): each failed with ERROR_INVALID_HANDLE.
  int closedKeyUses() const { return closedKeyUses_; }
  std::vector<std::string> TakeLines();

  // ---- Platform
  long OpenKey(RegRoot root, const char* path, uint32_t access, Handle* key) override;
  long QueryValue(Handle key, const char* name, uint32_t* type, void* data,
                     uint32_t* size) override;
  long DeleteValue(Handle key, const char* name) override;
  long CloseKey(Handle key) override;
  uint32_t FindWindowByClass(const char* className) override;
  int32_t SendCopyData(uint32_t window, uint32_t code, const void* data, uint32_t length,
                       uint32_t flags, uint32_t timeoutMs, uint32_t* answer) override;
  int32_t SendPlain(uint32_t window, uint32_t message, uint32_t flags, uint32_t timeoutMs,
                    uint32_t* answer) override;
  uint32_t GetLastError() override;
  uint32_t ThreadId() override;
  uint32_t ProcessId() override;
  std::string ModulePath() override;
  std::string ExePath() override;
  bool FileExists(const char* path) override;
  long OpenFileExclusive(const char* path, Handle* file) override;
  long FileSize(Handle file, uint64_t* size) override;
  long ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) override;
  long CloseFile(Handle file) override;
  long RemoveFile(const char* path) override;
  std::string ErrorText(long code) override;
  uint64_t PerfCounter() override;
  bool IsLeadByte(unsigned char byte) override;
  int CompareNoCase(const std::string& a, const std::string& b) override;
  uint32_t VersionInfoSize(const char* path) override;
  bool VersionInfo(const char* path, uint32_t size, void* buffer) override;
  bool VersionQueryRoot(const void* buffer, uint32_t size, uint32_t* ms, uint32_t* ls) override;
  platform::WriteRoutine GetWriteRoutine(const char* logPath) override;
  uint32_t TlsAllocIndex() override;
  void TlsFreeIndex(uint32_t index) override;
  void* TlsGet(uint32_t index) override;
  bool TlsSet(uint32_t index, void* value) override;
  void* AllocBlock(std::size_t size) override;
  void FreeBlock(void* block) override;
  uint32_t TickMs() override;

  // The fake's logging routine appends here.
  static int32_t QK_STDCALL WriteLine(const char* line, int32_t length);

 private:
  // One message to a window: recorded, then answered by the window's handler.
  int32_t Deliver(Call kind, SentMessage m, uint32_t* answer);
  // Records the call; true (and *code set) when this call is to fail.
  bool Enter(Call kind, long* code = nullptr);
  using KeyId = std::pair<RegRoot, std::string>;
  static std::string Lower(const std::string& s);
  struct KeyData {
    uint64_t generation = 0;  // which key this is, of all made under the name
    bool denied = false;
    std::map<std::string, RegValue> values;  // by lower-case name
  };
  struct FileData {
    std::string bytes;
    bool held = false;
    uint64_t generation = 0;  // which file this is, of all written under the name
  };
  // Every open is delete-on-close: the file of that generation goes with
  // the handle.
  struct OpenFile {
    std::string path;
    size_t pos = 0;
    uint64_t generation = 0;
  };

  std::recursive_mutex lock_;
  std::map<KeyId, KeyData> registry_;
  struct OpenKeyData {
    KeyId id;
    uint64_t generation = 0;
  };
  // The key under the name, made if missing.
  KeyData& Key(RegRoot root, const std::string& path);
  // The key a handle is open on, or null: *code then tells why.
  KeyData* KeyOf(Handle key, long* code);
  std::map<Handle, OpenKeyData> keys_;
  uint64_t nextKeyGeneration_ = 0;
  int closedKeyUses_ = 0;
  std::map<uint32_t, FakeWindow> windows_;
  std::map<std::string, FileData> fileData_;
  std::map<Handle, OpenFile> files_;
  std::map<std::string, std::pair<uint32_t, uint32_t>> versions_;
  std::map<std::pair<int, int>, long> failNth_;
  std::array<int, static_cast<size_t>(Call::Count)> counts_{};
  long failAt_ = 0;
  long failAtCode_ = 0;
  bool faultFired_ = false;
  uint32_t lastError_ = 0;
  Handle nextHandle_ = 0x100;
  uint32_t nextWindow_ = 0x10000;
  uint64_t perf_ = 1000;
  // Thread-local indices held (the slots themselves are thread-local in
  // the fake too: a new thread's slots read null, as the system's do).
  std::set<uint32_t> tlsIndices_;
  std::set<void*> blocks_;
  std::atomic<long> blocksAllocated_{0};
  std::atomic<long> blocksFreed_{0};
  uint64_t nextGeneration_ = 0;
};

// Installs a fresh fake as the platform for the test's life, with the log
// unit started; restores nothing else (tests run one at a time).
class FakeScope {
 public:
  FakeScope();
  ~FakeScope();
  FakePlatform& fake() { return fake_; }

 private:
  FakePlatform fake_;
};

// The calls the call status makes: its clock, the thread's slot and record.
inline bool IsCallStatusCall(Call k) {
  return k == Call::TickCount || k == Call::TlsGet || k == Call::TlsSet ||
         k == Call::AllocBlock || k == Call::FreeBlock;
}

// Code page 936's lead bytes: 0x81 to 0xFE.
inline bool IsLeadByte936(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

}  // namespace qk::fake
