// `log` as a whole on files in memory: reading in chunks of any size, odd
// files and what is said of them, the card and time filters over a log of
// several days, the table by hour, the HTML page's timeline, the texts in
// both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "LogCommand.h"
#include "LogHtml.h"
#include "LogParse.h"
#include "LogReport.h"
#include "LogStream.h"
#include "LogTexts.h"
#include "Messages.h"
#include "iconv_text.h"
#include "uGlobal/uGlobal.h"

namespace {

using namespace qkdiag;
namespace text = qk::text;

using testtext::Convert;
std::string GbkToUtf8(std::string_view s) { return Convert(s, "GBK", "UTF-8"); }
std::string Utf8ToGbk(std::string_view s) { return Convert(s, "UTF-8", "GBK"); }

std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(QK_LOG_FIXTURES) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string L(uint32_t tid, const std::string& message, const char* time = "2026-12-23 10:00:00.000") {
  return std::string(time) + " [" + std::to_string(tid) + "]" + message + "\r\n";
}

// Texts of the output are UTF-8; this file's plain literals are GBK.
std::string U8(const char* s) { return s; }

struct Ran {
  int rc = -1;
  std::string out, err, html;
};

const char kDefault[] = "D:\\Cafe\\qkpluglog\\qkrn.log";

// The command with the files given, at the time given.
Ran RunLog(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
           const Stamp& now = MakeStamp(2026, 12, 23, 23, 30, 0, 0), Lang lang = Lang::En,
           StreamLimits limits = StreamLimits()) {
  Ran r;
  LogEnv env;
  env.open = [&](const std::string& path, uint32_t* error) -> std::unique_ptr<LogSource> {
    auto it = files.find(path);
    if (it == files.end()) {
      *error = 2;
      return nullptr;
    }
    return std::make_unique<StringSource>(it->second);
  };
  env.writeFile = [&](const std::string& path, const std::string& bytes, uint32_t* error) {
    if (path.find("nowhere\\") == 0) {
      *error = 3;
      return false;
    }
    r.html = bytes;
    return true;
  };
  env.defaultPath = kDefault;
  env.now = now;
  env.lang = lang;
  env.out = [&](const std::string& s) { r.out += s; };
  env.err = [&](const std::string& s) { r.err += s; };
  env.fromAnsi = [](const std::string& s) { return GbkToUtf8(s); };
  env.fromGbk = env.fromAnsi;
  env.utf8ToGbk = Utf8ToGbk;
  env.systemText = [](uint32_t code) { return code == 2 ? std::string("file not found") : std::string(); };
  env.limits = limits;
  r.rc = RunLogCommand(args, env);
  return r;
}

Ran RunOn(const std::string& content, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "x.log");
  return RunLog(args, {{"x.log", content}});
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// ---- reading in chunks

class ChunkTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ChunkTest, AnyChunkSizeReadsTheSameCalls) {
  for (const char* name : {"calls.log", "failures.log", "interleaved.log", "unfinished.log", "multiday.log"}) {
    const std::string log = ReadFixture(name);
    const LogRead whole = ReadLog(log);
    LogRead r;
    struct Collect : LogEvents {
      LogRead& r;
      explicit Collect(LogRead& x) : r(x) {}
      void OnCall(const Call& c) override { r.calls.push_back(c); }
      void OnOutside(const LineView& l) override { r.outside.push_back(l.number); }
      void OnBanner(const Banner& b) override { r.banners.push_back(b); }
    } collect(r);
    StreamLimits lim;
    lim.chunkBytes = GetParam();
    StringSource src(log);
    FileFacts facts;
    ASSERT_TRUE(StreamLog(src, collect, lim, nullptr, &facts));
    ASSERT_EQ(r.calls.size(), whole.calls.size()) << name;
    std::stable_sort(r.calls.begin(), r.calls.end(),
                     [](const Call& x, const Call& y) { return x.firstLine < y.firstLine; });
    for (size_t i = 0; i < r.calls.size(); ++i) {
      EXPECT_EQ(r.calls[i].ExportName(), whole.calls[i].ExportName()) << name << " " << i;
      EXPECT_EQ(r.calls[i].failure, whole.calls[i].failure) << name << " " << i;
      EXPECT_EQ(r.calls[i].lastLine, whole.calls[i].lastLine) << name << " " << i;
      EXPECT_EQ(r.calls[i].DurationMs(), whole.calls[i].DurationMs()) << name << " " << i;
    }
    EXPECT_EQ(r.outside, whole.outside) << name;
    EXPECT_EQ(r.banners.size(), whole.banners.size()) << name;
    EXPECT_EQ(facts.bytes, log.size());
    EXPECT_EQ(facts.lines, static_cast<uint64_t>(std::count(log.begin(), log.end(), '\n')));
    EXPECT_EQ(facts.recognised, whole.recognised);
    EXPECT_GT(facts.recognised, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkTest, ::testing::Values(1, 2, 7, 64, 4096, 1 << 20));

TEST(LogStream, OpenCallsAreBounded) {
  // 3000 threads each begin a call that never ends: 1024 are held, the
  // others given up on as they come, oldest first; every call is shown once.
  std::string log;
  for (uint32_t t = 1; t <= 3000; ++t) log += L(t, text::kOnlineReceipt);
  log += L(5000, text::kOnlineReceipt) + L(5000, std::string(text::kClosing) + "1");
  StreamLimits lim;
  lim.maxOpenCalls = 1024;
  std::vector<Call> calls;
  struct Collect : LogEvents {
    std::vector<Call>& c;
    explicit Collect(std::vector<Call>& x) : c(x) {}
    void OnCall(const Call& call) override { c.push_back(call); }
  } collect(calls);
  StringSource src(log);
  FileFacts facts;
  StreamLog(src, collect, lim, nullptr, &facts);
  ASSERT_EQ(calls.size(), 3001u);
  EXPECT_EQ(facts.heldTooLong, 3000u - 1024u + 1u);  // the one that ends needs a place too
  EXPECT_TRUE(calls[0].heldTooLong);
  EXPECT_EQ(calls[0].tid, 1u);
  size_t unfinished = 0, given = 0;
  for (const Call& c : calls) {
    unfinished += c.failure == Failure::Unfinished;
    given += c.heldTooLong;
  }
  EXPECT_EQ(unfinished, 3000u);
  EXPECT_EQ(given, facts.heldTooLong);
  Ran r = RunLog({"x.log"}, {{"x.log", log}}, MakeStamp(2026, 12, 23, 23, 0, 0, 0), Lang::En, lim);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("note: 1977 calls were given up as unfinished: more than 1024 calls were open at once"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("unfinished: given up after"), std::string::npos);
}

// ---- odd files: what is said, and the exit status

struct OddCase {
  const char* name;
  std::string content;
  int rc;
  const char* said;  // in the output (exit 0) or on standard error
  const char* alsoSaid;
};

std::string RealLog() { return ReadFixture("failures.log"); }

// A block of NUL bytes where a line starts, as a power failure leaves it,
// and a run inside the second banner's path.
std::string WithNulRuns() {
  std::string log = RealLog();
  const size_t at = log.find("\r\n", log.size() / 2) + 2;
  log = log.substr(0, at) + std::string(4096, '\0') + log.substr(at);
  const size_t path = log.rfind("qkRN.dll>");
  return log.substr(0, path) + std::string(100, '\0') + log.substr(path);
}

std::string OtherStamps() {
  // The same lines with stamps of another form ("23.12.2026 22:24:28").
  std::string log = RealLog(), out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) out += "23.12.2026 " + line.substr(11, 8) + line.substr(23) + "\n";
  return out;
}

std::string CutInACharacter() {
  std::string log = RealLog();
  // A call whose closing line "返回:0" is cut after the first byte of "返".
  return log + L(364, text::kCardReceipt, "2026-12-23 22:24:30.000") + "2026-12-23 22:24:30.001 [364]" +
         std::string(text::kClosing, 1);
}

const OddCase kOddCases[] = {
    {"Empty", "", 4, "x.log is empty: it holds no line of the library's log", "hint: the library's log is"},
    {"OnlyABom", "\xEF\xBB\xBF", 4, "x.log is empty", nullptr},
    {"Binary", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16) + std::string(300, '\0'), 4,
     "x.log looks like a binary file (309 NUL bytes): it holds no line of the library's log", nullptr},
    {"Utf16", std::string("\xFF\xFE[\0001\0]\0", 8), 4, "x.log is a UTF-16 file", nullptr},
    {"TextOfAnotherProgram", "hello\r\n[12]not the library's\r\n", 4,
     "x.log holds no line of the library's log (2 lines read; the first: \"hello\")", nullptr},
    {"Utf8WithBom", "\xEF\xBB\xBF" + GbkToUtf8(RealLog()), 0,
     "note: the file is UTF-8 (with a byte order mark, as Notepad saves it); read as such",
     "summary: 6 calls\n"},
    {"StampsOfAnotherForm", OtherStamps(), 0,
     "note: time stamps in a form this tool does not read (\"23.12.2026 22:24:28\", 8 of the calls' and loads' stamps)",
     "summary: 6 calls\n"},
    {"ALineOf2MB", L(7, std::string(2 << 20, 'a')) + RealLog(), 0,
     "note: 1 lines longer than 65536 bytes were cut (the first: line 1; the longest 2097180 bytes)",
     "summary: 6 calls\n"},
    {"LastLineCutInACharacter", CutInACharacter(), 0,
     "note: the file ends in the middle of a character: its last line was cut off while being written",
     "\\xb7\"  <- unfinished"},
    {"NulRuns", WithNulRuns(), 0, "note: 4196 NUL bytes and 0 other control bytes in the file, shown as \\xNN",
     "\\bin\\\\x00*100qkRN.dll> Ver:1.0.2.1"},
};

class OddFileTest : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddFileTest, SaidAndExitStatus) {
  const OddCase& c = GetParam();
  Ran r = RunOn(c.content);
  EXPECT_EQ(r.rc, c.rc) << r.out << r.err;
  const std::string& where = c.rc == 0 ? r.out : r.err;
  EXPECT_NE(where.find(c.said), std::string::npos) << where;
  if (c.alsoSaid) {
    EXPECT_NE(where.find(c.alsoSaid), std::string::npos) << where;
  }
  // Nothing printed carries a control byte but the line ends.
  for (char ch : r.out + r.err) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << int(ch);
  if (c.rc == 0) {
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OddFileTest, ::testing::ValuesIn(kOddCases),
                         [](const ::testing::TestParamInfo<OddCase>& i) { return i.param.name; });

TEST(LogStream, EscapedText) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain [1] text", "plain [1] text"},
      {std::string("a\0b", 3), "a\\x00b"},
      {std::string("a\0\0\0\0\0b", 7), "a\\x00*5b"},
      {"tab\there\x1b[31m", "tab\\x09here\\x1b[31m"},
      {"\xB7\xB5\xBB\xD8", "\xB7\xB5\xBB\xD8"},  // two whole characters
      {"\xB7\xB5\xBB", "\xB7\xB5\\xbb"},          // a lead byte without its trail byte
      {"\x80x\xFF", "\\x80x\\xff"},                 // bytes that start no character
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeGbk(c.in), c.out) << c.out;
  EXPECT_EQ(EscapeGbk(std::string(5000, 'a'), 4096), std::string(4096, 'a') + "...(+904 bytes)");
  // Appended: the same text after what is there, which stays as it is.
  for (const Case& c : cases) {
    std::string out = "x\x80";
    AppendEscapedGbk(out, c.in);
    EXPECT_EQ(out, std::string("x\x80") + c.out) << c.out;
  }
}

// A line of the log appended to a line being made: only the appended part
// is converted, whatever is already there (UTF-8 Chinese, here).
TEST(LogStream, AppendedLogTextConvertsOnlyItsPart) {
  Wording w;
  int conversions = 0;
  w.fromLog = [&](const std::string& s) {
    ++conversions;
    return GbkToUtf8(s);
  };
  const std::string before = U8("\xe4\xb8\xad ");  // 中, UTF-8
  struct Case {
    const char* name;
    std::string gbk;
    std::string shown;  // UTF-8
    int conversions;
  };
  const Case cases[] = {
      {"ascii", "[12] GetOnline", "[12] GetOnline", 0},
      {"chinese", "\xd6\xd0\xce\xc4\\qkRN.dll", "\xe4\xb8\xad\xe6\x96\x87\\qkRN.dll", 1},
      {"escaped", std::string("a\0b\xd6", 4), "a\\x00b\\xd6", 0},
      {"empty", "", "", 0},
  };
  for (const Case& c : cases) {
    conversions = 0;
    std::string out = before;
    AppendLogText(out, c.gbk, w);
    EXPECT_EQ(out, before + c.shown) << c.name;
    EXPECT_EQ(conversions, c.conversions) << c.name;
    EXPECT_EQ(ShowLogText(c.gbk, w), c.shown) << c.name;
  }
}

// ---- arguments, the default file

TEST(LogCommand, Arguments) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* err;
  };
  const Case cases[] = {
      {{"--export", "Nothing"}, 2, "unknown export \"Nothing\""},
      {{"--since", "yesterday"}, 2, "--since wants YYYY-MM-DD"},
      {{"--until", "25:00"}, 2, "--until wants YYYY-MM-DD"},
      {{"--last", "1w"}, 2, "--last wants a number and h, m or d (1h, 30m, 2d), not \"1w\""},
      {{"--last"}, 2, "--last wants a value"},
      {{"--card", " "}, 2, "--card wants the card or ID number"},
      {{"--fast"}, 2, "unknown option \"--fast\""},
      {{"a.log", "b.log"}, 2, "one log file only"},
      {{"Z:\\no\\such.log"}, 3, "cannot read Z:\\no\\such.log: error 2 file not found"},
      {{}, 3, "no log file named, and none at D:\\Cafe\\qkpluglog\\qkrn.log: error 2 file not found"},
      {{"x.log", "--html", "nowhere\\p.html"}, 3, "cannot write nowhere\\p.html: error 3"},
  };
  for (const Case& c : cases) {
    Ran r = RunLog(c.args, {{"x.log", ReadFixture("failures.log")}});
    EXPECT_EQ(r.rc, c.rc) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  for (const char* help : {"--help", "-h", "/?"}) {
    Ran r = RunLog({help}, {});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.find("usage: qkCaller log [FILE]"), 0u) << r.out;
  }
  // Without a file: the one beside the library.
  Ran r = RunLog({}, {{kDefault, ReadFixture("calls.log")}});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("summary: 23 calls\n"), std::string::npos);
}

TEST(LogCommand, Spans) {
  EXPECT_EQ(ParseSpan("1h"), 3600000);
  EXPECT_EQ(ParseSpan("30m"), 1800000);
  EXPECT_EQ(ParseSpan("2d"), 2 * 86400000LL);
  for (const char* bad : {"", "h", "1", "1w", "-1h", "1.5h", "123456789h"}) EXPECT_EQ(ParseSpan(bad), -1) << bad;
}

// ---- the filters over a log of several days (make-multiday.sh)

struct FilterCase {
  const char* name;
  std::vector<std::string> args;
  Stamp now;
  uint64_t shown;  // of 46
  const char* note;
};

const Stamp kDuringTheLog = MakeStamp(2026, 12, 23, 23, 30, 0, 0);
const Stamp kLater = MakeStamp(2027, 1, 5, 8, 0, 0, 0);

const FilterCase kFilterCases[] = {
    {"All", {}, kDuringTheLog, 46, nullptr},
    {"SinceADate", {"--since", "2026-12-22"}, kDuringTheLog, 8 + 6 + 3, nullptr},
    {"UntilADate", {"--until", "2026-12-21"}, kDuringTheLog, 23 + 6, nullptr},
    {"ADay", {"--since", "2026-12-22", "--until", "2026-12-22"}, kDuringTheLog, 8, nullptr},
    {"SinceADateAndTime", {"--since", "2026-12-21 18:00"}, kDuringTheLog, 6 + 8 + 6 + 3, nullptr},
    {"UntilAMinuteTakesItsWholeMinute", {"--until", "2026-12-21 09:24"}, kDuringTheLog, 23, nullptr},
    {"UntilASecond", {"--until", "2026-12-21 18:24:28"}, kDuringTheLog, 23 + 2, nullptr},
    // A time of day: today, as the log reaches today ...
    {"TimeOfDayToday", {"--since", "22:00"}, kDuringTheLog, 6 + 3, "note: --since 22:00 read as 2026-12-23 22:00 (today)"},
    // ... else the log's last day, said so; not that time on every day.
    {"TimeOfDayLastDay", {"--since", "23:00"}, kLater, 3,
     "note: --since 23:00 read as 2026-12-23 23:00 (the log's last day; the log does not reach today)"},
    {"UntilTimeOfDay", {"--until", "22:59"}, kDuringTheLog, 23 + 6 + 8 + 6, "read as 2026-12-23 22:59 (today)"},
    {"LastHour", {"--last", "1h"}, kDuringTheLog, 3, "note: --last 1h: the calls since 2026-12-23 22:30:00"},
    {"LastTwoDays", {"--last", "2d"}, kDuringTheLog, 8 + 6 + 3, nullptr},
    {"LastHourOfALogLongPast", {"--last", "30m"}, kLater, 0, nullptr},
    {"Card", {"--card", "8001234"}, kDuringTheLog, 7 + 1 + 1, nullptr},
    {"CardOfTheFailures", {"--card", "1"}, kDuringTheLog, 2, nullptr},
    {"CardOnOneDay", {"--card", "1", "--since", "2026-12-23"}, kDuringTheLog, 1, nullptr},
    {"CardNobodyHas", {"--card", "999"}, kDuringTheLog, 0, nullptr},
    {"FailuresSinceAnHour", {"--failures", "--since", "2026-12-21 18:00", "--until", "2026-12-21 18:59:59"},
     kDuringTheLog, 4, nullptr},
    {"ExportAndDay", {"--export", "RegisterToQK", "--since", "2026-12-22"}, kDuringTheLog, 2 + 2 + 1, nullptr},
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, CallsShown) {
  const FilterCase& c = GetParam();
  std::vector<std::string> args = {"m.log"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Ran r = RunLog(args, {{"m.log", ReadFixture("multiday.log")}}, c.now);
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string want = c.args.empty() ? "summary: 46 calls\n"
                                          : "summary: " + std::to_string(c.shown) + " calls shown of 46\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out.substr(r.out.rfind("summary"));
  if (c.note) {
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out.substr(0, 300);
  }
  // One line per call shown.
  EXPECT_EQ(Count(r.out, "] "), c.shown)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(MultiDay, FilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

TEST(LogFilters, CardsAsLogged) {
  // Every line that carries a number: scard for the card exports, the three
  // numbers of GetActivation.
  const LogRead r = ReadLog(ReadFixture("calls.log"));
  std::map<std::string, std::vector<std::string>> cards;
  for (const Call& c : r.calls)
    if (!c.cards.empty()) cards[c.ExportName()] = c.cards;
  EXPECT_EQ(cards["BrushCardInfoToQK"], (std::vector<std::string>{"8001234"}));
  EXPECT_EQ(cards["AIOBrushSecond"], (std::vector<std::string>{"8001234"}));
  // sCardID and cbIDCard; sIDCard was empty in that run.
  EXPECT_EQ(cards["GetActivation"], (std::vector<std::string>{"8001234", "8001234"}));
}

// ---- by hour

TEST(LogByHour, TableOfTheMultiDayLog) {
  Ran r = RunLog({"m.log", "--by-hour"}, {{"m.log", ReadFixture("multiday.log")}});
  ASSERT_EQ(r.rc, 0) << r.err;
  // No call lines, a row per hour with calls, then the summary.
  EXPECT_EQ(r.out.find("] RegisterToQK:"), std::string::npos);
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line))
    if (line.rfind("2026-", 0) == 0) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u) << r.out;
  struct Want {
    const char* hour;
    int calls, noWindow, refused, failed, timedOut, unfinished;
  };
  const Want want[] = {
      {"2026-12-21 09:00", 23, 0, 3, 0, 0, 0}, {"2026-12-21 18:00", 6, 1, 1, 1, 1, 0},
      {"2026-12-22 10:00", 8, 0, 0, 0, 1, 0},  {"2026-12-23 22:00", 6, 1, 1, 1, 1, 0},
      {"2026-12-23 23:00", 3, 0, 0, 0, 0, 1},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    // hour (two words), six counts, median and slowest ("N ms" each), the bar.
    std::istringstream words(rows[i]);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    ASSERT_EQ(w.size(), 13u) << rows[i];
    EXPECT_EQ(w[0] + " " + w[1], want[i].hour);
    EXPECT_EQ(std::stoi(w[2]), want[i].calls) << rows[i];
    EXPECT_EQ(std::stoi(w[3]), want[i].noWindow) << rows[i];
    EXPECT_EQ(std::stoi(w[4]), want[i].refused) << rows[i];
    EXPECT_EQ(std::stoi(w[5]), want[i].failed) << rows[i];
    EXPECT_EQ(std::stoi(w[6]), want[i].timedOut) << rows[i];
    EXPECT_EQ(std::stoi(w[7]), want[i].unfinished) << rows[i];
    EXPECT_EQ(w[9], "ms");
    EXPECT_EQ(w[11], "ms");
    // The bar: as many x as the hour has failures (one mark a call here).
    const std::string bar = w[12];
    const int failures = want[i].noWindow + want[i].refused + want[i].failed + want[i].timedOut + want[i].unfinished;
    EXPECT_EQ(static_cast<int>(std::count(bar.begin(), bar.end(), 'x')), failures) << rows[i];
    EXPECT_EQ(static_cast<int>(bar.size()), want[i].calls) << rows[i];
  }
  EXPECT_NE(r.out.find("bar: # a call that worked, x a call that failed; calls per mark: 1"), std::string::npos);
  // The slowest of the timed-out hour is the 1000 ms wait that ran out.
  EXPECT_NE(rows[1].find("1002 ms"), std::string::npos) << rows[1];
  // In Chinese, the columns still line up under their heads.
  Ran zh = RunLog({"m.log", "--by-hour"}, {{"m.log", ReadFixture("multiday.log")}}, kDuringTheLog, Lang::Zh);
  EXPECT_NE(zh.out.find(U8(u8"小时")), std::string::npos);
  EXPECT_NE(zh.out.find(U8(u8"超时")), std::string::npos);
}

TEST(LogByHour, MedianFromBuckets) {
  struct Case {
    std::vector<int64_t> ms;
    int64_t median;
  };
  const Case cases[] = {
      {{5}, 5},
      {{0, 0, 5, 5}, 2},
      {{1, 2, 999}, 2},
      {{1002}, 1002},                       // a bucket of one value is that value
      {{1000, 1002, 1019, 5000}, 1007},     // 20 ms buckets above a second: their mean
      {{200000, 300000, 400000}, 300000},   // all in the last bucket
  };
  for (const Case& c : cases) {
    Histogram h;
    SparseHistogram s;
    for (int64_t v : c.ms) {
      h.Add(v);
      s.Add(v);
    }
    EXPECT_EQ(h.Median(), c.median);
    EXPECT_EQ(s.Median(), c.median);
  }
}

// ---- the HTML page

TEST(LogHtml, TimelineOfTheMultiDayLog) {
  Ran r = RunLog({"m.log", "--html", "page.html"}, {{"m.log", ReadFixture("multiday.log")}});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("page.html written"), std::string::npos);
  const std::string& h = r.html;
  ASSERT_FALSE(h.empty());
  // Per hour (the log spans three days): one mark per hour and kind of failure.
  EXPECT_NE(h.find("<h2>Calls per hour</h2>"), std::string::npos);
  EXPECT_EQ(Count(h, "<rect class=\"fail "), 11u);
  uint64_t marked = 0;
  for (size_t at = h.find("<rect class=\"fail "); at != std::string::npos; at = h.find("<rect class=\"fail ", at + 1))
    marked += std::stoul(h.substr(h.find("data-n=\"", at) + 8));
  EXPECT_EQ(marked, 13u);
  EXPECT_EQ(Count(h, "<path class=\"load\""), 5u);  // a load in every run
  EXPECT_EQ(Count(h, "<circle class=\"median\""), 5u);
  EXPECT_EQ(Count(h, "class=\"timeout\""), 3u);
  EXPECT_NE(h.find("<ol class=\"failing\">"), std::string::npos);
  EXPECT_EQ(Count(h, "<li>"), 13u);
  // Stands alone: nothing fetched, nothing run.
  for (const char* never : {"http:", "https:", "src=", "href=", "<script", "url(", "@import", "<link"})
    EXPECT_EQ(h.find(never), std::string::npos) << never;
}

TEST(LogHtml, PerMinuteForADayAndBoundedFailingList) {
  // One day: per minute. 300 failing calls: the first 200 listed, the rest counted.
  std::string log;
  for (int i = 0; i < 300; ++i) {
    char t[32];
    std::snprintf(t, sizeof t, "2026-12-23 10:%02d:%02d.000", i / 60, i % 60);
    log += L(9, text::kControlReceipt, t) + L(9, std::string(text::kCashierLookup) + "0", t) +
           L(9, std::string(text::kClosing) + "0", t);
  }
  Ran r = RunOn(log, {"--html", "p.html"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.html.find("<h2>Calls per minute</h2>"), std::string::npos);
  EXPECT_EQ(Count(r.html, "<rect class=\"fail nowindow\""), 5u);
  EXPECT_EQ(Count(r.html, "<li>"), 200u);
  EXPECT_NE(r.html.find("... and 100 more failing calls"), std::string::npos);
}

TEST(LogHtml, AMonthIsDrawnPerHourAndHandleChangesMarked) {
  // A call every ten minutes for 31 days; the cashier's handle changes on
  // the 10th: the page draws hours, not one mark per call.
  std::string log;
  for (int day = 1; day <= 31; ++day)
    for (int m = 0; m < 24 * 60; m += 10) {
      char t[32];
      std::snprintf(t, sizeof t, "2026-12-%02d %02d:%02d:00.000", day, m / 60, m % 60);
      const std::string h = day < 10 ? "658" : "99001";
      log += L(3, text::kCardReceipt, t) + L(3, std::string(text::kCardLine) + "1", t) +
             L(3, std::string(text::kCashierRegistry) + h, t) + L(3, std::string(text::kCashierLookup) + h, t) +
             L(3, std::string(text::kSending) + "2540", t) + L(3, std::string(text::kSendResult) + "1", t) +
             L(3, std::string(text::kLastError) + "0", t) + L(3, std::string(text::kClosing) + "0", t);
    }
  Ran r = RunOn(log, {"--html", "p.html"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.html.find("<h2>Calls per hour</h2>"), std::string::npos);
  EXPECT_EQ(Count(r.html, "<rect class=\"ok\""), 31u * 24);
  EXPECT_EQ(Count(r.html, "<line class=\"handle\""), 1u);
  EXPECT_LT(r.html.size(), 2u << 20);
  EXPECT_NE(r.out.find("summary: 4464 calls\n"), std::string::npos);
}

TEST(LogHtml, ChineseTexts) {
  Ran r = RunLog({"m.log", "--html", "p.html"}, {{"m.log", ReadFixture("multiday.log")}}, kDuringTheLog, Lang::Zh);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NE(r.html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(r.html.find(U8(u8"每小时的调用")), std::string::npos);
  EXPECT_NE(r.html.find(U8(u8"失败的调用")), std::string::npos);
  EXPECT_NE(r.out.find(U8(u8"已写入 p.html")), std::string::npos);
}

}  // namespace
