/*
 * Builds the report's page by appending to one string, from the head through the timeline,
 * durations, summary and failing calls. DrawnBins first picks minute bins, hour bins or groups of
 * hours and notes that choice in a TimelinePlan; the bar chart and the durations chart then share
 * its bins and the same x scale. PlanTimeline runs the same choice without drawing, so its counts
 * match the marks on the page. Text from the log or the wording tables goes through Esc on its way
 * into the markup, and coordinates go through F. Nothing is kept between calls: the report is only
 * read.
 */
#include "LogHtml.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace qkdiag {

namespace {

// Failure kinds in drawing order, with their colours and class names.
struct Kind {
  // Also the index into the failures arrays of a Bin and of the report, by a cast to int.
  Failure f;
  // The second class name on a failure's bar, after "fail".
  const char* cls;
  const char* colour;
};
// The order here is the order of stacking in a bar, of the legend and of the summary's rows.
// Failure::None has no entry, so loops over this table meet failures only.
const Kind kKinds[] = {
    {Failure::NoWindow, "nowindow", "#8e44ad"}, {Failure::Refused, "refused", "#e67e22"},
    {Failure::Failed, "failed", "#c0392b"},     {Failure::TimedOut, "timedout", "#d4ac0d"},
    {Failure::Unfinished, "unfinished", "#2c3e50"},
};
const char kOkColour[] = "#7fb3d5";

// Works byte by byte: the four characters replaced are ASCII and never occur inside a multi-byte
// UTF-8 sequence, so other text passes unchanged. The single quote is left as it is, so attributes
// built here must stay in double quotes.
std::string Esc(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// One decimal is a tenth of a pixel, enough for coordinates, and keeps the page small.
std::string F(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

std::string N(uint64_t v) { return std::to_string(v); }

// The decimal logarithm of x >= 1 for the durations' scale, from halvings
// and a short series: the tool takes no mathematics routine from the
// system's C runtime for it.
double Log10(double x) {
  // Anything below 1 counts as 1 and gives 0, so a call of 0 ms lands on the chart's base line
  // instead of at minus infinity. x must be finite, or the halving below would not end.
  if (x < 1) x = 1;
  int halvings = 0;
  // Brings x into [1, 2) so that the series converges fast. For 1000 that takes 9 halvings and
  // leaves 1.953125: 9 * 0.6931 + 0.6694 = 6.9078, and divided by ln 10 that is 3.
  while (x >= 2) {
    x /= 2;
    ++halvings;
  }
  // ln x = 2 (t + t^3/3 + t^5/5 + ...), t = (x - 1) / (x + 1) <= 1/3
  const double t = (x - 1) / (x + 1), t2 = t * t;
  double term = t, sum = 0;
  // Fifteen terms, k = 1 to 29. With t at most 1/3 each term is under a ninth of the one before,
  // so the rest is far below what a picture can show.
  for (int k = 1; k < 30; k += 2) {
    sum += term / k;
    term *= t2;
  }
  return (halvings * 0.69314718055994531 + 2 * sum) / 2.30258509299404568;
}

// The bins to draw: minutes for a short log, else hours, several to a bin
// when there are too many to tell apart.
std::map<int64_t, Bin> DrawnBins(const LogReport& r, TimelinePlan* plan) {
  constexpr size_t kMaxDrawn = 800;
  const auto& m = r.minutes.Bins();
  // Minutes are used only if none were lost to overflow and the first and last bins lie at most 36
  // hours apart. The keys are bin starts in milliseconds, and the map's order makes begin and
  // rbegin the earliest and latest.
  if (!r.minutes.Overflowed() && !m.empty() && m.rbegin()->first - m.begin()->first <= 36 * 3600000LL) {
    plan->perMinute = true;
    plan->widthMs = 60000;
    return m;
  }
  const auto& h = r.hours.Bins();
  int64_t group = 1;
  if (!h.empty()) {
    const int64_t span = (h.rbegin()->first - h.begin()->first) / 3600000 + 1;
    // Rounds up, so that the groups never exceed kMaxDrawn: a span of 800 hours gives 1599 / 800 =
    // 1, a span of 801 gives 1600 / 800 = 2. The span counts empty hours too, since they take up
    // room on the axis.
    group = (span + static_cast<int64_t>(kMaxDrawn) - 1) / static_cast<int64_t>(kMaxDrawn);
    if (group < 1) group = 1;
  }
  plan->widthMs = group * 3600000;
  if (group == 1) return h;
  std::map<int64_t, Bin> out;
  const int64_t base = h.empty() ? 0 : h.begin()->first;
  for (const auto& kv : h) {
    // Groups are counted from the first bin, not from midnight, so the first key stays the map's
    // first. With two hours to a group and a first bin at 10:00, the bin at 13:00 goes to 10:00 +
    // (3 h / 2 h = 1) * 2 h = 12:00.
    const int64_t key = base + (kv.first - base) / plan->widthMs * plan->widthMs;
    out[key].Merge(kv.second);
  }
  return out;
}

std::string TimeLabel(int64_t ms, bool dated, bool withDate) {
  Stamp s;
  s.valid = true;
  s.hasDate = dated && withDate;
  // Without a date only the time of day is left. The second remainder lifts negative values into
  // the day: -3600000 becomes 82800000, which reads 23:00.
  s.ms = s.hasDate ? ms : ((ms % 86400000) + 86400000) % 86400000;
  return StampText(s, false, false);
}

}  // namespace

// Must go on using DrawnBins and kKinds just as HtmlPage does: failureMarks then equals the number
// of "fail" bars on the page, and failures equals the sum of their data-n values.
TimelinePlan PlanTimeline(const LogReport& r) {
  TimelinePlan p;
  const std::map<int64_t, Bin> bins = DrawnBins(r, &p);
  p.bins = bins.size();
  for (const auto& kv : bins)
    for (const Kind& k : kKinds) {
      const uint32_t n = kv.second.failures[static_cast<int>(k.f)];
      if (n > 0) {
        ++p.failureMarks;
        p.failures += n;
      }
    }
  return p;
}

std::string HtmlPage(const LogReport& r, const HtmlFacts& facts) {
  const Wording& w = r.wording();
  const Lang L = w.lang;
  TimelinePlan plan;
  const std::map<int64_t, Bin> bins = DrawnBins(r, &plan);
  // The minute and hour bins each know whether their keys carry a date, so the answer has to come
  // from the set that was drawn.
  const bool dated = plan.perMinute ? r.minutes.Dated() : r.hours.Dated();

  std::string h;
  // Room taken once, so that the many small appends below seldom move the text.
  h.reserve(256 * 1024);
  h += "<!DOCTYPE html>\n<html lang=\"";
  h += L == Lang::Zh ? "zh-CN" : "en";
  h += "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Esc(Tx(L, T::kLogHtmlTitle, {facts.file})) + "</title>\n";
  h += "<style>\n"
       "body{font-family:\"Microsoft YaHei\",\"SimSun\",\"Noto Sans CJK SC\",\"WenQuanYi Zen Hei\",sans-serif;"
       "margin:16px 24px;color:#222;background:#fff}\n"
       "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:20px 0 6px}\n"
       "p.notes{white-space:pre-wrap;color:#7b5b00;font-size:13px}\n"
       "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 8px;text-align:left}"
       "td.n{text-align:right}\n"
       "ol.failing{font-family:Consolas,\"Courier New\",monospace;font-size:12px}\n"
       ".legend span{display:inline-block;margin-right:14px;font-size:13px}"
       ".legend i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-1px}\n"
       "svg text{font-size:11px;fill:#444}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + Esc(Tx(L, T::kLogHtmlTitle, {facts.file})) + "</h1>\n";
  if (r.firstTime.valid)
    h += "<p>" + Esc(StampText(r.firstTime) + " - " + StampText(r.lastTime)) + "</p>\n";
  if (!facts.notes.empty()) h += "<p class=\"notes\">" + Esc(facts.notes) + "</p>\n";

  // ---- the timeline
  const double W = 1100, H = 220, top = 16, left = 48, bottom = 36;
  std::string heading;
  if (plan.perMinute)
    heading = Text(T::kLogHtmlPerMinute, L);
  else if (plan.widthMs == 3600000)
    heading = Text(T::kLogHtmlPerHour, L);
  else
    heading = Tx(L, T::kLogHtmlPerHours, {N(static_cast<uint64_t>(plan.widthMs / 3600000))});
  h += "<h2>" + Esc(heading) + "</h2>\n";
  // Both charts need a first and a last bin, so a log without readable times gets a sentence in
  // place of the two of them.
  if (bins.empty()) {
    h += "<p>" + Esc(Text(T::kLogHtmlNoTimes, L)) + "</p>\n";
  } else {
    const int64_t first = bins.begin()->first, last = bins.rbegin()->first;
    // Counts every slot from first to last, the empty ones included, so a quiet stretch shows as a
    // gap of its true length.
    const double slots = static_cast<double>((last - first) / plan.widthMs + 1);
    const double slotW = (W - left - 8) / slots;
    // At least one pixel wide, or the bars of a long minute chart would fade: 36 hours make 2161
    // slots of about 0.48 pixels each. Neighbouring bars may then overlap.
    const double barW = std::max(1.0, slotW * 0.85);
    // Starts at 1 because y divides by it, and a bin may hold only a load or a handle change and
    // no call.
    uint32_t most = 1;
    for (const auto& kv : bins) most = std::max(most, kv.second.calls);
    const double plotH = H - top - bottom;
    auto x = [&](int64_t key) { return left + static_cast<double>((key - first) / plan.widthMs) * slotW; };
    // SVG's y grows downward: 0 calls lie at 16 + 168 = 184, the fullest bin's count at 16.
    auto y = [&](double calls) { return top + plotH - calls / most * plotH; };
    h += "<svg id=\"timeline\" width=\"" + F(W) + "\" height=\"" + F(H) + "\" viewBox=\"0 0 " + F(W) + " " + F(H) +
         "\" role=\"img\">\n";
    h += "<rect x=\"0\" y=\"0\" width=\"" + F(W) + "\" height=\"" + F(H) + "\" fill=\"#fafafa\"/>\n";
    // Axis and a few grid lines.
    for (int g = 0; g <= 4; ++g) {
      // The lines stand at exact quarters while their numbers are rounded to whole calls: with
      // most = 10 the line at 2.5 reads 3.
      const double v = most * g / 4.0;
      h += "<line x1=\"" + F(left) + "\" x2=\"" + F(W - 4) + "\" y1=\"" + F(y(v)) + "\" y2=\"" + F(y(v)) +
           "\" stroke=\"#e3e3e3\"/>";
      h += "<text x=\"" + F(left - 4) + "\" y=\"" + F(y(v) + 4) + "\" text-anchor=\"end\">" +
           N(static_cast<uint64_t>(v + 0.5)) + "</text>\n";
    }
    for (const auto& kv : bins) {
      const Bin& b = kv.second;
      const double bx = x(kv.first);
      const std::string when = TimeLabel(kv.first, dated, true);
      // Bottom up: the calls that worked, then each kind of failure.
      double acc = 0;
      // Unsigned, so it counts on Failed() being no more than calls.
      const uint32_t ok = b.calls - b.Failed();
      if (ok > 0) {
        h += "<rect class=\"ok\" x=\"" + F(bx) + "\" y=\"" + F(y(ok)) + "\" width=\"" + F(barW) + "\" height=\"" +
             F(y(0) - y(ok)) + "\" fill=\"" + kOkColour + "\"><title>" + Esc(when + ": " + N(b.calls)) +
             "</title></rect>\n";
        acc = ok;
      }
      for (const Kind& k : kKinds) {
        const uint32_t n = b.failures[static_cast<int>(k.f)];
        // An empty kind must leave before the two-pixel minimum below, which would otherwise draw
        // a mark for no failure at all.
        if (n == 0) continue;
        // At least two pixels high: one failed call among a thousand still shows.
        const double hh = std::max(2.0, y(acc) - y(acc + n));
        h += "<rect class=\"fail " + std::string(k.cls) + "\" data-n=\"" + N(n) + "\" x=\"" + F(bx) + "\" y=\"" +
             F(y(acc) - hh) + "\" width=\"" + F(barW) + "\" height=\"" + F(hh) + "\" fill=\"" + k.colour +
             "\"><title>" + Esc(when + ": " + FailureText(k.f, L) + " " + N(n)) + "</title></rect>\n";
        // Moves on by the count, not by the height drawn, so the minimum height doesn't push up
        // the kinds above. With most = 1000 one call is 0.17 pixels: its bar is drawn 2 high, and
        // the next starts 0.17 higher and may cover part of it.
        acc += n;
      }
      // A triangle above the plot with its tip at the middle of the bar, so it hides no calls.
      if (b.loads > 0)
        h += "<path class=\"load\" data-n=\"" + N(b.loads) + "\" d=\"M" + F(bx + barW / 2) + " " + F(top - 2) + "l-5 -9h10z\" fill=\"#27ae60\"><title>" +
             Esc(when + ": " + Text(T::kLogHtmlLoad, L) + " " + N(b.loads)) + "</title></path>\n";
      if (b.handleChanges > 0)
        h += "<line class=\"handle\" data-n=\"" + N(b.handleChanges) + "\" x1=\"" + F(bx + barW / 2) + "\" x2=\"" +
             F(bx + barW / 2) + "\" y1=\"" + F(top) + "\" y2=\"" + F(y(0)) +
             "\" stroke=\"#e74c3c\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"><title>" +
             Esc(when + ": " + Text(T::kLogHtmlHandle, L)) + "</title></line>\n";
    }
    // Time labels: at most eight, the date where it changes.
    const int labels = 8;
    // No dated key falls on day -1, so the first label of a dated log carries its date.
    int64_t lastDay = -1;
    for (int i = 0; i < labels; ++i) {
      // Cut down to a whole slot, so a label names the start of a slot. With 60 slots the second
      // label is 59 * 1 / 7 = 8.4, slot 8, and the last is exactly slot 59.
      const int64_t key = first + static_cast<int64_t>((slots - 1) * i / (labels - 1)) * plan.widthMs;
      const int64_t day = key / 86400000;
      const bool withDate = dated && day != lastDay;
      lastDay = day;
      // The last label ends where the axis ends.
      h += "<text x=\"" + F(i == labels - 1 ? x(key) + barW : x(key)) + "\" y=\"" + F(H - bottom + 14) + "\"" +
           (i == labels - 1 ? " text-anchor=\"end\"" : "") + ">" + Esc(TimeLabel(key, dated, withDate)) + "</text>\n";
    }
    h += "</svg>\n";
    h += "<div class=\"legend\"><span><i style=\"background:" + std::string(kOkColour) + "\"></i>" +
         Esc(Text(T::kLogHtmlCallsOk, L)) + "</span>";
    for (const Kind& k : kKinds)
      h += "<span><i style=\"background:" + std::string(k.colour) + "\"></i>" + Esc(FailureText(k.f, L)) + "</span>";
    // This colour and the next are written out again where the marks are drawn; change both places
    // together.
    h += "<span><i style=\"background:#27ae60\"></i>" + Esc(Text(T::kLogHtmlLoad, L)) + "</span>";
    h += "<span><i style=\"background:#e74c3c\"></i>" + Esc(Text(T::kLogHtmlHandle, L)) + "</span></div>\n";

    // ---- durations, on a log scale, against the three time-outs
    h += "<h2>" + Esc(Text(T::kLogHtmlDurations, L)) + "</h2>\n";
    const double DH = 200, maxMs = 30000;
    const double dPlot = DH - top - 24;
    // 1 ms lies at the bottom, y = 176, and 30000 ms at the top, y = 16. 1000 ms is 3 / 4.477 of
    // the way up, at about y = 69.
    auto dy = [&](double ms) { return top + dPlot - Log10(ms) / Log10(maxMs) * dPlot; };
    h += "<svg id=\"durations\" width=\"" + F(W) + "\" height=\"" + F(DH) + "\" viewBox=\"0 0 " + F(W) + " " + F(DH) +
         "\" role=\"img\">\n";
    h += "<rect x=\"0\" y=\"0\" width=\"" + F(W) + "\" height=\"" + F(DH) + "\" fill=\"#fafafa\"/>\n";
    for (double t : {1.0, 10.0, 100.0}) {
      h += "<line x1=\"" + F(left) + "\" x2=\"" + F(W - 4) + "\" y1=\"" + F(dy(t)) + "\" y2=\"" + F(dy(t)) +
           "\" stroke=\"#e3e3e3\"/><text x=\"" + F(left - 4) + "\" y=\"" + F(dy(t) + 4) + "\" text-anchor=\"end\">" +
           N(static_cast<uint64_t>(t)) + "</text>\n";
    }
    // The legend below names the same three values in its own text, so the two must change
    // together.
    for (double t : {1000.0, 2000.0, 15000.0}) {
      h += "<line class=\"timeout\" x1=\"" + F(left) + "\" x2=\"" + F(W - 4) + "\" y1=\"" + F(dy(t)) + "\" y2=\"" +
           F(dy(t)) + "\" stroke=\"#c0392b\" stroke-dasharray=\"6 4\"/><text x=\"" + F(left - 4) + "\" y=\"" +
           F(dy(t) + 4) + "\" text-anchor=\"end\">" + N(static_cast<uint64_t>(t)) + "</text>\n";
    }
    for (const auto& kv : bins) {
      const Bin& b = kv.second;
      // A bin may have calls, loads or handle changes but no measured duration; there is then no
      // median to place.
      if (b.durations.Count() == 0) continue;
      const double cx = x(kv.first) + barW / 2;
      const std::string when = TimeLabel(kv.first, dated, true);
      // Drawn before the two circles, because SVG paints in document order and the dots should
      // cover the line's ends.
      h += "<line class=\"slowest\" x1=\"" + F(cx) + "\" x2=\"" + F(cx) + "\" y1=\"" + F(dy(static_cast<double>(b.durations.Median()))) +
           "\" y2=\"" + F(dy(static_cast<double>(b.slowest))) + "\" stroke=\"#aaa\"/>";
      h += "<circle class=\"slowest\" cx=\"" + F(cx) + "\" cy=\"" + F(dy(static_cast<double>(b.slowest))) +
           "\" r=\"2.5\" fill=\"#c0392b\"><title>" +
           Esc(when + ": " + Text(T::kLogHtmlSlowest, L) + " " + Tx(L, T::kLogMs, {std::to_string(b.slowest)})) +
           "</title></circle>";
      h += "<circle class=\"median\" cx=\"" + F(cx) + "\" cy=\"" + F(dy(static_cast<double>(b.durations.Median()))) +
           "\" r=\"2.5\" fill=\"#2471a3\"><title>" +
           Esc(when + ": " + Text(T::kLogHtmlMedian, L) + " " + Tx(L, T::kLogMs, {std::to_string(b.durations.Median())})) +
           "</title></circle>\n";
    }
    h += "</svg>\n";
    h += "<div class=\"legend\"><span><i style=\"background:#2471a3\"></i>" + Esc(Text(T::kLogHtmlMedian, L)) +
         "</span><span><i style=\"background:#c0392b\"></i>" + Esc(Text(T::kLogHtmlSlowest, L)) +
         "</span><span><i style=\"background:#fff;border-top:2px dashed #c0392b\"></i>" +
         Esc(Tx(L, T::kLogHtmlTimeout, {"1000 / 2000 / 15000"})) + "</span></div>\n";
  }

  // ---- the summary
  h += "<h2>" + Esc(Text(T::kLogHtmlSummary, L)) + "</h2>\n<table>\n";
  // Escapes both cells itself, so callers pass plain text; text escaped beforehand would show its
  // entities.
  auto row = [&](const std::string& k, const std::string& v, bool num) {
    h += "<tr><th>" + Esc(k) + "</th><td" + (num ? " class=\"n\"" : "") + ">" + Esc(v) + "</td></tr>\n";
  };
  row(Text(T::kLogHtmlFile, L), facts.file, false);
  if (r.firstTime.valid) row(Text(T::kLogHtmlSpan, L), StampText(r.firstTime) + " - " + StampText(r.lastTime), false);
  row(Text(T::kLogHtmlCalls, L), N(r.shown), true);
  for (const auto& p : r.perExport) row("  " + p.first, N(p.second), true);
  for (const Kind& k : kKinds) row(FailureText(k.f, L), N(r.failures[static_cast<int>(k.f)]), true);
  // r.slowest describes a call only once some duration was measured, so both rows hang on the
  // count.
  if (r.durations.Count() > 0) {
    row(Text(T::kLogHtmlMedian, L), Tx(L, T::kLogMs, {std::to_string(r.durations.Median())}), true);
    row(Text(T::kLogHtmlSlowest, L),
        Tx(L, T::kLogMs, {std::to_string(r.slowestMs)}) + " (" + r.slowest.ExportName() + ", " +
            ShowLogText(r.slowest.startText, w, 64) + ")",
        false);
  }
  row(Text(T::kLogHtmlLoads, L), N(r.loads), true);
  row(Text(T::kLogHtmlHandles, L), N(r.handleChanges), true);
  h += "</table>\n";

  // ---- the failing calls
  h += "<h2>" + Esc(Text(T::kLogHtmlFailing, L)) + "</h2>\n";
  if (r.failing.empty()) {
    h += "<p>" + Esc(Text(T::kLogHtmlNoFailing, L)) + "</p>\n";
  } else {
    h += "<ol class=\"failing\">\n";
    for (const std::string& line : r.failing) h += "<li>" + Esc(line) + "</li>\n";
    h += "</ol>\n";
    // The list holds only the first failing calls while failingCount counts them all. The test
    // also keeps the unsigned difference from wrapping.
    if (r.failingCount > r.failing.size())
      h += "<p>" + Esc(Tx(L, T::kLogHtmlMoreFailing, {N(r.failingCount - r.failing.size())})) + "</p>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace qkdiag
