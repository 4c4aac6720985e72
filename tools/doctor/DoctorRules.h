// The decisions of `qkCaller doctor` that need no system: what a published
// handle value means, and whether the helper's integrity level lets this
// caller's messages through. Portable, so that every case is tested natively.
#pragma once

#include <cstdint>
#include <string>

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
  uint32_t classSearch = 0;   // the first window of expectedClass, 0: none
};
Finding JudgeHandle(const HandleFacts& f);

}  // namespace qkdiag
