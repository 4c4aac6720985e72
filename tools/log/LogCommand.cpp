/*
 * Runs the log subcommand from its arguments to an exit status: it picks and opens one log,
 * streams it through a report, and writes text and, on request, an HTML page. RunLogCommand builds
 * one Run, whose Main calls Parse to fill the Options, then Resolve to turn the time bounds into
 * the report's filter, and then builds the LogReport that StreamLog feeds. That order matters,
 * because the report is constructed from options which both steps change. Files, output, the
 * current time and text conversion are reached through LogEnv.
 */
#include "LogCommand.h"

#include "LogHtml.h"
#include "LogReport.h"
#include "Usage.h"

namespace qkdiag {

namespace {

std::string N(uint64_t v) { return std::to_string(v); }

// How much of the named time a bound covers: a date its day, HH:MM its
// minute, HH:MM:SS its second.
int64_t Precision(const std::string& text) {
  // A separator in the fifth place marks a leading date, so the time starts at index 11.
  // "2024-05-01 10:30" leaves 16 - 11 = 5 characters, a minute; "10:30:15.250" has a digit there,
  // so all 12 count and the result is 1 ms.
  const size_t timeAt = text.size() >= 10 && (text[4] == '-' || text[4] == '/') ? 11 : 0;
  if (timeAt == 11 && text.size() == 10) return 86400000;
  const size_t len = text.size() > timeAt ? text.size() - timeAt : 0;
  if (len <= 5) return 60000;
  if (len <= 8) return 1000;
  return 1;
}

struct Options {
  bool help = false;
  std::string file;
  ReportOptions report;
  bool byHour = false;
  std::string html;
  // The time bounds as given, resolved once the log's last day is known.
  std::string since, until;
  // Span of --last in milliseconds; -1 means the option is not in force.
  int64_t lastSpan = -1;
  std::string lastText;
};

// Serves one command run. It keeps references to the arguments and the environment, so both must
// outlive it.
class Run {
 public:
  Run(const std::vector<std::string>& args, LogEnv& env) : args_(args), env_(env), L(env.lang) {}

  int Main() {
    if (int rc = Parse(); rc >= 0) return rc;
    // Tested after the whole command line is parsed, so a bad argument beside --help still gives
    // the usage error.
    if (o_.help) {
      env_.out(qkcall::Usage(qkcall::Command::Log));
      return kLogExitRead;
    }
    const bool named = !o_.file.empty();
    const std::string path = named ? o_.file : env_.defaultPath;
    uint32_t error = 0;
    std::unique_ptr<LogSource> src = env_.open ? env_.open(path, &error) : nullptr;
    if (!src) {
      env_.err("qkCaller log: " +
               Tx(L, named ? T::kLogCannotRead : T::kLogErrNoDefault, {Ansi(path), N(error), SystemText(error)}) + "\n");
      return kLogExitNoFile;
    }
    // Has to precede the report's construction, since it fills the filter inside o_.report.
    if (!Resolve(*src)) return kLogExitUsage;

    Wording w;
    // Log text falls back to the ANSI conversion when no GBK one is supplied.
    w.fromLog = env_.fromGbk ? env_.fromGbk : env_.fromAnsi;
    w.systemText = env_.systemText;
    w.lang = L;
    // Single calls are listed only in the plain text mode; --by-hour and --html both turn the list
    // off.
    o_.report.printCalls = !o_.byHour && o_.html.empty();
    LogReport report(o_.report, w, env_.out);
    FileFacts facts;
    const bool read = StreamLog(*src, report, env_.limits, env_.utf8ToGbk, &facts);
    if (!read) {
      env_.err("qkCaller log: " + Tx(L, T::kLogCannotRead, {Ansi(path), N(facts.error), SystemText(facts.error)}) + "\n");
      return kLogExitNoFile;
    }
    // The whole input was read but nothing in it was recognised, so the facts gathered on the way
    // pick the message.
    if (facts.recognised == 0) {
      env_.err("qkCaller log: " + NotLog(Ansi(path), facts, w) + "\n" + Text(T::kLogNotLogHint, L) + "\n");
      return kLogExitNotLog;
    }
    const std::string notes = Notes(facts, w);
    if (o_.byHour) env_.out(report.ByHourText());
    env_.out(notes.empty() ? std::string() : "\n" + notes);
    env_.out(report.SummaryText());
    if (!o_.html.empty()) {
      HtmlFacts hf;
      hf.file = Ansi(path);
      // The page carries the notes on the time bounds, already printed by Resolve, ahead of those
      // on the file.
      hf.notes = notes_ + notes;
      const std::string page = HtmlPage(report, hf);
      uint32_t werr = 0;
      // A missing writeFile callback counts as a failed write, reported with code 0. The text
      // summary has already gone out by then.
      if (!env_.writeFile || !env_.writeFile(o_.html, page, &werr)) {
        env_.err("qkCaller log: " + Tx(L, T::kLogErrCannotWrite, {Ansi(o_.html), N(werr), SystemText(werr)}) + "\n");
        return kLogExitNoFile;
      }
      env_.out(Tx(L, T::kLogHtmlWritten, {Ansi(o_.html)}) + "\n");
    }
    return kLogExitRead;
  }

 private:
  std::string Ansi(const std::string& s) const { return env_.fromAnsi ? env_.fromAnsi(s) : s; }
  std::string SystemText(uint32_t code) const { return env_.systemText ? env_.systemText(code) : std::string(); }

  // Prints the message with the usage line and returns the usage status, so Parse can leave in one
  // statement.
  int Bad(const std::string& message) {
    env_.err("qkCaller log: " + message + "\n" + qkcall::UsageLine(qkcall::Command::Log));
    return kLogExitUsage;
  }

  // -1 to go on, else the exit status.
  int Parse() {
    for (size_t i = 0; i < args_.size(); ++i) {
      const std::string& a = args_[i];
      // Takes the next argument as the value whatever it looks like: "--html --loads" names a file
      // "--loads".
      auto value = [&](std::string* v) {
        if (i + 1 >= args_.size()) return false;
        *v = args_[++i];
        return true;
      };
      std::string v;
      if (a == "--help" || a == "-h" || a == "/?") {
        o_.help = true;
      } else if (a == "--failures") {
        o_.report.filter.failuresOnly = true;
      } else if (a == "--by-hour") {
        o_.byHour = true;
      } else if (a == "--loads") {
        o_.report.loads = true;
      } else if (a == "--export" || a == "--card" || a == "--since" || a == "--until" || a == "--last" ||
                 a == "--html") {
        if (!value(&v)) return Bad(Tx(L, T::kArgWantsValue, {a}));
        if (a == "--export") {
          if (ExportBit(v) == 0) return Bad(Tx(L, T::kArgUnknownExport, {Ansi(v)}));
          o_.report.filter.exportName = v;
        } else if (a == "--card") {
          std::string c = v;
          while (!c.empty() && c.back() == ' ') c.pop_back();
          // Checked after trailing spaces are dropped, so a value of spaces alone is refused and
          // padding does not count towards the 64.
          if (c.empty() || c.size() > 64) return Bad(Tx(L, T::kLogErrCard, {Ansi(v)}));
          o_.report.filter.card = c;
        } else if (a == "--since" || a == "--until") {
          if (!ParseStamp(v).valid) return Bad(Tx(L, T::kLogErrSince, {a, Ansi(v)}));
          (a == "--since" ? o_.since : o_.until) = v;
          // --since and --last both set the lower bound, so each clears the other and the later
          // one on the command line wins.
          if (a == "--since") o_.lastSpan = -1;
        } else if (a == "--last") {
          o_.lastSpan = ParseSpan(v);
          if (o_.lastSpan <= 0) return Bad(Tx(L, T::kLogErrLast, {Ansi(v)}));
          o_.lastText = v;
          o_.since.clear();
        } else {
          // Only --html is left of the options that take a value.
          o_.html = v;
        }
      } else if (a.size() > 1 && a[0] == '-') {
        // A lone "-" is too short to match here and is taken as the file name.
        return Bad(Tx(L, T::kArgUnknownOption, {Ansi(a)}));
      } else if (o_.file.empty()) {
        o_.file = a;
      } else {
        return Bad(Text(T::kArgOneLogFile, L));
      }
    }
    return -1;
  }

  // The bounds in the log's terms: a time of day on today, or on the log's
  // last day when the log does not reach today.
  bool Resolve(LogSource& src) {
    LogFilter& f = o_.report.filter;
    Stamp lastDay;
    bool lastDayRead = false;
    auto bound = [&](const std::string& option, const std::string& text, bool until, Stamp* out) {
      Stamp s = ParseStamp(text);
      const int64_t span = Precision(text);
      if (!s.hasDate) {
        // The last day is looked up at most once, even when both bounds lack a date.
        if (!lastDayRead) {
          lastDay = LastDatedStamp(src);
          lastDayRead = true;
        }
        // A log of undated stamps: the time of day on every day.
        if (lastDay.valid) {
          // With now on 5 May and a log ending on 3 May, "10:30" means 3 May 10:30; if the log
          // reaches 5 May, it means 5 May.
          const bool today = !env_.now.valid || lastDay.Day() >= env_.now.Day();
          const int64_t day = today && env_.now.valid ? env_.now.Day() : lastDay.Day();
          s.hasDate = true;
          s.ms = day * 86400000 + s.TimeOfDay();
          Stamp shown = s;
          notes_ += Tx(L, today ? T::kLogNoteSinceToday : T::kLogNoteSinceLastDay,
                       {option, Ansi(text), StampText(shown, span < 60000, span < 1000)}) +
                    "\n";
        }
      }
      // An upper bound covers all of the time it names: "10:30" becomes 10:30:59.999. The note
      // above was built before this, so it shows the time as typed.
      if (until) s.ms += span - 1;
      *out = s;
    };
    if (o_.lastSpan > 0) {
      f.haveSince = true;
      f.since = env_.now;
      f.since.ms -= o_.lastSpan;
      notes_ += Tx(L, T::kLogNoteLast, {o_.lastText, StampText(f.since, true, false)}) + "\n";
    } else if (!o_.since.empty()) {
      f.haveSince = true;
      bound("--since", o_.since, false, &f.since);
    }
    if (!o_.until.empty()) {
      f.haveUntil = true;
      bound("--until", o_.until, true, &f.until);
    }
    if (!notes_.empty()) env_.out(notes_);
    return true;
  }

  std::string NotLog(const std::string& path, const FileFacts& f, const Wording& w) const {
    // Tested first because UTF-16 text is full of NUL bytes and would otherwise be reported as
    // binary.
    if (f.utf16Bom) return Tx(L, T::kLogNotLogUtf16, {path});
    if (f.bytes == 0 || (f.utf8Bom && f.bytes == 3)) return Tx(L, T::kLogNotLogEmpty, {path});
    // One NUL is enough, or control bytes above a twentieth: 51 in 1000 bytes is binary, 50 is
    // not.
    if (f.nulBytes > 0 || f.controlBytes * 20 > f.bytes)
      return Tx(L, T::kLogNotLogBinary, {path, N(f.nulBytes)});
    return Tx(L, T::kLogNotLogText, {path, N(f.lines), ShowLogText(f.firstLine, w, 80)});
  }

  // Gives one line for each oddity found, or an empty string, in which case Main leaves out the
  // separating blank line too.
  std::string Notes(const FileFacts& f, const Wording& w) const {
    std::string n;
    if (f.utf8Bom) n += std::string(Text(T::kLogNoteUtf8, L)) + "\n";
    if (f.longLines > 0)
      n += Tx(L, T::kLogNoteLongLines, {N(f.longLines), N(env_.limits.maxLineBytes), N(f.firstLongLine), N(f.longestLine)}) +
           "\n";
    if (f.endsInLeadByte) n += std::string(Text(T::kLogNoteCutChar, L)) + "\n";
    if (f.nulBytes > 0 || f.controlBytes > 0) n += Tx(L, T::kLogNoteControl, {N(f.nulBytes), N(f.controlBytes)}) + "\n";
    if (f.oddStamps > 0) n += Tx(L, T::kLogNoteOddStamps, {N(f.oddStamps), ShowLogText(f.firstOddStamp, w, 64)}) + "\n";
    if (f.heldTooLong > 0) n += Tx(L, T::kLogNoteHeldTooLong, {N(f.heldTooLong), N(env_.limits.maxOpenCalls)}) + "\n";
    return n;
  }

  const std::vector<std::string>& args_;
  LogEnv& env_;
  const Lang L;
  Options o_;
  std::string notes_;
};

}  // namespace

int64_t ParseSpan(const std::string& t) {
  // At most seven digits and a unit, so even 9999999d stays far inside 64 bits. "90m" gives 90 *
  // 60000 = 5400000; "0h" gives 0, which Parse refuses.
  if (t.size() < 2 || t.size() > 8) return -1;
  int64_t v = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  switch (t.back()) {
    case 'm': case 'M': return v * 60000;
    case 'h': case 'H': return v * 3600000;
    case 'd': case 'D': return v * 86400000;
    default: return -1;
  }
}

int RunLogCommand(const std::vector<std::string>& args, LogEnv& env) {
  Run run(args, env);
  return run.Main();
}

}  // namespace qkdiag
