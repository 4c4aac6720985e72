/*
 * Turns the calls, loads and handle changes handed over one at a time into printed lines, a
 * summary and a table by hour. The filter decides first; what passes is printed if asked for and
 * added to counters, histograms and time bins, so memory grows with the bins and kinds met, not
 * with the number of calls. Medians come from duration buckets that also hold sums. SummaryText
 * and ByHourText read what the event methods gathered, so they belong after the last event. Log
 * text keeps the log's own bytes until it is shown.
 */
#include "LogReport.h"

#include <algorithm>
#include <cstdio>

#include "LogStream.h"
#include "Output.h"

namespace qkdiag {

namespace {

std::string N(uint64_t v) { return std::to_string(v); }

// Dates count when both stamps have one. If either lacks it, the times of day are compared: a
// bound of 09:00 lets through 09:00 and later on each day. The bound itself is included.
bool StampAtOrAfter(const Stamp& t, const Stamp& bound) {
  if (bound.hasDate && t.hasDate) return t.ms >= bound.ms;
  return t.TimeOfDay() >= bound.TimeOfDay();
}

bool StampAtOrBefore(const Stamp& t, const Stamp& bound) {
  if (bound.hasDate && t.hasDate) return t.ms <= bound.ms;
  return t.TimeOfDay() <= bound.TimeOfDay();
}

std::string MsText(int64_t ms, Lang lang) { return Tx(lang, T::kLogMs, {std::to_string(ms)}); }

}  // namespace

bool InTime(const Stamp& t, const LogFilter& f) {
  if (!f.haveSince && !f.haveUntil) return true;
  // Without bounds even an unreadable stamp passes; with one, an entry whose time is unknown is
  // left out.
  if (!t.valid) return false;
  if (f.haveSince && !StampAtOrAfter(t, f.since)) return false;
  if (f.haveUntil && !StampAtOrBefore(t, f.until)) return false;
  return true;
}

// A call must pass each condition that is set. The export test accepts a call that may be that
// export, as the log does not always tell which one it was. The card must equal a kept number in
// full, and the time looked at is the start, not the end.
bool Shown(const Call& c, const LogFilter& f) {
  if (f.failuresOnly && !c.IsFailure()) return false;
  if (!f.exportName.empty() && !c.MayBe(f.exportName)) return false;
  if (!f.card.empty() && std::find(c.cards.begin(), c.cards.end(), f.card) == c.cards.end()) return false;
  return InTime(c.start, f);
}

const char* FailureText(Failure f, Lang lang) {
  switch (f) {
    case Failure::NoWindow: return Text(T::kLogFailNoWindow, lang);
    case Failure::Refused: return Text(T::kLogFailRefused, lang);
    case Failure::Failed: return Text(T::kLogFailFailed, lang);
    case Failure::TimedOut: return Text(T::kLogFailTimedOut, lang);
    case Failure::Unfinished: return Text(T::kLogFailUnfinished, lang);
    // None yields the empty text. With no default label, a compiler can warn here when a new kind
    // is added to Failure.
    case Failure::None: break;
  }
  return "";
}

std::string LastErrorName(uint32_t code, const Wording& w) {
  switch (code) {
    case 0: return Text(T::kLogErrOk, w.lang);
    case 1460: return Text(T::kLogErrTimedOut, w.lang);
    case 1400: return Text(T::kLogErrInvalidWindow, w.lang);
    case 5: return Text(T::kLogErrAccessDenied, w.lang);
    default: break;
  }
  // Other codes get the system's own text. If there is no such function or it returns nothing, the
  // number itself is shown.
  std::string s = w.systemText ? w.systemText(code) : std::string();
  return s.empty() ? Tx(w.lang, T::kLogErrNumber, {N(code)}) : s;
}

void AppendLogText(std::string& out, std::string_view gbk, const Wording& w, size_t maxBytes) {
  // The text is appended first and then only this new tail is converted: what out held before is
  // already in the output's encoding and would be garbled by a second conversion.
  const size_t from = out.size();
  AppendEscapedGbk(out, gbk, maxBytes);
  // ASCII is the same in both: most stamps and numbers need no conversion.
  if (qkout::IsAscii(std::string_view(out).substr(from)) || !w.fromLog) return;
  const std::string shown = w.fromLog(out.substr(from));
  out.replace(from, std::string::npos, shown);
}

std::string ShowLogText(std::string_view gbk, const Wording& w, size_t maxBytes) {
  std::string out;
  AppendLogText(out, gbk, w, maxBytes);
  return out;
}

// The line is built as stamp [thread] names: parts, then "<-" and the reason if the call failed. A
// stamp that was not there shows as "-".
std::string FormatCall(const Call& c, const Wording& w) {
  const Lang L = w.lang;
  std::string s;
  s.reserve(160);
  if (c.startText.empty())
    s += '-';
  else
    AppendLogText(s, c.startText, w, 64);
  s += " [";
  s += N(c.tid);
  s += "] ";
  // Bit i of candidates stands for row i of the export table. Bits 0 and 2, say, give the names of
  // rows 0 and 2 joined by "|".
  for (size_t i = 0, n = 0; i < ExportRowCount(); ++i)
    if (c.candidates & (1u << i)) {
      if (n++) s += '|';
      s += ExportRowName(i);
    }
  s += ':';
  bool first = true;
  // Writes the separator and hands back the line to append to: a blank before the first part, a
  // comma before later ones. Call it just when a part does follow, or a comma is left hanging.
  auto part = [&]() -> std::string& {
    s += first ? " " : ", ";
    first = false;
    return s;
  };
  // A refusal goes before the window, and a call without lookup lines says nothing of a window:
  // "no window" is for a lookup that chose none.
  if (c.refused)
    AppendTx(part(), L, T::kLogRefusedPart);
  else if (c.lookups > 0 && c.window != 0)
    AppendTx(part(), L, T::kLogWindow, {N(c.window)});
  else if (c.lookups > 0)
    AppendTx(part(), L, T::kLogNoWindow);
  if (c.haveCode) AppendTx(part(), L, T::kLogCode, {std::to_string(c.code)});
  if (c.haveSendResult) {
    AppendTx(part(), L, T::kLogSend, {std::to_string(c.sendResult)});
    // After a send that worked a last error other than 0 is whatever an
    // earlier call left: it says nothing of this call, so it is not shown.
    if (c.haveLastError && (c.sendResult == 0 || c.lastError == 0)) {
      s += ' ';
      AppendTx(s, L, T::kLogLastErrorPart, {N(c.lastError), LastErrorName(c.lastError, w)});
    }
  }
  if (!c.memberError.empty()) AppendTx(part(), L, T::kLogMemberError, {ShowLogText(c.memberError, w)});
  if (c.finished) {
    AppendTx(part(), L, T::kLogResult, {N(c.result)});
    const int64_t d = c.DurationMs();
    // DurationMs gives -1 when the stamps do not tell, and then the part is left out.
    if (d >= 0) AppendTx(part(), L, T::kLogMs, {std::to_string(d)});
  } else if (c.heldTooLong) {
    // The 1024 is the default maxOpen of CallAssembler, written out here; the two have to be
    // changed together.
    AppendTx(part(), L, T::kLogUnfinishedGivenUp, {ShowLogText(c.lastMessage, w), "1024"});
  } else {
    AppendTx(part(), L, T::kLogUnfinishedEndsWith, {ShowLogText(c.lastMessage, w)});
  }
  if (c.IsFailure()) {
    s += "  <- ";
    s += FailureText(c.failure, L);
  }
  return s;
}

// ---- durations

int DurationBuckets::Of(int64_t ms) {
  if (ms < 0) ms = 0;
  if (ms < 1000) return static_cast<int>(ms);
  if (ms < 21000) return 1000 + static_cast<int>((ms - 1000) / 20);
  if (ms < 121000) return 2000 + static_cast<int>((ms - 21000) / 1000);
  return kCount - 1;
}

// The inverse of Of, giving a bucket's smallest time: 1026 gives 1000 + 26 * 20 = 1520. The limits
// in both must agree.
int64_t DurationBuckets::Lower(int b) {
  if (b < 1000) return b;
  if (b < 2000) return 1000 + (b - 1000) * 20LL;
  if (b < 2100) return 21000 + (b - 2000) * 1000LL;
  return 121000;
}

void Histogram::Add(int64_t ms) {
  const auto b = static_cast<size_t>(DurationBuckets::Of(ms));
  ++counts_[b];
  // The sum lets ValueAt give the mean of the times in a bucket instead of its lower edge, which
  // matters most for the open-ended last one.
  sums_[b] += static_cast<uint64_t>(ms < 0 ? 0 : ms);
  ++total_;
}

// The rank counts from 0 in ascending order. The bucket where seen first passes the rank cannot be
// empty, so the division is by at least 1; adding half the count rounds the mean. A rank beyond
// the total gives 0.
int64_t Histogram::ValueAt(uint64_t rank) const {
  uint64_t seen = 0;
  for (size_t b = 0; b < counts_.size(); ++b) {
    seen += counts_[b];
    if (seen > rank) return static_cast<int64_t>((sums_[b] + counts_[b] / 2) / counts_[b]);
  }
  return 0;
}

int64_t Histogram::Median() const {
  if (total_ == 0) return 0;
  if (total_ % 2) return ValueAt(total_ / 2);
  // An even count takes the mean of the two middle values: with 4 times, ranks 1 and 2. Half a
  // millisecond is dropped.
  return (ValueAt(total_ / 2 - 1) + ValueAt(total_ / 2)) / 2;
}

// The slots stay sorted by bucket with one slot for each. The binary search here and the running
// count in Median both rely on that order.
void SparseHistogram::Add(int bucket, uint32_t n, uint64_t sum) {
  const auto b = static_cast<uint16_t>(bucket);
  auto it = std::lower_bound(counts_.begin(), counts_.end(), b,
                             [](const Slot& c, uint16_t v) { return c.bucket < v; });
  if (it != counts_.end() && it->bucket == b) {
    it->n += n;
    it->sum += sum;
  } else {
    counts_.insert(it, Slot{b, n, sum});
  }
  total_ += n;
}

void SparseHistogram::Merge(const SparseHistogram& o) {
  for (const Slot& c : o.counts_) Add(c.bucket, c.n, c.sum);
}

int64_t SparseHistogram::Median() const {
  if (total_ == 0) return 0;
  // The same search by rank as Histogram::ValueAt, over just the slots in use.
  auto at = [&](uint64_t rank) {
    uint64_t seen = 0;
    for (const Slot& c : counts_) {
      seen += c.n;
      if (seen > rank) return static_cast<int64_t>((c.sum + c.n / 2) / c.n);
    }
    return int64_t{0};
  };
  if (total_ % 2) return at(total_ / 2);
  return (at(total_ / 2 - 1) + at(total_ / 2)) / 2;
}

uint32_t Bin::Failed() const {
  uint32_t n = 0;
  // Starts at 1 because kind 0 is Failure::None, the calls that went well.
  for (int k = 1; k < kFailureKinds; ++k) n += failures[k];
  return n;
}

void Bin::Merge(const Bin& o) {
  calls += o.calls;
  for (int k = 0; k < kFailureKinds; ++k) failures[k] += o.failures[k];
  durations.Merge(o.durations);
  // The slowest time is the larger of the two; the other members add up.
  slowest = std::max(slowest, o.slowest);
  loads += o.loads;
  handleChanges += o.handleChanges;
}

Bin* TimeBins::At(const Stamp& t) {
  if (!t.valid) return nullptr;
  const int64_t ms = t.hasDate ? t.ms : t.TimeOfDay();
  // The key is the start of the bin. Division rounds towards zero, so a negative time not on a
  // boundary is moved one width down: with a width of 3600000, -1 gives 0 and then -3600000.
  int64_t key = ms / width_ * width_;
  if (ms < 0 && ms % width_ != 0) key -= width_;
  if (t.hasDate) dated_ = true;
  // Neighbouring entries mostly share a bin, so the last one is kept to save the search. This
  // needs a container whose elements stay where they are when others are inserted.
  if (last_ != nullptr && key == lastKey_) return last_;
  auto it = bins_.find(key);
  if (it == bins_.end()) {
    // Once full, no new bin is made, but those already there still count. Callers must expect
    // null.
    if (bins_.size() >= maxBins_) {
      overflowed_ = true;
      return nullptr;
    }
    it = bins_.emplace(key, Bin()).first;
  }
  lastKey_ = key;
  last_ = &it->second;
  return last_;
}

// ---- the report

LogReport::LogReport(const ReportOptions& o, const Wording& w, std::function<void(const std::string&)> out)
    : o_(o), w_(w), out_(std::move(out)) {}

void LogReport::OnCall(const Call& c) {
  // Counted before the filter, so the summary can tell how many of all calls were shown.
  ++total;
  if (!Shown(c, o_.filter)) return;
  ++shown;
  if (o_.printCalls) {
    std::string line = FormatCall(c, w_);
    line += '\n';
    out_(line);
  }
  // By the candidates' bits: the name is made once per kind of call.
  const auto bits = std::find(perExportBits_.begin(), perExportBits_.end(), c.candidates);
  if (bits == perExportBits_.end()) {
    // perExportBits_ and perExport run in parallel: the same index is the same kind of call, so
    // both must grow together.
    perExportBits_.push_back(c.candidates);
    perExport.emplace_back(c.ExportName(), 1);
  } else {
    ++perExport[static_cast<size_t>(bits - perExportBits_.begin())].second;
  }
  const int kind = static_cast<int>(c.failure);
  ++failures[kind];
  const int64_t d = c.DurationMs();
  if (d >= 0) {
    durations.Add(d);
    if (d > slowestMs) {
      // A later call of equal duration does not replace the one kept. The call is copied whole, as
      // the summary names its export, time and thread.
      slowestMs = d;
      slowest = c;
    }
  }
  if (c.start.valid) {
    // Calls arrive as they close, not as they start, so the earliest and latest starts have to be
    // compared for.
    if (!firstTime.valid || c.start.ms < firstTime.ms) firstTime = c.start;
    if (!lastTime.valid || c.start.ms > lastTime.ms) lastTime = c.start;
  }
  // A call with a time goes into its hour and its minute, one without into noTime. Where the bins
  // are full the slot is null, and the call counts in the totals alone.
  Bin* bins[3] = {hours.At(c.start), minutes.At(c.start), c.start.valid ? nullptr : &noTime};
  for (Bin* b : bins) {
    if (b == nullptr) continue;
    ++b->calls;
    ++b->failures[kind];
    if (d >= 0) {
      b->durations.Add(d);
      b->slowest = std::max(b->slowest, d);
    }
  }
  if (c.IsFailure()) {
    ++failingCount;
    // The kept lines are bounded; failingCount goes on counting past the limit.
    if (failing.size() < o_.maxFailingKept) failing.push_back(FormatCall(c, w_));
  }
}

void LogReport::OnOutside(const LineView& l) {
  // A filter selects calls, so lines outside them are left out as soon as one is set.
  if (!o_.printCalls || o_.filter.Any()) return;
  // Lines outside a call, as they are.
  std::string line;
  AppendLogText(line, l.raw, w_);
  line += '\n';
  out_(line);
}

void LogReport::OnBanner(const Banner& b) {
  // Just the time part of the filter applies to loads: a banner has no export, card or failure to
  // match.
  if (!InTime(b.time, o_.filter)) return;
  if (loads++ == 0) firstLoad = b;
  lastLoad = b;
  const std::string v = b.version.empty() ? std::string() : b.version;
  // An empty version is kept as an entry of its own and shown as unknown.
  if (std::find(versions.begin(), versions.end(), v) == versions.end() && versions.size() < kMaxVersions)
    versions.push_back(v);
  if (o_.loads && loadList.size() < o_.maxLoadsListed) loadList.push_back(b);
  if (Bin* h = hours.At(b.time)) ++h->loads;
  if (Bin* m = minutes.At(b.time)) ++m->loads;
}

void LogReport::OnHandleChange(const HandleChange& hc) {
  if (!InTime(hc.time, o_.filter)) return;
  ++handleChanges;
  if (Bin* h = hours.At(hc.time)) ++h->handleChanges;
  if (Bin* m = minutes.At(hc.time)) ++m->handleChanges;
}

std::string LogReport::SummaryText() const {
  const Lang L = w_.lang;
  auto loadText = [&](const Banner& b) {
    return (b.when.empty() ? std::string("-") : ShowLogText(b.when, w_, 64)) + " [" + N(b.tid) + "] " +
           ShowLogText(b.path, w_) + " " + (b.version.empty() ? Text(T::kLogVersionUnknown, L) : b.version);
  };
  std::string out = "\n";
  out += o_.filter.Any() ? Tx(L, T::kLogSummaryCallsShown, {N(shown), N(total)}) : Tx(L, T::kLogSummaryCalls, {N(shown)});
  out += "\n" + std::string(Text(T::kLogPerExport, L)) + "\n";
  for (const auto& p : perExport) out += "    " + p.first + ": " + N(p.second) + "\n";
  out += Text(T::kLogFailures, L);
  for (int k = 1; k < kFailureKinds; ++k)
    out += std::string(k > 1 ? "," : "") + " " +
           Tx(L, T::kLogFailureCount, {FailureText(static_cast<Failure>(k), L), N(failures[k])});
  out += "\n";
  // slowest holds a call only once a duration was added, so it is read under this condition.
  if (durations.Count() > 0) {
    out += Tx(L, T::kLogDurationLine,
              {MsText(durations.Median(), L), MsText(slowestMs, L), slowest.ExportName(),
               ShowLogText(slowest.startText, w_, 64), N(slowest.tid)});
  } else {
    out += Text(T::kLogNoDurations, L);
  }
  out += "\n";
  if (loads == 0) {
    out += std::string(Text(T::kLogLoadsNone, L)) + "\n";
  } else {
    std::string v;
    for (const std::string& s : versions) v += (v.empty() ? "" : ", ") + (s.empty() ? Text(T::kLogVersionUnknown, L) : s);
    if (loads > 0 && versions.size() == kMaxVersions) v += ", ...";
    out += Tx(L, T::kLogLoads,
              {N(loads), v, firstLoad.when.empty() ? "-" : ShowLogText(firstLoad.when, w_, 64),
               lastLoad.when.empty() ? "-" : ShowLogText(lastLoad.when, w_, 64)}) +
           "\n";
    if (o_.loads) {
      for (const Banner& b : loadList) out += "    " + loadText(b) + "\n";
      // The list is bounded, so the rest is given as a number: 120 loads with 100 listed leave 20.
      if (loads > loadList.size()) out += Tx(L, T::kLogLoadsMore, {N(loads - loadList.size())}) + "\n";
    } else if (loads > 1) {
      out += std::string(Text(T::kLogLoadsListHint, L)) + "\n";
    }
  }
  return out;
}

namespace {

// Text columns that line up for any language: width counted in columns, a
// Chinese character taking two.
size_t Columns(const std::string& utf8) {
  size_t cols = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length in UTF-8. Characters of three or four bytes take two columns,
    // shorter ones one.
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cols += len >= 3 ? 2 : 1;
    i += len;
  }
  return cols;
}

std::string Pad(const std::string& s, size_t width, bool right) {
  const size_t c = Columns(s);
  // Text wider than the column is left whole and pushes the row out; without the test the unsigned
  // difference would wrap.
  const std::string fill(c < width ? width - c : 0, ' ');
  return right ? fill + s : s + fill;
}

}  // namespace

std::string LogReport::ByHourText() const {
  const Lang L = w_.lang;
  if (hours.Bins().empty() && noTime.calls == 0) return std::string(Text(T::kLogHourNone, L)) + "\n";
  const T heads[] = {T::kLogHourCalls,    T::kLogHourNoWindow,   T::kLogHourRefused, T::kLogHourFailed,
                     T::kLogHourTimedOut, T::kLogHourUnfinished, T::kLogHourMedian,  T::kLogHourSlowest};
  // The widths of "YYYY-MM-DD HH:MM" and "HH:MM", the two forms the row labels take.
  const size_t firstWidth = hours.Dated() ? 16 : 5;
  std::vector<size_t> widths;
  std::string out = Pad(Text(T::kLogHourHead, L), firstWidth, false);
  for (T h : heads) {
    const size_t w = std::max<size_t>(Columns(Text(h, L)), 7);
    widths.push_back(w);
    out += "  " + Pad(Text(h, L), w, true);
  }
  out += "\n";
  // Starting at 1 keeps perMark from being 0, by which the bars are divided.
  uint32_t most = 1;
  for (const auto& kv : hours.Bins()) most = std::max(most, kv.second.calls);
  most = std::max(most, noTime.calls);
  const uint32_t barWidth = 30;
  // Rounded up so that the longest bar fits in 30 marks: 95 calls give 124 / 30 = 4 calls a mark
  // and a bar of 24.
  const uint32_t perMark = (most + barWidth - 1) / barWidth;
  auto row = [&](const std::string& label, const Bin& b) {
    // A bin may hold just loads or handle changes; it gets no row.
    if (b.calls == 0) return;
    std::string r = Pad(label, firstWidth, false);
    // The kinds in the order of Failure, which is also the order of the headings; widths are taken
    // by that same position.
    const int kinds[] = {1, 2, 3, 4, 5};
    size_t col = 0;
    r += "  " + Pad(N(b.calls), widths[col++], true);
    for (int k : kinds) r += "  " + Pad(N(b.failures[k]), widths[col++], true);
    const bool haveD = b.durations.Count() > 0;
    r += "  " + Pad(haveD ? MsText(b.durations.Median(), L) : "-", widths[col++], true);
    r += "  " + Pad(haveD ? MsText(b.slowest, L) : "-", widths[col++], true);
    // The bar: one mark per perMark calls, failures drawn as x, at least one
    // x when any call of the hour failed.
    const uint32_t marks = (b.calls + perMark - 1) / perMark;
    // With 4 calls a mark, 9 calls and 1 failure give 3 marks, 1 of them bad: "##x". The limit
    // below keeps marks - bad from wrapping.
    uint32_t bad = (b.Failed() + perMark - 1) / perMark;
    if (bad > marks) bad = marks;
    r += "  " + std::string(marks - bad, '#') + std::string(bad, 'x');
    out += r + "\n";
  };
  for (const auto& kv : hours.Bins()) {
    // The bin's key is turned back into a stamp to get its label.
    Stamp s;
    s.valid = true;
    s.hasDate = hours.Dated();
    s.ms = kv.first;
    row(StampText(s, false, false), kv.second);
  }
  row(Text(T::kLogHourNoTime, L), noTime);
  out += Tx(L, T::kLogHourLegend, {N(perMark)}) + "\n";
  return out;
}

}  // namespace qkdiag
