#include "DoctorRules.h"

#include <cstdio>

#include "uGlobal/uGlobal.h"

namespace qkdiag {

using qkcall::Verdict;

namespace {

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(v));
  return b;
}

std::string Restarted(const HandleFacts& f) {
  return std::string("the host's ") + f.side + " program was restarted or has stopped; start it again";
}

std::string ClassSearchText(const HandleFacts& f) {
  return std::string("class search for ") + f.expectedClass + " finds " +
         (f.classSearch != 0 ? std::to_string(f.classSearch) : std::string("nothing"));
}

}  // namespace

std::string IntegrityName(uint32_t level) {
  if (level >= kIntegrityProtected) return "protected";
  if (level >= kIntegritySystem) return "system";
  if (level >= kIntegrityHigh) return "high";
  if (level >= kIntegrityMediumPlus) return "medium plus";
  if (level >= kIntegrityMedium) return "medium";
  if (level >= kIntegrityLow) return "low";
  return "untrusted";
}

Finding CompareIntegrity(bool known, uint32_t caller, uint32_t helper) {
  Finding f;
  if (!known) {
    f.verdict = Verdict::Warn;
    f.found = "the integrity levels could not be read (an elevated helper's process refuses to tell)";
    f.hint = "if the host runs elevated (as administrator), its helper gets no WM_COPYDATA from this "
             "caller unless it lets that message through: run the caller at the host's level";
    return f;
  }
  f.found = "this caller " + IntegrityName(caller) + " (" + Hex(caller) + "), helper " +
            IntegrityName(helper) + " (" + Hex(helper) + ")";
  if (helper > caller) {
    f.verdict = Verdict::Warn;
    f.hint = "the helper runs at a higher level and gets no WM_COPYDATA from this caller "
             "unless it lets that message through: run the caller at the host's level, "
             "or the host must allow WM_COPYDATA";
  }
  return f;
}

Finding JudgeHandle(const HandleFacts& f) {
  Finding r;
  if (!f.keyOpened || !f.present) {
    r.found = std::string(f.keyOpened ? "no value" : "no key, so no value") + "; " + ClassSearchText(f);
    if (f.classSearch != 0) {
      r.verdict = Verdict::Warn;
      r.hint = "the host did not publish its handle; the library finds the window by its class";
    } else {
      r.verdict = Verdict::Fail;
      r.hint = std::string("no ") + f.side + " helper is running: " + Restarted(f);
    }
    return r;
  }
  if (!f.isText) {
    r.verdict = Verdict::Fail;
    r.found = f.typeName + ", not text: the library reads it as no handle; " +
              ClassSearchText(f);
    r.hint = "the host writes its handle as text (REG_SZ): delete the value and start the host's " +
             std::string(f.side) + " program again";
    return r;
  }
  r.found = f.typeName + " \"" + f.text + "\" -> " + std::to_string(f.handle);
  if (f.handle == 0) {
    r.found += " (no handle); " + ClassSearchText(f);
    if (f.classSearch != 0) {
      r.verdict = Verdict::Warn;
      r.hint = "the text is no handle by the library's rule; the library finds the window by its class";
    } else {
      r.verdict = Verdict::Fail;
      r.hint = Restarted(f);
    }
    return r;
  }
  if (f.handle <= qk::kMaxNoWindow) {
    r.verdict = Verdict::Fail;
    r.found += ", 32 or less: no window, nothing is sent";
    r.hint = Restarted(f);
    return r;
  }
  if (!f.isWindow) {
    r.verdict = Verdict::Fail;
    r.found += ", which names no window; " + ClassSearchText(f);
    r.hint = Restarted(f);
    return r;
  }
  r.found += ", window of class " + f.className + " owned by " + f.owner;
  if (f.className != f.expectedClass) {
    r.verdict = Verdict::Fail;
    r.found += std::string(" (") + f.expectedClass + " expected); " + ClassSearchText(f);
    r.hint = Restarted(f);
    return r;
  }
  r.found += "; " + ClassSearchText(f);
  return r;
}

}  // namespace qkdiag
