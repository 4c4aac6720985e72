#include "LogParse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "qkRN/Forwarding.h"
#include "uGlobal/uGlobal.h"

namespace qkdiag {

namespace {

namespace text = qk::text;

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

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
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// "HH:MM[:SS[.mmm]]" from at to the end; milliseconds since midnight.
bool ParseTimeOfDay(std::string_view s, size_t at, int64_t* ms) {
  int h, mi, sec = 0, frac = 0;
  if (!Digits(s, at, 2, &h) || at + 2 >= s.size() || s[at + 2] != ':' || !Digits(s, at + 3, 2, &mi))
    return false;
  size_t p = at + 5;
  if (p < s.size()) {
    if (s[p] != ':' || !Digits(s, p + 1, 2, &sec)) return false;
    p += 3;
    if (p < s.size()) {
      if (s[p] != '.' && s[p] != ',') return false;
      size_t n = s.size() - p - 1;
      if (n < 1 || n > 3 || !Digits(s, p + 1, n, &frac)) return false;
      for (size_t i = n; i < 3; ++i) frac *= 10;
    }
  }
  if (h > 23 || mi > 59 || sec > 60) return false;
  *ms = ((h * 60 + mi) * 60 + sec) * 1000LL + frac;
  return true;
}

struct ReceiptRow {
  const char* receipt;
  bool prefix;  // the receipt ends with a flag text
  const char* name;
  int32_t code;
  bool cardLine;  // writes "scard:" next
};

std::vector<ReceiptRow> BuildReceipts() {
  std::vector<ReceiptRow> rows = {
      {text::kRegisterReceipt, false, "RegisterToQK", qk::kCodeRegister, false},
      {text::kActivationReceipt, false, "GetActivation", qk::kCodeGetActivation, false},
      {text::kSomeStrReceipt, false, "qkhcbGetSomeStr", qk::kCodeGetSomeStr, false},
      {text::kDatAttrReceipt, false, "GetDATAttr", qk::kCodeGetDATAttr, false},
      {text::kMemberReceipt, false, "GetMember", qk::kMsgGetMember, false},
  };
  for (const qk::ForwardRow& r : qk::kForwardTable)
    rows.push_back({r.receipt,
                    r.lines == qk::RecordLines::ScanServer || r.lines == qk::RecordLines::PoliceCenter,
                    r.name, r.code, r.lines == qk::RecordLines::CardNumber});
  return rows;
}

const std::vector<ReceiptRow>& Receipts() {
  static const std::vector<ReceiptRow> rows = BuildReceipts();
  return rows;
}

const ReceiptRow* RowOf(const std::string& name) {
  for (const ReceiptRow& r : Receipts())
    if (name == r.name) return &r;
  return nullptr;
}

// The exports whose receipt the message is.
std::vector<std::string> ReceiptOf(const std::string& message) {
  std::vector<std::string> names;
  for (const ReceiptRow& r : Receipts()) {
    if (r.prefix) {
      if (StartsWith(message, r.receipt)) {
        std::string_view flag = std::string_view(message).substr(std::strlen(r.receipt));
        if (flag == text::kIsOpenTrue || flag == text::kIsOpenFalse || flag.empty())
          names.push_back(r.name);
      }
    } else if (message == r.receipt) {
      names.push_back(r.name);
    }
  }
  return names;
}

// The number after a label, when the message is the label and a number.
bool NumberAfter(const std::string& message, const char* label, int64_t* out) {
  if (!StartsWith(message, label)) return false;
  std::string_view rest = std::string_view(message).substr(std::strlen(label));
  if (rest.empty() || rest.size() > 11) return false;
  bool neg = rest[0] == '-';
  if (neg) rest.remove_prefix(1);
  if (rest.empty()) return false;
  int64_t v = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  *out = neg ? -v : v;
  return true;
}

void SetCodeFromCandidates(Call& c) {
  if (c.sent || c.candidates.empty()) return;
  const ReceiptRow* first = RowOf(c.candidates[0]);
  bool same = first != nullptr;
  for (const std::string& n : c.candidates) {
    const ReceiptRow* r = RowOf(n);
    same = same && r != nullptr && r->code == first->code;
  }
  c.haveCode = same;
  if (same) c.code = first->code;
}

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

// One line of a call's thread, after its receipt.
void Take(Call& c, const LogLine& l, bool secondLine) {
  const std::string& m = l.message;
  c.lastLine = l.number;
  c.lastMessage = m;
  int64_t v = 0;
  if (secondLine && c.candidates.size() > 1) {
    // The card number line tells the exports that log it from those that do not.
    bool card = StartsWith(m, text::kCardLine);
    if (card || !StartsWith(m, text::kClosing)) {
      std::vector<std::string> keep;
      for (const std::string& n : c.candidates) {
        const ReceiptRow* r = RowOf(n);
        if (r != nullptr && r->cardLine == card) keep.push_back(n);
      }
      if (!keep.empty()) c.candidates = keep;
    }
  }
  if (NumberAfter(m, text::kClosing, &v)) {
    c.finished = true;
    c.result = static_cast<uint32_t>(v);
    c.end = l.time;
  } else if (m == text::kGateRefused) {
    c.refused = true;
  } else if (NumberAfter(m, text::kCashierLookup, &v) || NumberAfter(m, text::kServerLookup, &v) ||
             NumberAfter(m, text::kAnyLookup, &v)) {
    ++c.lookups;
    // The library's own rule: 65535 and 4294967295 name no window either.
    if (qk::IsWindowValue(static_cast<uint32_t>(v))) c.window = static_cast<uint32_t>(v);
  } else if (NumberAfter(m, text::kSending, &v)) {
    c.sent = true;
    c.code = static_cast<int32_t>(v);
    c.haveCode = true;
    std::vector<std::string> keep;
    for (const std::string& n : c.candidates) {
      const ReceiptRow* r = RowOf(n);
      if (r != nullptr && r->code == c.code) keep.push_back(n);
    }
    if (!keep.empty()) c.candidates = keep;
  } else if (NumberAfter(m, text::kSendResult, &v)) {
    c.haveSendResult = true;
    c.sendResult = static_cast<int32_t>(v);
  } else if (NumberAfter(m, text::kLastError, &v)) {
    c.haveLastError = true;
    c.lastError = static_cast<uint32_t>(v);
  } else if (StartsWith(m, text::kMemberError)) {
    c.memberError = m.substr(std::strlen(text::kMemberError));
  }
}

bool IsBanner(const std::string& m, Banner* b) {
  if (!StartsWith(m, text::kBannerStart)) return false;
  const std::string end = text::kBannerEnd;
  if (m.size() < end.size() || m.compare(m.size() - end.size(), end.size(), end) != 0) return false;
  size_t ver = m.rfind(text::kBannerVer);
  const size_t start = std::strlen(text::kBannerStart);
  if (ver == std::string::npos || ver < start) return false;
  b->path = m.substr(start, ver - start);
  const size_t vs = ver + std::strlen(text::kBannerVer);
  b->version = m.substr(vs, m.size() - end.size() - vs);
  return true;
}

std::string Ms(int64_t ms) { return std::to_string(ms) + " ms"; }

}  // namespace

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

LogLine ParseLine(std::string_view raw, size_t number) {
  LogLine l;
  l.number = number;
  l.raw.assign(raw.data(), raw.size());
  size_t open = raw.find('[');
  if (open != std::string_view::npos) {
    size_t p = open + 1;
    uint64_t tid = 0;
    while (p < raw.size() && raw[p] >= '0' && raw[p] <= '9' && p - open <= 10) {
      tid = tid * 10 + static_cast<uint64_t>(raw[p] - '0');
      ++p;
    }
    if (p > open + 1 && p < raw.size() && raw[p] == ']' && tid <= 0xFFFFFFFFull) {
      l.hasThread = true;
      l.tid = static_cast<uint32_t>(tid);
      l.message.assign(raw.substr(p + 1));
      std::string_view pre = raw.substr(0, open);
      while (!pre.empty() && (pre.back() == ' ' || pre.back() == '\t')) pre.remove_suffix(1);
      while (!pre.empty() && (pre.front() == ' ' || pre.front() == '\t')) pre.remove_prefix(1);
      l.prefix.assign(pre);
      l.time = ParseStamp(pre);
    }
  }
  return l;
}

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

std::string Call::ExportName() const {
  std::string s;
  for (const std::string& n : candidates) s += (s.empty() ? "" : "|") + n;
  return s;
}

int64_t Call::DurationMs() const {
  if (!finished || !start.valid || !end.valid || start.hasDate != end.hasDate) return -1;
  int64_t d = end.ms - start.ms;
  if (!start.hasDate && d < 0) d += 86400000;  // over midnight
  return d < 0 ? -1 : d;
}

LogRead ReadLog(std::string_view text) {
  LogRead r;
  std::vector<std::string> raw = SplitLines(text);
  r.lines.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) r.lines.push_back(ParseLine(raw[i], i + 1));
  std::map<uint32_t, size_t> open;  // thread -> its call in r.calls
  std::map<uint32_t, bool> second;  // the next line is the call's second
  auto close = [&](uint32_t tid) {
    auto it = open.find(tid);
    if (it == open.end()) return;
    Call& c = r.calls[it->second];
    SetCodeFromCandidates(c);
    Classify(c);
    open.erase(it);
  };
  for (size_t i = 0; i < r.lines.size(); ++i) {
    const LogLine& l = r.lines[i];
    if (!l.hasThread) {
      r.order.push_back({false, i});
      continue;
    }
    Banner b;
    if (IsBanner(l.message, &b)) {
      close(l.tid);  // a thread writing a banner has left any call it was in
      b.line = l.number;
      b.when = l.prefix;
      b.tid = l.tid;
      r.banners.push_back(b);
      r.order.push_back({false, i});
      continue;
    }
    std::vector<std::string> names = ReceiptOf(l.message);
    if (!names.empty()) {
      close(l.tid);  // a new receipt on the same thread: the last call was cut off
      Call c;
      c.firstLine = c.lastLine = l.number;
      c.tid = l.tid;
      c.start = l.time;
      c.startText = l.prefix;
      c.candidates = names;
      c.lastMessage = l.message;
      r.calls.push_back(c);
      open[l.tid] = r.calls.size() - 1;
      second[l.tid] = true;
      r.order.push_back({true, r.calls.size() - 1});
      continue;
    }
    auto it = open.find(l.tid);
    if (it == open.end()) {
      r.order.push_back({false, i});
      continue;
    }
    Call& c = r.calls[it->second];
    Take(c, l, second[l.tid]);
    second[l.tid] = false;
    if (c.finished) close(l.tid);
  }
  while (!open.empty()) close(open.begin()->first);
  return r;
}

bool Shown(const Call& c, const LogFilter& f) {
  if (f.failuresOnly && !c.IsFailure()) return false;
  if (!f.exportName.empty() &&
      std::find(c.candidates.begin(), c.candidates.end(), f.exportName) == c.candidates.end())
    return false;
  if (f.haveSince) {
    if (!c.start.valid) return false;
    if (f.since.hasDate) {
      if (!c.start.hasDate || c.start.ms < f.since.ms) return false;
    } else if (c.start.TimeOfDay() < f.since.TimeOfDay()) {
      return false;
    }
  }
  return true;
}

std::string LastErrorName(uint32_t code, const Wording& w) {
  switch (code) {
    case 0: return "OK";
    case 1460: return "timed out";
    case 1400: return "invalid window handle";
    case 5: return "access denied";
    default: break;
  }
  std::string s = w.systemText ? w.systemText(code) : std::string();
  return s.empty() ? "error " + std::to_string(code) : s;
}

std::string FormatCall(const Call& c, const Wording& w) {
  std::string s = c.startText.empty() ? "-" : c.startText;
  s += " [" + std::to_string(c.tid) + "] " + c.ExportName() + ":";
  std::vector<std::string> parts;
  if (c.refused)
    parts.push_back("not registered, refused by the gate");
  else if (c.lookups > 0)
    parts.push_back(c.window != 0 ? "window " + std::to_string(c.window) : "no window");
  if (c.haveCode) parts.push_back("code " + std::to_string(c.code));
  if (c.haveSendResult) {
    std::string send = "send " + std::to_string(c.sendResult);
    // After a send that worked the last error means nothing: whatever an
    // earlier call left.
    if (c.haveLastError && (c.sendResult == 0 || c.lastError == 0))
      send += " (GetLastError " + std::to_string(c.lastError) + " " + LastErrorName(c.lastError, w) + ")";
    else if (c.haveLastError)
      send += " (GetLastError " + std::to_string(c.lastError) + " from an earlier call)";
    parts.push_back(send);
  }
  if (!c.memberError.empty()) parts.push_back("member file error: " + w.fromLog(c.memberError));
  if (c.finished) {
    parts.push_back("result " + std::to_string(c.result));
    int64_t d = c.DurationMs();
    if (d >= 0) parts.push_back(Ms(d));
  } else {
    parts.push_back("unfinished: the log of this call ends with \"" + w.fromLog(c.lastMessage) + "\"");
  }
  for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? " " : ", ") + parts[i];
  if (c.IsFailure() && c.failure != Failure::Unfinished) s += "  <- " + std::string(FailureName(c.failure));
  return s;
}

Summary Summarise(const std::vector<const Call*>& calls) {
  Summary s;
  s.calls = calls.size();
  std::vector<int64_t> durations;
  for (const Call* c : calls) {
    const std::string name = c->ExportName();
    auto it = std::find_if(s.perExport.begin(), s.perExport.end(),
                           [&](const std::pair<std::string, size_t>& p) { return p.first == name; });
    if (it == s.perExport.end())
      s.perExport.emplace_back(name, 1);
    else
      ++it->second;
    ++s.failures[static_cast<int>(c->failure)];
    int64_t d = c->DurationMs();
    if (d >= 0) {
      durations.push_back(d);
      if (s.slowest == nullptr || d > s.slowestMs) {
        s.slowestMs = d;
        s.slowest = c;
      }
    }
  }
  if (!durations.empty()) {
    std::sort(durations.begin(), durations.end());
    s.haveDurations = true;
    size_t n = durations.size();
    s.medianMs = n % 2 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
  }
  return s;
}

std::string FormatLog(const LogRead& log, const LogFilter& filter, const Wording& w) {
  std::string out;
  const bool filtered = filter.failuresOnly || !filter.exportName.empty() || filter.haveSince;
  std::vector<const Call*> shown;
  for (const Entry& e : log.order) {
    if (e.isCall) {
      const Call& c = log.calls[e.index];
      if (!Shown(c, filter)) continue;
      shown.push_back(&c);
      out += FormatCall(c, w) + "\n";
    } else if (!filtered) {
      // Lines outside a call, as they are.
      out += w.fromLog(log.lines[e.index].raw) + "\n";
    }
  }
  Summary s = Summarise(shown);
  out += "\nsummary: " + std::to_string(s.calls) + (s.calls == 1 ? " call" : " calls");
  if (filtered) out += " shown of " + std::to_string(log.calls.size());
  out += "\n  calls per export:\n";
  for (const auto& p : s.perExport) out += "    " + p.first + ": " + std::to_string(p.second) + "\n";
  out += "  failures:";
  bool any = false;
  for (int k = 1; k < kFailureKinds; ++k) {
    out += std::string(any ? "," : "") + " " + FailureName(static_cast<Failure>(k)) + " " +
           std::to_string(s.failures[k]);
    any = true;
  }
  out += "\n";
  if (s.haveDurations) {
    out += "  duration: median " + Ms(s.medianMs) + ", slowest " + Ms(s.slowestMs) + " (" +
           s.slowest->ExportName() + " at " + s.slowest->startText + " [" +
           std::to_string(s.slowest->tid) + "])\n";
  } else {
    out += "  duration: no finished call with time stamps\n";
  }
  out += "  library loads: " + std::to_string(log.banners.size()) + "\n";
  for (const Banner& b : log.banners)
    out += "    " + (b.when.empty() ? std::string("-") : b.when) + " [" + std::to_string(b.tid) +
           "] " + w.fromLog(b.path) + " version " + (b.version.empty() ? "unknown" : b.version) +
           "\n";
  return out;
}

}  // namespace qkdiag
