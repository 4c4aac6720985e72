/*
 * Reads the library's log text back into calls. ParseLineView cuts a raw line into prefix, thread
 * number and message without copying, and CallAssembler::Line sorts the messages by thread: a
 * receipt opens a call, Take fills it from the lines that follow, and the closing line, a new
 * receipt or a banner on that thread ends it. Close then settles the code and the kind of failure
 * and hands the call to LogEvents. Which export a call belongs to is held as a set of bits, one
 * per row of Receipts(), because several exports can share a receipt and later lines narrow the
 * set. End must follow the last line, or calls still open are never reported; ReadLog does all
 * this for a text held in memory.
 */
#include "LogParse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qkRN/Forwarding.h"
#include "uGlobal/uGlobal.h"

namespace qkdiag {

namespace {

namespace text = qk::text;

// The library's texts as views: their lengths counted once.
namespace lbl {
// Views own nothing: they point into the library's own constants, so the reader matches the very
// texts the library writes and a change there is followed here.
const std::string_view kActivationReceipt = text::kActivationReceipt;
const std::string_view kAnyLookup = text::kAnyLookup;
const std::string_view kBannerEnd = text::kBannerEnd;
const std::string_view kBannerStart = text::kBannerStart;
const std::string_view kBannerVer = text::kBannerVer;
const std::string_view kCannotOpenFile = text::kCannotOpenFile;
const std::string_view kCardLine = text::kCardLine;
const std::string_view kCashierLookup = text::kCashierLookup;
const std::string_view kCashierRegistry = text::kCashierRegistry;
const std::string_view kClosing = text::kClosing;
const std::string_view kDatAttrReceipt = text::kDatAttrReceipt;
const std::string_view kGateRefused = text::kGateRefused;
const std::string_view kIsOpenFalse = text::kIsOpenFalse;
const std::string_view kIsOpenTrue = text::kIsOpenTrue;
const std::string_view kLabelCbIDCard = text::kLabelCbIDCard;
const std::string_view kLabelSCardID = text::kLabelSCardID;
const std::string_view kLabelSIDCard = text::kLabelSIDCard;
const std::string_view kLastError = text::kLastError;
const std::string_view kMemberError = text::kMemberError;
const std::string_view kMemberNull = text::kMemberNull;
const std::string_view kMemberReceipt = text::kMemberReceipt;
const std::string_view kPoliceIp = text::kPoliceIp;
const std::string_view kRegFlag = text::kRegFlag;
const std::string_view kRegisterReceipt = text::kRegisterReceipt;
const std::string_view kSendResult = text::kSendResult;
const std::string_view kSending = text::kSending;
const std::string_view kServerIpLine = text::kServerIpLine;
const std::string_view kServerLookup = text::kServerLookup;
const std::string_view kServerRegistry = text::kServerRegistry;
const std::string_view kSomeStrReceipt = text::kSomeStrReceipt;
}  // namespace lbl


// The first byte first: most lines are asked about many labels and start
// with few of them.
bool StartsWith(std::string_view s, std::string_view p) {
  // The test for an empty p comes before s[0] is read, so two empty views compare without touching
  // a byte.
  return s.size() >= p.size() && (p.empty() || (s[0] == p[0] && s.compare(0, p.size(), p) == 0));
}

// Exactly n digits, no sign or blank. On failure *out is left alone; callers ask for at most four
// digits, so v can't overflow.
bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Days from 0000-03-01 (the civil calendar, proleptic).
int64_t DaysFromCivil(int y, int m, int d) {
  // The year is taken to begin in March, which puts the leap day at its end: 2024-02-29 is day 365
  // of year 2023, and 2024-03-01 is day 0 of year 2024.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives -400 / 400 = -1, and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * m + 2) / 5 yields the days before a month counted from March, with its 31 and 30 day
  // pattern: 0 for March, 31 for April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// "HH:MM[:SS[.mmm]]" from at to the end; milliseconds since midnight.
bool ParseTimeOfDay(std::string_view s, size_t at, int64_t* ms) {
  int h, mi, sec = 0, frac = 0;
  // Digits checks its own bounds, but the colon is read directly, hence the size test before it.
  if (!Digits(s, at, 2, &h) || at + 2 >= s.size() || s[at + 2] != ':' || !Digits(s, at + 3, 2, &mi))
    return false;
  size_t p = at + 5;
  if (p < s.size()) {
    if (s[p] != ':' || !Digits(s, p + 1, 2, &sec)) return false;
    p += 3;
    if (p < s.size()) {
      if (s[p] != '.' && s[p] != ',') return false;
      size_t n = s.size() - p - 1;
      // The fraction must fill the rest of the text, so anything trailing makes the whole time
      // unreadable.
      if (n < 1 || n > 3 || !Digits(s, p + 1, n, &frac)) return false;
      // Scales to milliseconds by the number of digits: ".5" becomes 500 and ".05" becomes 50.
      for (size_t i = n; i < 3; ++i) frac *= 10;
    }
  }
  // Second 60 is let through for a leap second; it counts as the first second of the next minute.
  if (h > 23 || mi > 59 || sec > 60) return false;
  *ms = ((h * 60 + mi) * 60 + sec) * 1000LL + frac;
  return true;
}

// One export as its receipt shows it. The row's place in the table is its bit in Call::candidates.
struct ReceiptRow {
  std::string_view receipt;
  bool prefix;  // the receipt ends with a flag text
  const char* name;
  int32_t code;
  bool cardLine;  // writes "scard:" next
};

// The five exports outside the forwarding table come first, then that table in its own order. The
// order fixes the bit numbers, so the table must not change once built, nor pass 32 rows, the
// width of the bit set.
std::vector<ReceiptRow> BuildReceipts() {
  std::vector<ReceiptRow> rows = {
      {lbl::kRegisterReceipt, false, "RegisterToQK", qk::kCodeRegister, false},
      {lbl::kActivationReceipt, false, "GetActivation", qk::kCodeGetActivation, false},
      {lbl::kSomeStrReceipt, false, "qkhcbGetSomeStr", qk::kCodeGetSomeStr, false},
      {lbl::kDatAttrReceipt, false, "GetDATAttr", qk::kCodeGetDATAttr, false},
      {lbl::kMemberReceipt, false, "GetMember", qk::kMsgGetMember, false},
  };
  // Two kinds of record append a flag to the receipt and are matched as a prefix; the card number
  // kind is followed by a card line, which Take uses to tell exports apart.
  for (const qk::ForwardRow& r : qk::kForwardTable)
    rows.push_back({r.receipt,
                    r.lines == qk::RecordLines::ScanServer || r.lines == qk::RecordLines::PoliceCenter,
                    r.name, r.code, r.lines == qk::RecordLines::CardNumber});
  return rows;
}

const std::vector<ReceiptRow>& Receipts() {
  // Built at the first call and kept to the program's end, so references and row indexes stay
  // good.
  static const std::vector<ReceiptRow> rows = BuildReceipts();
  static_assert(sizeof(uint32_t) * 8 >= 20, "one bit per export");
  return rows;
}

// The exports whose receipt the message is. Every receipt starts "Rn " or
// "RN ", which most lines do not.
uint32_t ReceiptOf(std::string_view message) {
  if (message.size() < 3 || message[0] != 'R' || (message[1] != 'n' && message[1] != 'N') || message[2] != ' ')
    return 0;
  // Every row is tried even after a hit, since exports with the same receipt must all stay
  // candidates.
  uint32_t names = 0;
  const std::vector<ReceiptRow>& rows = Receipts();
  for (size_t i = 0; i < rows.size(); ++i) {
    const ReceiptRow& r = rows[i];
    if (r.prefix) {
      if (StartsWith(message, r.receipt)) {
        std::string_view flag = message.substr(r.receipt.size());
        // After a prefix receipt only the two known flag texts or nothing at all may follow; other
        // text means it is not this receipt.
        if (flag == lbl::kIsOpenTrue || flag == lbl::kIsOpenFalse || flag.empty()) names |= 1u << i;
      }
    } else if (message == r.receipt) {
      names |= 1u << i;
    }
  }
  return names;
}

// The number after a label, when the message is the label and a number.
bool NumberAfter(std::string_view message, std::string_view label, int64_t* out) {
  if (!StartsWith(message, label)) return false;
  std::string_view rest = message.substr(label.size());
  // Eleven characters hold "-2147483648" as well as "4294967295", and keep v far from overflowing
  // 64 bits.
  if (rest.empty() || rest.size() > 11) return false;
  bool neg = rest[0] == '-';
  if (neg) rest.remove_prefix(1);
  // A lone minus sign is no number.
  if (rest.empty()) return false;
  int64_t v = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  *out = neg ? -v : v;
  return true;
}

// For a call that never logged a send, the code can only come from the exports it may be. It is
// taken if all of them share one code; if two differ, haveCode stays false rather than naming one
// at random.
void SetCodeFromCandidates(Call& c) {
  if (c.sent || c.candidates == 0) return;
  const std::vector<ReceiptRow>& rows = Receipts();
  bool have = false, same = true;
  int32_t code = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!(c.candidates & (1u << i))) continue;
    if (have && rows[i].code != code) same = false;
    code = rows[i].code;
    have = true;
  }
  c.haveCode = have && same;
  if (c.haveCode) c.code = code;
}

// The first match wins, so the order matters. An unfinished call comes first because its remaining
// lines were never seen; a refusal outranks what the window lookup would say; the send result is
// judged only after that. Error 1460 is Windows' ERROR_TIMEOUT, which parts a time-out from other
// failed sends.
void Classify(Call& c) {
  if (!c.finished)
    c.failure = Failure::Unfinished;
  else if (c.refused)
    c.failure = Failure::Refused;
  else if (c.lookups > 0 && c.window == 0)
    c.failure = Failure::NoWindow;
  else if (c.haveSendResult && c.sendResult == 0)
    c.failure = c.haveLastError && c.lastError == 1460 ? Failure::TimedOut : Failure::Failed;
  else if (!c.memberError.empty())
    c.failure = Failure::Failed;
  else
    c.failure = Failure::None;
}

// A copy of bounded length: calls outlive the line they came from, and one huge line must not
// swell them.
std::string Kept(std::string_view s) { return std::string(s.substr(0, Call::kKeptText)); }

// Trailing blanks are padding and go first, so a number of blanks alone is dropped. Once
// kKeptCards are held later ones are ignored; a number logged twice takes two places.
void AddCard(Call& c, std::string_view number) {
  while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
  if (number.empty() || c.cards.size() >= Call::kKeptCards) return;
  c.cards.emplace_back(number.substr(0, 64));
}

// Whether the message is one of the lines the library writes inside a call
// (a receipt's data lines included); the reader takes every line of a call's
// thread as the call's, this only counts what is the library's.
bool IsLibraryLine(std::string_view m) {
  // Take asks this only after its own tests have failed. It still counts labels whose data isn't
  // kept, such as kRegFlag, and known labels followed by a number that can't be read.
  static const std::string_view kLabels[] = {
      lbl::kClosing,       lbl::kGateRefused,     lbl::kCashierLookup, lbl::kServerLookup,
      lbl::kAnyLookup,     lbl::kCashierRegistry, lbl::kServerRegistry, lbl::kSending,
      lbl::kSendResult,    lbl::kLastError,       lbl::kRegFlag,       lbl::kLabelSCardID,
      lbl::kLabelCbIDCard, lbl::kLabelSIDCard,    lbl::kCardLine,      lbl::kServerIpLine,
      lbl::kPoliceIp,      lbl::kMemberError,     lbl::kMemberNull,    lbl::kCannotOpenFile};
  for (std::string_view label : kLabels)
    if (StartsWith(m, label)) return true;
  return false;
}

// One line of a call's thread, after its receipt; whether it is one the
// library writes.
bool Take(Call& c, const LineView& l, bool secondLine, uint32_t lastHandle[2], LogEvents& events) {
  const std::string_view m = l.message;
  c.lastLine = l.number;
  // Kept for each line, so that a call cut off shows the last thing it logged.
  c.lastMessage.assign(m.substr(0, Call::kKeptText));
  int64_t v = 0;
  const std::vector<ReceiptRow>& rows = Receipts();
  // c & (c - 1) clears the lowest set bit, so it is nonzero only when two or more candidates are
  // left: 6 & 5 = 4, but 4 & 3 = 0.
  if (secondLine && (c.candidates & (c.candidates - 1)) != 0) {
    // The card number line tells the exports that log it from those that do not.
    bool card = StartsWith(m, lbl::kCardLine);
    // A closing line straight after the receipt says nothing about card lines, so it rules nobody
    // out.
    if (card || !StartsWith(m, lbl::kClosing)) {
      uint32_t keep = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if ((c.candidates & (1u << i)) && rows[i].cardLine == card) keep |= 1u << i;
      // An empty set would leave the call without a name, so a line that fits no candidate changes
      // nothing. The code test further down keeps the same rule.
      if (keep != 0) c.candidates = keep;
    }
  }
  if (NumberAfter(m, lbl::kClosing, &v)) {
    c.finished = true;
    // The number is kept as 32 unsigned bits, so -1 in the log becomes 4294967295.
    c.result = static_cast<uint32_t>(v);
    c.end = l.Time();
  } else if (m == lbl::kGateRefused) {
    c.refused = true;
  } else if (NumberAfter(m, lbl::kCashierLookup, &v) || NumberAfter(m, lbl::kServerLookup, &v) ||
             NumberAfter(m, lbl::kAnyLookup, &v)) {
    // Counted even when the value names no window: lookups above 0 with window still 0 is how
    // Classify knows NoWindow from a call that never looked. A later good lookup sets the window.
    ++c.lookups;
    // The library's own rule: 65535 and 4294967295 name no window either.
    if (qk::IsWindowValue(static_cast<uint32_t>(v))) c.window = static_cast<uint32_t>(v);
  } else if (NumberAfter(m, lbl::kCashierRegistry, &v) || NumberAfter(m, lbl::kServerRegistry, &v)) {
    const bool server = StartsWith(m, lbl::kServerRegistry);
    const uint32_t h = static_cast<uint32_t>(v);
    if (qk::IsWindowValue(h)) {
      // lastHandle belongs to the assembler, not the call, so a change is noticed across calls and
      // threads. Place 0 is the cashier, 1 the server. The first good value is only remembered;
      // after 100, a 200 reports one change and becomes the value to compare with. Values that
      // name no window are neither compared nor stored.
      uint32_t& before = lastHandle[server ? 1 : 0];
      if (before != 0 && before != h) {
        HandleChange hc;
        hc.line = l.number;
        hc.time = l.Time();
        hc.server = server;
        hc.before = before;
        hc.after = h;
        events.OnHandleChange(hc);
      }
      before = h;
    }
  } else if (NumberAfter(m, lbl::kSending, &v)) {
    c.sent = true;
    // The code the library logged is firmer than one inferred from the candidates; with sent set,
    // SetCodeFromCandidates leaves it alone.
    c.code = static_cast<int32_t>(v);
    c.haveCode = true;
    uint32_t keep = 0;
    for (size_t i = 0; i < rows.size(); ++i)
      if ((c.candidates & (1u << i)) && rows[i].code == c.code) keep |= 1u << i;
    if (keep != 0) c.candidates = keep;
  } else if (NumberAfter(m, lbl::kSendResult, &v)) {
    c.haveSendResult = true;
    c.sendResult = static_cast<int32_t>(v);
  } else if (NumberAfter(m, lbl::kLastError, &v)) {
    c.haveLastError = true;
    c.lastError = static_cast<uint32_t>(v);
  } else if (StartsWith(m, lbl::kMemberError)) {
    // Text left here marks a finished call as failed in Classify, unless an earlier test there
    // applies.
    c.memberError = Kept(m.substr(lbl::kMemberError.size()));
  } else if (StartsWith(m, lbl::kCardLine)) {
    AddCard(c, m.substr(lbl::kCardLine.size()));
  } else if (StartsWith(m, lbl::kLabelSCardID)) {
    AddCard(c, m.substr(lbl::kLabelSCardID.size()));
  } else if (StartsWith(m, lbl::kLabelCbIDCard)) {
    AddCard(c, m.substr(lbl::kLabelCbIDCard.size()));
  } else if (StartsWith(m, lbl::kLabelSIDCard)) {
    AddCard(c, m.substr(lbl::kLabelSIDCard.size()));
  } else {
    return IsLibraryLine(m);
  }
  return true;
}

bool IsBanner(std::string_view m, Banner* b) {
  if (!StartsWith(m, lbl::kBannerStart)) return false;
  const std::string_view end = lbl::kBannerEnd;
  if (m.size() < end.size() || m.substr(m.size() - end.size()) != end) return false;
  // Searched from the end, so a path that happens to contain the version label is still split at
  // the last one.
  size_t ver = m.rfind(lbl::kBannerVer);
  const size_t start = lbl::kBannerStart.size();
  // The label must begin after the banner's opening text, or the path's length would wrap below
  // zero. b is written only once all tests have passed.
  if (ver == std::string_view::npos || ver < start) return false;
  b->path = Kept(m.substr(start, ver - start));
  const size_t vs = ver + lbl::kBannerVer.size();
  b->version = Kept(m.substr(vs, m.size() - end.size() - vs));
  return true;
}

}  // namespace

// Reads a date with an optional time, or a time alone; a date alone means midnight. The two
// separators of the date must agree, so "2024-05/01" fails. Whatever doesn't fit comes back as a
// stamp that isn't valid.
Stamp ParseStamp(std::string_view s) {
  Stamp t;
  int y, mo, d;
  if (s.size() >= 10 && Digits(s, 0, 4, &y) && (s[4] == '-' || s[4] == '/') && s[7] == s[4] &&
      Digits(s, 5, 2, &mo) && Digits(s, 8, 2, &d)) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return t;
    int64_t tod = 0;
    if (s.size() > 10) {
      if ((s[10] != ' ' && s[10] != 'T') || !ParseTimeOfDay(s, 11, &tod)) return t;
    }
    t.valid = true;
    t.hasDate = true;
    t.ms = DaysFromCivil(y, mo, d) * 86400000LL + tod;
    return t;
  }
  int64_t tod = 0;
  if (ParseTimeOfDay(s, 0, &tod)) {
    t.valid = true;
    t.ms = tod;
  }
  return t;
}


// Uses the same day count as ParseStamp, so the two kinds of stamp can be compared and subtracted.
// The parts aren't checked here; the caller gives a real date and time.
Stamp MakeStamp(int year, int month, int day, int hour, int minute, int second, int ms) {
  Stamp t;
  t.valid = true;
  t.hasDate = true;
  t.ms = DaysFromCivil(year, month, day) * 86400000LL + ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
  return t;
}

std::string StampText(const Stamp& s, bool seconds, bool millis) {
  if (!s.valid) return "-";
  char buf[48];
  int64_t tod = s.TimeOfDay();
  const int h = static_cast<int>(tod / 3600000), mi = static_cast<int>(tod / 60000 % 60),
            sec = static_cast<int>(tod / 1000 % 60), ms = static_cast<int>(tod % 1000);
  std::string out;
  if (s.hasDate) {
    // Civil date from days since 0000-03-01.
    int64_t z = s.Day();
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Undoes DaysFromCivil; the corrections take out the leap days before dividing by 365. For
    // 2024-02-29, doe is 8765: (8765 - 6) / 365 = 23, doy = 8765 - 8400 = 365, mp = 11, which
    // gives d = 29, m = 2 and y = 23 + 2000 + 1.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2);
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d ", static_cast<long long>(y), m, d);
    out = buf;
  }
  if (seconds && millis)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, sec, ms);
  else if (seconds)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, sec);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d", h, mi);
  return out + buf;
}

// The views in the result point into raw, which must outlive them. A line without a readable
// "[number]" keeps only its number and raw text, and the assembler treats it as outside any call.
LineView ParseLineView(std::string_view raw, size_t number) {
  LineView l;
  l.number = number;
  l.raw = raw;
  // Only the first bracket is tried: if it doesn't hold a thread number, no later one is looked
  // at.
  size_t open = raw.find('[');
  if (open != std::string_view::npos) {
    size_t p = open + 1;
    uint64_t tid = 0;
    // Stops after ten digits, the length of the largest 32-bit number. An eleventh digit then
    // stands where ']' is expected, and the line is refused.
    while (p < raw.size() && raw[p] >= '0' && raw[p] <= '9' && p - open <= 10) {
      tid = tid * 10 + static_cast<uint64_t>(raw[p] - '0');
      ++p;
    }
    if (p > open + 1 && p < raw.size() && raw[p] == ']' && tid <= 0xFFFFFFFFull) {
      l.hasThread = true;
      l.tid = static_cast<uint32_t>(tid);
      l.message = raw.substr(p + 1);
      std::string_view pre = raw.substr(0, open);
      while (!pre.empty() && (pre.back() == ' ' || pre.back() == '\t')) pre.remove_suffix(1);
      while (!pre.empty() && (pre.front() == ' ' || pre.front() == '\t')) pre.remove_prefix(1);
      l.prefix = pre;
    }
  }
  return l;
}

// The owning form of ParseLineView: its strings are copies, so the result may be kept after raw is
// gone.
LogLine ParseLine(std::string_view raw, size_t number) {
  const LineView v = ParseLineView(raw, number);
  LogLine l;
  l.number = number;
  l.raw.assign(raw);
  l.prefix.assign(v.prefix);
  l.time = v.Time();
  l.hasThread = v.hasThread;
  l.tid = v.tid;
  l.message.assign(v.message);
  return l;
}

// A newline at the very end starts no further line, and one '\r' before a newline is dropped:
// "a\r\nb\n" gives "a" and "b", while "\n\n" gives two empty lines. ReadLog cuts its text by the
// same rules.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t e = end;
    if (e > at && text[e - 1] == '\r') --e;
    out.emplace_back(text.substr(at, e - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return out;
}

const char* FailureName(Failure f) {
  switch (f) {
    case Failure::None: return "none";
    case Failure::NoWindow: return "no window";
    case Failure::Refused: return "refused by the gate";
    case Failure::Failed: return "failed";
    case Failure::TimedOut: return "timed out";
    case Failure::Unfinished: return "unfinished";
  }
  return "?";
}

size_t ExportRowCount() { return Receipts().size(); }
const char* ExportRowName(size_t row) { return row < Receipts().size() ? Receipts()[row].name : ""; }
// 0 for a name not in the table, which MayBe takes as no match.
uint32_t ExportBit(std::string_view name) {
  const std::vector<ReceiptRow>& rows = Receipts();
  for (size_t i = 0; i < rows.size(); ++i)
    if (name == rows[i].name) return 1u << i;
  return 0;
}

// Joins the candidates in table order with '|', so a call that could be either of two exports
// shows both names.
std::string Call::ExportName() const {
  std::string s;
  for (size_t i = 0; i < ExportRowCount(); ++i)
    if (candidates & (1u << i)) {
      if (!s.empty()) s += '|';
      s += ExportRowName(i);
    }
  return s;
}

bool Call::MayBe(std::string_view exportName) const {
  const uint32_t bit = ExportBit(exportName);
  return bit != 0 && (candidates & bit) != 0;
}

// -1 means not known: the call is unfinished, a time is unreadable, or only one end has a date.
int64_t Call::DurationMs() const {
  if (!finished || !start.valid || !end.valid || start.hasDate != end.hasDate) return -1;
  int64_t d = end.ms - start.ms;
  // Without dates a negative difference is taken as one midnight passed: from 23:59:59.500 to
  // 00:00:00.200 is -86399300 + 86400000 = 700 ms. With dates it means the clock went back, and
  // the result is -1.
  if (!start.hasDate && d < 0) d += 86400000;  // over midnight
  return d < 0 ? -1 : d;
}

// At least one call must fit, because Line makes room by closing the first open one.
CallAssembler::CallAssembler(LogEvents& events, size_t maxOpen)
    : events_(events), maxOpen_(maxOpen < 1 ? 1 : maxOpen) {}

// Also notes prefixes that hold text but no readable time, keeping the first as a sample. Line
// asks it once for each banner and receipt, so the count is of those lines only.
const Stamp& CallAssembler::TimeOf(const LineView& l) {
  const Stamp& t = l.Time();
  if (!t.valid && !l.prefix.empty() && oddStamps_++ == 0) firstOddStamp_.assign(l.prefix.substr(0, 64));
  return t;
}

// The code and the failure must be settled before OnCall sees the call, and the erase comes last
// because c refers into open_. Erasing keeps the others in order, oldest first.
void CallAssembler::Close(size_t at) {
  Call& c = open_[at].call;
  SetCodeFromCandidates(c);
  Classify(c);
  events_.OnCall(c);
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(at));
}

void CallAssembler::Line(const LineView& l) {
  if (!l.hasThread) {
    events_.OnOutside(l);
    return;
  }
  // A thread has at most one open call, so the first match is the only one; at == open_.size()
  // means it has none.
  size_t at = 0;
  while (at < open_.size() && open_[at].call.tid != l.tid) ++at;
  Banner b;
  if (IsBanner(l.message, &b)) {
    ++recognised_;
    if (at < open_.size()) Close(at);  // a thread writing a banner has left any call it was in
    b.line = l.number;
    b.when.assign(l.prefix);
    b.time = TimeOf(l);
    b.tid = l.tid;
    events_.OnBanner(b);
    // A banner belongs to no call, so it is reported as an outside line as well.
    events_.OnOutside(l);
    return;
  }
  if (const uint32_t names = ReceiptOf(l.message)) {
    ++recognised_;
    if (at < open_.size()) Close(at);  // a new receipt on the same thread: the last call was cut off
    // Bounds memory when many threads never log a closing line. Tested after the thread's own old
    // call was closed, which may already have made room.
    if (open_.size() >= maxOpen_) {
      // The call open longest (the first) is given up on.
      open_.front().call.heldTooLong = true;
      ++heldTooLong_;
      Close(0);
    }
    Open o;
    Call& c = o.call;
    c.firstLine = c.lastLine = l.number;
    c.tid = l.tid;
    c.start = TimeOf(l);
    c.startText.assign(l.prefix);
    c.candidates = names;
    // Room for the longest line kept, once: the call's later lines take
    // its place without growing it.
    c.lastMessage.reserve(Call::kKeptText);
    c.lastMessage.assign(l.message.substr(0, Call::kKeptText));
    // Added at the end, which keeps the oldest call at the front for the limit above.
    open_.push_back(std::move(o));
    return;
  }
  if (at == open_.size()) {
    events_.OnOutside(l);
    return;
  }
  Open& o = open_[at];
  if (Take(o.call, l, o.second, lastHandle_, events_)) ++recognised_;
  // Only the line right after the receipt may narrow the exports by the card line, so the flag is
  // dropped whatever Take found.
  o.second = false;
  if (o.call.finished) Close(at);
}

// Calls left open are reported as unfinished, the oldest first.
void CallAssembler::End() {
  while (!open_.empty()) Close(0);
}

namespace {

// Gathers the events into a LogRead. Calls and banners are copied, since the assembler drops its
// own; outside lines are kept as numbers only, because their views end with the text.
class Collector : public LogEvents {
 public:
  explicit Collector(LogRead& r) : r_(r) {}
  void OnCall(const Call& c) override { r_.calls.push_back(c); }
  void OnOutside(const LineView& l) override { r_.outside.push_back(l.number); }
  void OnBanner(const Banner& b) override { r_.banners.push_back(b); }
  void OnHandleChange(const HandleChange& h) override { r_.handleChanges.push_back(h); }

 private:
  LogRead& r_;
};

}  // namespace

LogRead ReadLog(std::string_view text) {
  LogRead r;
  Collector collect(r);
  CallAssembler a(collect);
  size_t number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t e = end;
    if (e > at && text[e - 1] == '\r') --e;
    // Lines are numbered from 1, blank ones included, so the numbers agree with an editor's.
    a.Line(ParseLineView(text.substr(at, e - at), ++number));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  // Has to come before the sort, as it may still add calls.
  a.End();
  r.recognised = a.Recognised();
  // Calls come out as they close; in the file's order they stand at their receipts.
  std::stable_sort(r.calls.begin(), r.calls.end(),
                   [](const Call& x, const Call& y) { return x.firstLine < y.firstLine; });
  return r;
}

}  // namespace qkdiag
