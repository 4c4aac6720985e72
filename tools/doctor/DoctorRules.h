// The decisions of `qkCaller doctor` that need no system: what a published
// handle value means, whether the helper's integrity level lets this
// caller's messages through, how long the caller has been quiet, which
// program beside the library is the caller. Portable, so that every case is
// tested natively. Texts in the language in use (Messages.h), UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Report.h"

namespace qkdiag {

struct Finding {
  qkcall::Verdict verdict = qkcall::Verdict::Ok;
  std::string found;
  std::string hint;
};

// Integrity levels as the system numbers them (the mandatory label's RID).
enum : uint32_t {
  kIntegrityUntrusted = 0x0000,
  kIntegrityLow = 0x1000,
  kIntegrityMedium = 0x2000,
  kIntegrityMediumPlus = 0x2100,
  kIntegrityHigh = 0x3000,
  kIntegritySystem = 0x4000,
  kIntegrityProtected = 0x5000,
};
std::string IntegrityName(uint32_t level);

// A window of a process at a higher level than the sender takes no
// WM_COPYDATA from it unless it lets that message through. known: both
// levels could be read.
Finding CompareIntegrity(bool known, uint32_t caller, uint32_t helper);

// What was found for one published handle value (CslHnd or SvrHnd).
struct HandleFacts {
  const char* side = "";          // "cashier" / "server"
  const char* expectedClass = "";  // TfrmHelperCon
  bool keyOpened = false;
  bool present = false;       // the value exists
  std::string typeName;       // REG_SZ, REG_DWORD, ...
  bool isText = false;        // REG_SZ / REG_EXPAND_SZ (or no data)
  std::string text;           // its text, when isText
  uint32_t handle = 0;        // by the library's text-to-handle rule (0: none)
  bool isWindow = false;      // handle names a live window
  std::string className;      // that window's class
  std::string owner;          // the owning process, "name (pid N)"
  bool hung = false;          // that window is hung (IsHungAppWindow)
  uint32_t classSearch = 0;   // the first window of expectedClass, 0: none
  bool classSearchHung = false;  // the class search's window is hung
  bool hostRunning = false;   // any helper window of the host was found
};
Finding JudgeHandle(const HandleFacts& f);

// The log's last line against now: a WARN when the caller has not called
// for kQuietMinutes or more (or the line is from the future). lastStamp is
// the line's time stamp as written ("" when it has none).
constexpr int64_t kQuietMinutes = 60;
Finding JudgeLastLine(const std::string& lastStamp, const std::string& now);

// "3 h 12 min", "45 min", "2 days 3 h" in the language in use.
std::string Elapsed(int64_t ms);

// The caller's executable among the programs in the library's folder:
// every .exe there but the tools of this kit. found: the one candidate, or
// empty when there are none or several.
struct CallerGuess {
  std::string found;
  size_t candidates = 0;
};
bool IsKitTool(const std::string& fileName);
CallerGuess GuessCaller(const std::vector<std::string>& exeNames);

// The hint for a log folder that cannot be made or written, by its error.
std::string LogFolderHint(uint32_t error);

}  // namespace qkdiag
