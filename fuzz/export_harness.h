// What the whole-export fuzzers share: the fake platform with a few hooks a
// fuzzer scripts (a routine run before any call, reads cut short, a record
// of what the file reads handed out), one library session per input, the
// caller's blocks with 0xbd poison on either side, fuzzed registry values
// and faults, and the checks every export must pass whatever the input:
// the closing line written last with the result returned, nothing left open.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qkfuzz {

using qk::fake::Reply;
using qk::fake::RegValue;
using qk::fake::SentMessage;
using qk::platform::Call;
using qk::platform::Handle;
using qk::platform::RegRoot;

// What broke goes to stderr; the trap makes libFuzzer keep the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "\n*** export fuzzer: %s\n", what);
  __builtin_trap();
}
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

constexpr unsigned char kPoison = 0xbd;
constexpr size_t kGuard = 64;

// A caller's block of bytes with poison before and after it.
class Guarded {
 public:
  explicit Guarded(const std::string& bytes)
      : size_(bytes.size()), mem_(2 * kGuard + bytes.size(), kPoison) {
    if (!bytes.empty()) std::memcpy(mem_.data() + kGuard, bytes.data(), bytes.size());
  }
  unsigned char* data() { return mem_.data() + kGuard; }
  size_t size() const { return size_; }
  std::string bytes() const {
    return std::string(reinterpret_cast<const char*>(mem_.data() + kGuard), size_);
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (mem_[i] != kPoison || mem_[kGuard + size_ + i] != kPoison) return false;
    return true;
  }

 private:
  size_t size_;
  std::vector<unsigned char> mem_;
};

// The fake with the hooks. Each hook runs before the fake does the call,
// so a fuzzer can change a value, a file or a window between two calls of
// one export.
class ScriptedFake : public qk::fake::FakePlatform {
 public:
  // Before each call: its kind and its 1-based number among calls of that kind.
  std::function<void(Call, int)> before;
  // Reads hand out at most this many bytes each (0: as many as asked).
  uint32_t readLimit = 0;
  // What the successful reads handed out, in order, and the last size given.
  std::string readBytes;
  std::optional<uint64_t> sizeGiven;
  bool fileOpened = false;

  long OpenKey(RegRoot root, const char* path, uint32_t access, Handle* key) override {
    Before(Call::OpenKey);
    return FakePlatform::OpenKey(root, path, access, key);
  }
  long QueryValue(Handle key, const char* name, uint32_t* type, void* data,
                  uint32_t* size) override {
    Before(Call::QueryValue);
    return FakePlatform::QueryValue(key, name, type, data, size);
  }
  long DeleteValue(Handle key, const char* name) override {
    Before(Call::DeleteValue);
    return FakePlatform::DeleteValue(key, name);
  }
  bool FileExists(const char* path) override {
    Before(Call::FileExists);
    return FakePlatform::FileExists(path);
  }
  long OpenFileExclusive(const char* path, Handle* file) override {
    Before(Call::OpenFileExclusive);
    long rc = FakePlatform::OpenFileExclusive(path, file);
    if (rc == 0) fileOpened = true;
    return rc;
  }
  long FileSize(Handle file, uint64_t* size) override {
    Before(Call::FileSize);
    long rc = FakePlatform::FileSize(file, size);
    if (rc == 0) sizeGiven = *size;
    return rc;
  }
  long ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) override {
    Before(Call::ReadFile);
    if (readLimit != 0 && size > readLimit) size = readLimit;
    long rc = FakePlatform::ReadFile(file, buffer, size, read);
    if (rc == 0) readBytes.append(static_cast<const char*>(buffer), *read);
    return rc;
  }

  // Makes the n-th platform call from now fail with code (n 0: none). The
  // call that failed can be asked for afterwards.
  void FailIn(long n, long code) {
    if (n <= 0) return;
    failAt_ = TotalCalls() + n;
    FailAtCall(failAt_, code);
  }
  // The kind of the call that failed, when one did.
  std::optional<Call> Faulted() const {
    if (!faultFired() || failAt_ <= 0 || failAt_ > TotalCalls()) return std::nullopt;
    return calls[static_cast<size_t>(failAt_ - 1)];
  }
  // The call after the failed one, when there was one.
  std::optional<Call> AfterFault() const {
    if (!Faulted() || failAt_ >= TotalCalls()) return std::nullopt;
    return calls[static_cast<size_t>(failAt_)];
  }
  // A fault that took away the reply token's thread or process id.
  bool TokenFaulted() const {
    auto k = Faulted();
    if (!k) return false;
    if (*k == Call::ProcessId) return true;
    return *k == Call::ThreadId && AfterFault() == Call::ProcessId;
  }

 private:
  void Before(Call kind) {
    if (before) before(kind, CountOf(kind) + 1);
  }
  long failAt_ = 0;
};

// One loaded library per input: the fake installed, the log unit and the
// library started (the start's lines dropped); unloaded at the end.
class Session {
 public:
  explicit Session(ScriptedFake& fake) {
    qk::platform::Install(&fake);
    qk::InitLogUnit();
    qk::LibraryStart();
    fake.TakeLines();
  }
  ~Session() {
    qk::DetachHandler(0);
    qk::FinalLogUnit();
    qk::platform::Install(nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// A caller's block of the given size: fuzzed leading bytes, then one fuzzed
// byte repeated (so full-width texts without a NUL come up often).
inline std::string FuzzBlock(FuzzedDataProvider& in, size_t size) {
  std::string b = in.ConsumeRandomLengthString(size);
  b.resize(size, static_cast<char>(in.ConsumeIntegral<uint8_t>()));
  return b;
}

inline bool IsTextType(uint32_t type) {
  return type == qk::platform::kRegSz || type == qk::platform::kRegExpandSz;
}
// A value's text as a reader sees it: its data up to the first NUL.
inline std::string ValueText(const RegValue& v) { return v.data.substr(0, v.data.find('\0')); }

// A registry value of any type and bytes, usually a text value of the given
// text (with or without its NUL).
inline RegValue FuzzValue(FuzzedDataProvider& in, const std::string& text) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return RegValue{qk::platform::kRegSz, text + std::string(1, '\0')};
    case 1:
      return RegValue{qk::platform::kRegExpandSz, text};
    case 2:
      return RegValue{qk::platform::kRegSz, in.ConsumeRandomLengthString(64)};
    case 3:
      return RegValue{qk::platform::kRegSz, std::string()};
    case 4:
      return RegValue{in.ConsumeIntegralInRange<uint32_t>(0, 4), in.ConsumeRandomLengthString(16)};
    default:
      return RegValue{in.ConsumeIntegral<uint32_t>(), in.ConsumeRandomLengthString(16)};
  }
}

// Error codes a failing call may give.
inline long FuzzErrorCode(FuzzedDataProvider& in) {
  static constexpr long kCodes[] = {5, 2, 6, 32, 87, 234, 1400, 1460, 8};
  return kCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kCodes) - 1)];
}

// One fault among the next 80 platform calls, or none.
inline void FuzzFault(FuzzedDataProvider& in, ScriptedFake& fake) {
  const long n = in.ConsumeIntegralInRange<long>(0, 80);
  fake.FailIn(n, FuzzErrorCode(in));
}

// The closing line "[id]返回:" with the result, last and only once; nothing
// left open.
inline void CheckEnd(ScriptedFake& fake, int32_t result) {
  const std::string tail = std::string("]") + qk::text::kClosing +
                           std::to_string(static_cast<uint32_t>(result));
  Check(!fake.lines.empty(), "no closing line");
  const std::string& last = fake.lines.back();
  Check(last.size() > tail.size() && last[0] == '[' &&
            last.compare(last.size() - tail.size(), tail.size(), tail) == 0,
        "the last line is not the closing line with the result returned");
  const std::string mark = std::string("]") + qk::text::kClosing;
  int closings = 0;
  for (const std::string& l : fake.lines) {
    size_t at = l.find(']');
    if (at != std::string::npos && l.compare(at, mark.size(), mark) == 0) ++closings;
  }
  Check(closings == 1, "more than one closing line");
  Check(fake.openKeys() == 0, "a registry key left open");
  Check(fake.openFiles() == 0, "a file left open");
}

// Lines equal to "[id]" + text.
inline bool HasLine(const ScriptedFake& fake, const std::string& text) {
  for (const std::string& l : fake.lines) {
    size_t at = l.find(']');
    if (at != std::string::npos && l.compare(at + 1, std::string::npos, text) == 0) return true;
  }
  return false;
}

}  // namespace qkfuzz
