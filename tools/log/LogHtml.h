// `log --html FILE`: one page that stands alone (its style inline, its
// pictures inline SVG, no script, nothing fetched from anywhere): a
// timeline of the calls per minute or per hour with the failures by kind in
// their colours, the durations against the time-outs, marks where the
// library was loaded and where a helper window's handle changed, the
// summary and the first failing calls. Made from the report's bins, so a
// month of log draws as fast and as small as a day.
#pragma once

#include <cstdint>
#include <string>

#include "LogReport.h"

namespace qkdiag {

struct HtmlFacts {
  std::string file;  // the log's path, UTF-8
  std::string notes;  // what the reader noticed, UTF-8 lines
};

// How the timeline is cut: the bins it draws and their width.
struct TimelinePlan {
  bool perMinute = false;
  int64_t widthMs = 0;
  size_t bins = 0;          // drawn bins holding a call, a load or a handle change
  size_t failureMarks = 0;  // one per bin and kind of failure in it
  uint64_t failures = 0;    // the calls those marks stand for
};
TimelinePlan PlanTimeline(const LogReport& r);

std::string HtmlPage(const LogReport& r, const HtmlFacts& facts);

}  // namespace qkdiag
