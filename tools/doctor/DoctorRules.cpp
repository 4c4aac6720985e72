/*
 * Turns facts passed in as plain values into a Finding: a verdict, the text of what was seen and,
 * where something is amiss, a hint. A Finding starts as Ok with an empty hint, so a branch sets
 * the verdict only to worsen it. The longer judgements test the basic facts first and return at
 * the first one that settles the matter, so later steps rely on the earlier ones having passed.
 * Nothing is kept between calls.
 */
#include "DoctorRules.h"

#include <cstdio>

#include "LogParse.h"
#include "Messages.h"
#include "uGlobal/uGlobal.h"

namespace qkdiag {

using qkcall::Verdict;
using qkmsg::Format;
using qkmsg::Id;

namespace {

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(v));
  return b;
}

std::string N(uint64_t v) { return std::to_string(v); }

// The side's name in the language in use.
std::string Side(const HandleFacts& f) {
  // Copied so that == below compares text, not pointers; side must not be null. An unknown side is
  // shown as it stands.
  const std::string s = f.side;
  return s == "cashier" ? qkmsg::Text(Id::kSideCashier) : s == "server" ? qkmsg::Text(Id::kSideServer) : s;
}

std::string Restarted(const HandleFacts& f) { return Format(Id::kHintRestarted, {Side(f)}); }

std::string ClassSearchText(const HandleFacts& f) {
  return Format(Id::kClassSearchFinds,
                {f.expectedClass, f.classSearch != 0 ? N(f.classSearch) : qkmsg::Text(Id::kNothing)});
}

std::string Lower(std::string s) {
  // Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
  // stay intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string IntegrityName(uint32_t level) {
  // Highest first: a level between two names takes the lower one, e.g. 0x2800 is "medium plus".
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
  // Neither level is looked at here, as they may be meaningless.
  if (!known) {
    f.verdict = Verdict::Warn;
    f.found = Format(Id::kIntegrityUnknown);
    f.hint = Format(Id::kHintIntegrityUnknown);
    return f;
  }
  f.found = Format(Id::kIntegrityLevels, {IntegrityName(caller), Hex(caller), IntegrityName(helper), Hex(helper)});
  // Only a higher helper matters: caller 0x2000 and helper 0x3000 warn, while the reverse or equal
  // levels stay Ok.
  if (helper > caller) {
    f.verdict = Verdict::Warn;
    f.hint = Format(Id::kHintIntegrityHigher);
  }
  return f;
}

Finding JudgeHandle(const HandleFacts& f) {
  Finding r;
  if (!f.keyOpened || !f.present) {
    r.found = Format(f.keyOpened ? Id::kHandleNoValue : Id::kHandleNoKey, {ClassSearchText(f)});
    if (f.classSearch != 0) {
      // A live window without a published value is only a warning; a hung one could not answer
      // anyway.
      r.verdict = f.classSearchHung ? Verdict::Fail : Verdict::Warn;
      if (f.classSearchHung) {
        r.found += Format(Id::kWindowHungTail);
        r.hint = Format(Id::kHintHung, {Side(f)});
      } else {
        r.hint = Format(Id::kHintNotPublished);
      }
    } else {
      r.verdict = Verdict::Fail;
      // No helper window at all: one cause, one hint for every line.
      r.hint = f.hostRunning ? Format(Id::kHintNoHelper, {Side(f)}) : Format(Id::kHintNoHost);
    }
    return r;
  }
  if (!f.isText) {
    r.verdict = Verdict::Fail;
    r.found = Format(Id::kHandleNotText, {f.typeName, ClassSearchText(f)});
    r.hint = Format(Id::kHintHandleNotText, {Side(f)});
    return r;
  }
  // The later branches append to this text, so each of them shows the raw value first.
  r.found = f.typeName + " \"" + f.text + "\" -> " + N(f.handle);
  // Tested before the small-handle range, which would also take 0 and lose the milder verdict for
  // a window found by class.
  if (f.handle == 0) {
    r.found += Format(Id::kHandleZero, {ClassSearchText(f)});
    if (f.classSearch != 0) {
      r.verdict = Verdict::Warn;
      r.hint = Format(Id::kHintZeroClassFound);
    } else {
      r.verdict = Verdict::Fail;
      r.hint = f.hostRunning ? Restarted(f) : Format(Id::kHintNoHost);
    }
    return r;
  }
  if (f.handle <= qk::kMaxNoWindow) {
    r.verdict = Verdict::Fail;
    r.found += Format(Id::kHandleSmall);
    r.hint = Restarted(f);
    return r;
  }
  if (f.handle == qk::kBroadcastHandle || f.handle == qk::kAllOnesHandle) {
    r.verdict = Verdict::Fail;
    r.found += Format(Id::kHandleBroadcast, {ClassSearchText(f)});
    r.hint = Restarted(f);
    return r;
  }
  if (!f.isWindow) {
    r.verdict = Verdict::Fail;
    r.found += Format(Id::kHandleNoWindow, {ClassSearchText(f)});
    // A window found by class also counts as a sign of the host, even with hostRunning false.
    r.hint = f.hostRunning || f.classSearch != 0 ? Restarted(f) : Format(Id::kHintNoHost);
    return r;
  }
  r.found += Format(Id::kHandleWindowOwned, {f.className, f.owner});
  // The system reuses window handles, so a live window alone does not prove that it is the
  // helper's.
  if (f.className != f.expectedClass) {
    r.verdict = Verdict::Fail;
    r.found += Format(Id::kHandleClassExpected, {f.expectedClass, ClassSearchText(f)});
    r.hint = Restarted(f);
    return r;
  }
  r.found += "; " + ClassSearchText(f);
  // This is the published window's own state; classSearchHung counts only when no value was
  // published.
  if (f.hung) {
    r.verdict = Verdict::Fail;
    r.found += Format(Id::kWindowHungTail);
    r.hint = Format(Id::kHintHung, {Side(f)});
  }
  return r;
}

// Rounds down and shows two units at most: 11520000 ms is 192 minutes, so 3 h 12 min. ms must not
// be negative, since the casts to unsigned would make huge numbers.
std::string Elapsed(int64_t ms) {
  const int64_t minutes = ms / 60000;
  const int64_t days = minutes / 1440, hours = minutes / 60 % 24, mins = minutes % 60;
  if (days > 0) return Format(Id::kElapsedDays, {N(static_cast<uint64_t>(days)), N(static_cast<uint64_t>(hours))});
  if (hours > 0) return Format(Id::kElapsedHours, {N(static_cast<uint64_t>(hours)), N(static_cast<uint64_t>(mins))});
  return Format(Id::kElapsedMinutes, {N(static_cast<uint64_t>(mins))});
}

Finding JudgeLastLine(const std::string& lastStamp, const std::string& now) {
  Finding r;
  const Stamp last = ParseStamp(lastStamp);
  const Stamp at = ParseStamp(now);
  // Without both dates no age can be computed, so the verdict stays Ok.
  if (!last.valid || !last.hasDate || !at.valid || !at.hasDate) {
    r.found = Format(Id::kLastLineNoDate);
    return r;
  }
  const int64_t ago = at.ms - last.ms;
  // A stamp up to one minute ahead is tolerated and shown as 0 minutes.
  if (ago < -60000) {
    r.verdict = Verdict::Warn;
    r.found = Format(Id::kLastLineFuture, {lastStamp});
    r.hint = Format(Id::kHintClock);
    return r;
  }
  const int64_t shown = ago < 0 ? 0 : ago;
  // The limit itself counts as quiet: 3600000 ms warns, 3599999 ms is still recent.
  if (shown >= kQuietMinutes * 60000) {
    r.verdict = Verdict::Warn;
    r.found = Format(Id::kLastLineOld, {Elapsed(shown)});
    r.hint = Format(Id::kHintQuiet);
    return r;
  }
  r.found = Format(Id::kLastLineRecent, {Elapsed(shown)});
  return r;
}

bool IsKitTool(const std::string& fileName) {
  const std::string l = Lower(fileName);
  return l == "qkcaller.exe" || l == "qkhelperhost.exe" || l == "memtool.exe" || l == "qkserver.exe";
}

CallerGuess GuessCaller(const std::vector<std::string>& exeNames) {
  CallerGuess g;
  for (const std::string& n : exeNames) {
    if (IsKitTool(n)) continue;
    ++g.candidates;
    g.found = n;
  }
  // found holds the last candidate seen, so it is kept only when that was the sole one; candidates
  // still tells none from several.
  if (g.candidates != 1) g.found.clear();
  return g;
}

std::string LogFolderHint(uint32_t error) {
  switch (error) {
    case 2:  // file not found
    case 3:  // path not found
      return Format(Id::kHintLogPathMissing);
    case 5:  // access denied
      return Format(Id::kHintLogRights);
    case 19:  // write protected
      return Format(Id::kHintLogReadOnly);
    case 112:  // disk full
      return Format(Id::kHintLogDiskFull);
    default:
      return Format(Id::kHintLogOther);
  }
}

}  // namespace qkdiag
