// What `log` shows of the calls: the filters, one line per call, the
// summary, the table by hour. It takes the calls as the reader hands them
// out and keeps only counters of bounded size (histograms of durations, one
// small bin per hour, one per minute up to a bound), never the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LogParse.h"
#include "LogTexts.h"

namespace qkdiag {

// What to show.
struct LogFilter {
  bool failuresOnly = false;  // calls that failed, timed out, found no window,
                              // were refused, or did not finish
  std::string exportName;     // only calls that may be of this export
  std::string card;           // only calls whose record carried this number (GBK)
  bool haveSince = false, haveUntil = false;
  Stamp since;  // the first millisecond shown
  Stamp until;  // the last millisecond shown
  bool Any() const { return failuresOnly || !exportName.empty() || !card.empty() || haveSince || haveUntil; }
};
bool InTime(const Stamp& t, const LogFilter& f);
bool Shown(const Call& c, const LogFilter& f);

// How the printout turns texts: GBK log bytes into the output's UTF-8, a
// system error code into the system's words for it, and the language.
struct Wording {
  std::function<std::string(const std::string&)> fromLog;
  std::function<std::string(uint32_t)> systemText;
  Lang lang = Lang::En;
};

const char* FailureText(Failure f, Lang lang);
// The last error's name: 0 OK, 1460 timed out, 1400 invalid window handle,
// 5 access denied, otherwise the system's text.
std::string LastErrorName(uint32_t code, const Wording& w);
// One line for a call (no line end).
std::string FormatCall(const Call& c, const Wording& w);
// A line of the log as it is, escaped, as UTF-8.
std::string ShowLogText(std::string_view gbk, const Wording& w, size_t maxBytes = 4096);
// The same, appended to out.
void AppendLogText(std::string& out, std::string_view gbk, const Wording& w, size_t maxBytes = 4096);

// Durations in buckets: each millisecond below 1 s, then 20 ms up to 21 s,
// then 1 s up to 121 s, then one bucket for all longer.
struct DurationBuckets {
  static constexpr int kCount = 2101;
  static int Of(int64_t ms);
  static int64_t Lower(int bucket);
};

class Histogram {  // dense: for the whole log
 public:
  void Add(int64_t ms);
  uint64_t Count() const { return total_; }
  // The median as the summary gives it: the middle value, or the mean of the
  // two middle ones (exact below 1 s).
  int64_t Median() const;

 private:
  int64_t ValueAt(uint64_t rank) const;
  std::vector<uint32_t> counts_ = std::vector<uint32_t>(DurationBuckets::kCount, 0);
  // The sum of each bucket's durations: a bucket stands for their mean, so
  // a bucket of one value stands for that value.
  std::vector<uint64_t> sums_ = std::vector<uint64_t>(DurationBuckets::kCount, 0);
  uint64_t total_ = 0;
};

class SparseHistogram {  // small: for one hour or minute
 public:
  void Add(int64_t ms) { Add(DurationBuckets::Of(ms), 1, static_cast<uint64_t>(ms < 0 ? 0 : ms)); }
  void Merge(const SparseHistogram& o);
  uint64_t Count() const { return total_; }
  int64_t Median() const;

 private:
  void Add(int bucket, uint32_t n, uint64_t sum);
  struct Slot {
    uint16_t bucket;
    uint32_t n;
    uint64_t sum;  // of the durations in it
  };
  std::vector<Slot> counts_;  // by bucket, sorted
  uint64_t total_ = 0;
};

// The calls of one stretch of time.
struct Bin {
  uint32_t calls = 0;
  uint32_t failures[kFailureKinds] = {};
  SparseHistogram durations;
  int64_t slowest = -1;
  uint32_t loads = 0;
  uint32_t handleChanges = 0;
  uint32_t Failed() const;
  void Merge(const Bin& o);
};

// Bins of a fixed width, keyed by the stretch's start; a bound on how many.
class TimeBins {
 public:
  TimeBins(int64_t widthMs, size_t maxBins) : width_(widthMs), maxBins_(maxBins) {}
  // The bin of a time; null when the time has none or the bound is passed.
  Bin* At(const Stamp& t);
  bool Overflowed() const { return overflowed_; }
  bool Dated() const { return dated_; }
  int64_t Width() const { return width_; }
  const std::map<int64_t, Bin>& Bins() const { return bins_; }

 private:
  int64_t width_;
  size_t maxBins_;
  bool overflowed_ = false;
  bool dated_ = false;
  std::map<int64_t, Bin> bins_;  // key: start in ms
  int64_t lastKey_ = 0;          // the bin asked for last: most calls fall into it
  Bin* last_ = nullptr;
};

struct ReportOptions {
  LogFilter filter;
  bool printCalls = true;  // one line per call (and the lines outside calls)
  bool loads = false;      // every library load in the summary
  size_t maxLoadsListed = 100000;
  size_t maxFailingKept = 200;  // for the HTML page's list
};

class LogReport : public LogEvents {
 public:
  LogReport(const ReportOptions& o, const Wording& w, std::function<void(const std::string&)> out);
  void OnCall(const Call& c) override;
  void OnOutside(const LineView& l) override;
  void OnBanner(const Banner& b) override;
  void OnHandleChange(const HandleChange& h) override;

  std::string SummaryText() const;
  std::string ByHourText() const;

  // What the summary and the page are made of.
  uint64_t total = 0;   // calls in the file
  uint64_t shown = 0;   // calls that passed the filter
  std::vector<std::pair<std::string, uint64_t>> perExport;  // in first-seen order
  uint64_t failures[kFailureKinds] = {};
  Histogram durations;
  int64_t slowestMs = -1;
  Call slowest;
  Stamp firstTime, lastTime;  // of the calls shown
  uint64_t loads = 0;
  Banner firstLoad, lastLoad;
  std::vector<std::string> versions;  // distinct, at most kMaxVersions
  static constexpr size_t kMaxVersions = 8;
  std::vector<Banner> loadList;  // with --loads
  uint64_t handleChanges = 0;
  TimeBins hours{3600000, 24 * 366 * 5};
  TimeBins minutes{60000, 4 * 1440};
  Bin noTime;                      // calls without a time stamp
  std::vector<std::string> failing;  // the first failing calls, formatted
  uint64_t failingCount = 0;

  const Wording& wording() const { return w_; }

 private:
  ReportOptions o_;
  Wording w_;
  std::function<void(const std::string&)> out_;
  std::vector<uint32_t> perExportBits_;  // the candidates of each perExport row
};

}  // namespace qkdiag
