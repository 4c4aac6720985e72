// Reading qkrn.log back: lines into calls by thread, what each call found,
// sent and returned, the failures named, the summary. Small logs built from
// the library's own texts, and logs made by real runs of the library
// (testdata/logs, made by make-fixtures.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "LogParse.h"
#include "LogReport.h"
#include "LogStream.h"
#include "uGlobal/uGlobal.h"

namespace {

using namespace qkdiag;
namespace text = qk::text;

// One log line as the library writes it, ending in CR LF. Lines that keep the default time share
// one stamp, so a call made of them lasts 0 ms.
std::string L(uint32_t tid, const std::string& message, const char* time = "2026-12-23 10:00:00.000") {
  return std::string(time) + " [" + std::to_string(tid) + "]" + message + "\r\n";
}

// Passes log text through unchanged and knows a system text for code 2 alone, so the expected
// printouts do not depend on the machine's language or its error messages.
Wording Plain() {
  Wording w;
  w.fromLog = [](const std::string& s) { return s; };
  w.systemText = [](uint32_t code) { return code == 2 ? std::string("file not found") : std::string(); };
  return w;
}

// The printout of a whole log: the calls and other lines, then the summary.
std::string FormatLog(const std::string& text, const LogFilter& filter, const Wording& w, bool loads = false) {
  // The report hands its text to the callback while StreamLog runs, which fills this string. The
  // summary can be asked for only after that, when the calls have been counted.
  std::string out;
  ReportOptions o;
  o.filter = filter;
  o.loads = loads;
  LogReport report(o, w, [&](const std::string& s) { out += s; });
  StringSource src(text);
  StreamLog(src, report, StreamLimits(), nullptr, nullptr);
  return out + report.SummaryText();
}

// Binary mode keeps the CR LF endings as they are in the file. The name is appended directly to
// QK_LOG_FIXTURES, which has to end with a separator. A file that cannot be opened reads as an
// empty string, and the tests then stop at their check of the number of calls.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(QK_LOG_FIXTURES) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- lines and time stamps

TEST(LogLine, Parts) {
  struct Case {
    const char* raw;
    bool hasThread;
    uint32_t tid;
    const char* prefix;
    const char* message;
  };
  // The first bracket pair holding a valid number is the thread, and later ones belong to the
  // message: "10:00 [5][6]inner" is thread 5 with "[6]inner". The prefix loses the space before
  // the bracket. 4294967295 is the largest id that fits, and one more makes the line count as
  // having no thread.
  const Case cases[] = {
      {"2026-12-23 10:00:00.123 [2468]Rn", true, 2468, "2026-12-23 10:00:00.123", "Rn"},
      {"[7]", true, 7, "", ""},
      {"[4294967295]x", true, 4294967295u, "", "x"},
      {"[4294967296]x", false, 0, "", ""},  // no thread id fits 32 bits
      {"[]x", false, 0, "", ""},
      {"[12a]x", false, 0, "", ""},
      {"no thread here", false, 0, "", ""},
      {"10:00 [5][6]inner", true, 5, "10:00", "[6]inner"},
  };
  for (const Case& c : cases) {
    LogLine l = ParseLine(c.raw, 3);
    EXPECT_EQ(l.hasThread, c.hasThread) << c.raw;
    EXPECT_EQ(l.raw, c.raw);
    EXPECT_EQ(l.number, 3u);
    // For lines without a thread the remaining columns are placeholders and are not compared.
    if (!c.hasThread) continue;
    EXPECT_EQ(l.tid, c.tid) << c.raw;
    EXPECT_EQ(l.prefix, c.prefix) << c.raw;
    EXPECT_EQ(l.message, c.message) << c.raw;
  }
}

TEST(LogLine, Stamps) {
  struct Case {
    const char* text;
    bool valid, hasDate;
    int64_t timeOfDay;
  };
  // The last column is milliseconds since midnight: 10:05:07 is 36000000 + 300000 + 7000 =
  // 36307000. A fraction is read as a decimal, so ".9" is 900 ms, and a date alone stands for
  // midnight. Month 13, hour 25, a one-digit minute and four fraction digits each make the whole
  // stamp invalid.
  const Case cases[] = {
      {"2026-12-23 10:00:00.123", true, true, 36000123},
      {"2026/12/23 10:00:00", true, true, 36000000},
      {"2026-12-23", true, true, 0},
      {"2026-12-23 23:59:59.9", true, true, 86399900},
      {"10:05", true, false, 36300000},
      {"10:05:07", true, false, 36307000},
      {"", false, false, 0},
      {"2026-13-01", false, false, 0},
      {"2026-12-23 25:00", false, false, 0},
      {"10:5", false, false, 0},
      {"2026-12-23 10:00:00.1234", false, false, 0},
      {"yesterday", false, false, 0},
  };
  for (const Case& c : cases) {
    Stamp s = ParseStamp(c.text);
    EXPECT_EQ(s.valid, c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(s.hasDate, c.hasDate) << c.text;
    EXPECT_EQ(s.TimeOfDay(), c.timeOfDay) << c.text;
  }
  // Days count across months and years.
  EXPECT_EQ(ParseStamp("2027-01-01").ms - ParseStamp("2026-12-31").ms, 86400000);
  // 2024 is a leap year, so February 29 lies between these dates and they are two days apart.
  EXPECT_EQ(ParseStamp("2024-03-01").ms - ParseStamp("2024-02-28").ms, 2 * 86400000LL);
}

TEST(LogLine, SplitKeepsEmptyLinesButNoEmptyLast) {
  // CR LF and a bare LF both end a line. The blank line in the middle stays as an entry, while the
  // newline at the very end adds none.
  EXPECT_EQ(SplitLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitLines("a\r\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(SplitLines("").empty());
}

// ---- calls from small logs of the library's own lines

std::string Sent(uint32_t tid, const std::string& lookup, uint32_t window, int code, int result,
                 uint32_t lastError, uint32_t answer, const char* t0 = "2026-12-23 10:00:00.000",
                 const char* t1 = "2026-12-23 10:00:00.005") {
  // The part of a call from the window lookup to the closing line; the caller puts a receipt line
  // in front of it. Lookup and sending carry t0, the other three lines t1, so the default times
  // make a call of 5 ms, the duration that many cases expect.
  return L(tid, lookup + std::to_string(window), t0) + L(tid, text::kSending + std::to_string(code), t0) +
         L(tid, text::kSendResult + std::to_string(result), t1) +
         L(tid, text::kLastError + std::to_string(lastError), t1) +
         L(tid, text::kClosing + std::to_string(answer), t1);
}

// A small log holding one call, with what should be read from it. Where the log cannot tell which
// export was called, exportName lists the candidates joined by '|'. A window of 0 means none was
// found, and a duration of -1 that the call has no end. The name becomes part of the test's name,
// so it must be letters and digits.
struct CallCase {
  const char* name;
  std::string log;
  const char* exportName;
  Failure failure;
  uint32_t window;
  int32_t code;  // 0: none known
  uint32_t result;
  int64_t durationMs;
};

// The card receipt is shared by four exports. A helper code settles which one it was: 2540 is
// BrushCardInfoToQK, 2548 is BrushSecond. Without a code, a card line leaves BrushCardInfoToQK or
// ActivationCard, a refusal without a card line leaves AddMember or BrushSecond, and neither line
// leaves all four. Order and number matter: the printing tests pick cases by index and count all
// twelve.
const CallCase kCallCases[] = {
    {"CardSwipe",
     L(9, text::kCardReceipt) + L(9, std::string(text::kCardLine) + "8001234") +
         L(9, std::string(text::kCashierRegistry) + "658") +
         Sent(9, text::kCashierLookup, 658, 2540, 1, 0, 7),
     "BrushCardInfoToQK", Failure::None, 658, 2540, 7, 5},
    {"SharedReceiptToldByCode",
     L(9, text::kCardReceipt) + Sent(9, text::kCashierLookup, 658, 2548, 1, 0, 0), "BrushSecond",
     Failure::None, 658, 2548, 0, 5},
    {"RefusedWithCardLine",
     L(9, text::kCardReceipt) + L(9, std::string(text::kCardLine) + "1") + L(9, text::kGateRefused) +
         L(9, std::string(text::kClosing) + "0"),
     "BrushCardInfoToQK|ActivationCard", Failure::Refused, 0, 0, 0, 0},
    {"RefusedWithoutCardLine",
     L(9, text::kCardReceipt) + L(9, text::kGateRefused) + L(9, std::string(text::kClosing) + "0"),
     "AddMember|BrushSecond", Failure::Refused, 0, 0, 0, 0},
    {"TimedOut",
     L(9, text::kOnlineReceipt) +
         Sent(9, text::kCashierLookup, 658, 2546, 0, 1460, 0, "2026-12-23 10:00:00.000", "2026-12-23 10:00:02.001"),
     "GetOnline", Failure::TimedOut, 658, 2546, 0, 2001},
    {"StaleWindow",
     L(9, text::kUpMachineReceipt) + L(9, std::string(text::kCardLine) + "2") +
         Sent(9, text::kServerLookup, 99999, 2553, 0, 1400, 0),
     "AppUpMachine", Failure::Failed, 99999, 2553, 0, 5},
    {"NoWindowEitherSide",
     L(9, text::kControlReceipt) + L(9, std::string(text::kCashierLookup) + "5") +
         L(9, std::string(text::kServerLookup) + "0") + L(9, std::string(text::kClosing) + "0"),
     "SMControl", Failure::NoWindow, 0, 2542, 0, 0},
    {"CashierThenServer",
     L(9, text::kChargeReceipt) + L(9, std::string(text::kCashierLookup) + "32") +
         Sent(9, text::kServerLookup, 33, 2550, 1, 0, 4294967295u),
     "qkhcbAddCharge", Failure::None, 33, 2550, 4294967295u, 5},
    {"IsOpenReceipt",
     L(9, std::string(text::kScanServerReceipt) + "True") + L(9, std::string(text::kServerIpLine) + "1.2.3.4") +
         Sent(9, text::kServerLookup, 70, 2555, 1, 0, 0),
     "SetScanServerIP", Failure::None, 70, 2555, 0, 5},
    {"MemberError",
     L(9, text::kMemberReceipt) + L(9, std::string(text::kAnyLookup) + "658") +
         L(9, std::string(text::kMemberError) + "Out of memory") + L(9, std::string(text::kClosing) + "1"),
     "GetMember", Failure::Failed, 658, 2552, 1, 0},
    {"UnfinishedAtTheEnd",
     L(9, text::kActivationReceipt) + L(9, std::string(text::kCashierLookup) + "658") +
         L(9, std::string(text::kSending) + "2545"),
     "GetActivation", Failure::Unfinished, 658, 2545, 0, -1},
    {"NullRecordNoNarrowing", L(9, text::kCardReceipt) + L(9, std::string(text::kClosing) + "0"),
     "BrushCardInfoToQK|AddMember|ActivationCard|BrushSecond", Failure::None, 0, 0, 0, 0},
};

// Empty on purpose: it lets two separate lists of cases run through the same test body.
class LogCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(LogCallTest, OneCall) {
  const CallCase& c = GetParam();
  LogRead r = ReadLog(c.log);
  ASSERT_EQ(r.calls.size(), 1u);
  const Call& call = r.calls[0];
  EXPECT_EQ(call.ExportName(), c.exportName);
  EXPECT_EQ(call.failure, c.failure) << FailureName(call.failure);
  EXPECT_EQ(call.window, c.window);
  // A code can be known without a send. The SMControl case that finds no window expects 2542,
  // since its receipt names a single export, while a refused card call with two candidates expects
  // none.
  EXPECT_EQ(call.haveCode, c.code != 0);
  if (c.code != 0) {
    EXPECT_EQ(call.code, c.code);
  }
  EXPECT_EQ(call.finished, c.failure != Failure::Unfinished);
  // An unfinished call has no closing line to read a result from, so the case's 0 is not compared.
  if (call.finished) {
    EXPECT_EQ(call.result, c.result);
  }
  EXPECT_EQ(call.DurationMs(), c.durationMs);
  EXPECT_EQ(call.tid, 9u);
  EXPECT_EQ(call.firstLine, 1u);
  // Every line belongs to the call.
  EXPECT_TRUE(r.outside.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LogCallTest, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase>& i) { return i.param.name; });

// Lookups by the library's own window rule: the two broadcast values name no
// window, as for a value of 32 or less. (Apart from kCallCases, whose calls
// the printing tests count.)
const CallCase kWindowRuleCases[] = {
    {"BroadcastValuesNameNoWindow",
     L(9, text::kControlReceipt) + L(9, std::string(text::kCashierLookup) + "65535") +
         L(9, std::string(text::kServerLookup) + "4294967295") + L(9, std::string(text::kClosing) + "0"),
     "SMControl", Failure::NoWindow, 0, 2542, 0, 0},
};

// A second prefix for the same test, so these cases run through OneCall without changing the size
// or order of kCallCases.
INSTANTIATE_TEST_SUITE_P(WindowRule, LogCallTest, ::testing::ValuesIn(kWindowRuleCases),
                         [](const ::testing::TestParamInfo<CallCase>& i) { return i.param.name; });

TEST(LogCalls, InterleavedThreadsKeptApart) {
  std::string log = L(1, text::kOnlineReceipt) + L(2, text::kCardReceipt) +
                    L(1, std::string(text::kCashierLookup) + "658") + L(2, std::string(text::kCardLine) + "5") +
                    L(2, std::string(text::kCashierLookup) + "0") + L(1, std::string(text::kSending) + "2546") +
                    L(2, std::string(text::kClosing) + "0") + L(1, std::string(text::kSendResult) + "1") +
                    L(1, std::string(text::kLastError) + "0") + L(1, std::string(text::kClosing) + "3");
  LogRead r = ReadLog(log);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].tid, 1u);
  EXPECT_EQ(r.calls[0].ExportName(), "GetOnline");
  EXPECT_EQ(r.calls[0].result, 3u);
  EXPECT_EQ(r.calls[0].failure, Failure::None);
  EXPECT_EQ(r.calls[1].tid, 2u);
  EXPECT_EQ(r.calls[1].ExportName(), "BrushCardInfoToQK|ActivationCard");
  EXPECT_EQ(r.calls[1].failure, Failure::NoWindow);
  EXPECT_EQ(r.calls[1].lastLine, 7u);
}

TEST(LogCalls, ANewReceiptOrBannerOnTheThreadCutsTheCallOff) {
  // A banner holds the library's path and version between fixed texts; both are read back below.
  const std::string banner = std::string(text::kBannerStart) + "D:\\Cafe\\qkRN.dll" + text::kBannerVer +
                             "2018.4.25.0" + text::kBannerEnd;
  std::string log = L(1, banner) + L(1, text::kOnlineReceipt) + L(1, text::kRegisterReceipt) +
                    L(1, std::string(text::kClosing) + "0") + "a line of no thread\r\n" + L(1, text::kOnlineReceipt) +
                    L(1, banner) + L(3, "stray line");
  LogRead r = ReadLog(log);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].failure, Failure::Unfinished);
  EXPECT_EQ(r.calls[1].ExportName(), "RegisterToQK");
  EXPECT_TRUE(r.calls[1].finished);
  EXPECT_EQ(r.calls[2].failure, Failure::Unfinished);
  ASSERT_EQ(r.banners.size(), 2u);
  EXPECT_EQ(r.banners[0].path, "D:\\Cafe\\qkRN.dll");
  EXPECT_EQ(r.banners[0].version, "2018.4.25.0");
  EXPECT_EQ(r.banners[1].line, 7u);
  // Banners, the line of no thread and the stray line stay outside the calls.
  EXPECT_EQ(r.outside, (std::vector<size_t>{1, 5, 7, 8}));
}

TEST(LogCalls, EmptyVersionBanner) {
  // The version text is followed at once by the banner's end. The parser keeps the version as an
  // empty string, and the word "unknown" appears only in the printout.
  const std::string log = L(1, std::string(text::kBannerStart) + "C:\\q.dll" + text::kBannerVer + text::kBannerEnd);
  LogRead r = ReadLog(log);
  ASSERT_EQ(r.banners.size(), 1u);
  EXPECT_EQ(r.banners[0].version, "");
  // The last argument turns on the listing of loads, which the indented line below comes from.
  const std::string out = FormatLog(log, {}, Plain(), true);
  EXPECT_NE(out.find("library loads: 1, versions unknown, first 2026-12-23 10:00:00.000"), std::string::npos) << out;
  EXPECT_NE(out.find("    2026-12-23 10:00:00.000 [1] C:\\q.dll unknown\n"), std::string::npos) << out;
}

// ---- printing

TEST(LogPrint, LastErrorNames) {
  // Plain() has no text for 0, 1460, 1400 or 5, so those names come from LastErrorName itself.
  // Code 2 shows the fallback to the system's text, and 31 the last resort when that text is
  // empty.
  Wording w = Plain();
  EXPECT_EQ(LastErrorName(0, w), "OK");
  EXPECT_EQ(LastErrorName(1460, w), "timed out");
  EXPECT_EQ(LastErrorName(1400, w), "invalid window handle");
  EXPECT_EQ(LastErrorName(5, w), "access denied");
  EXPECT_EQ(LastErrorName(2, w), "file not found");  // the system's text
  EXPECT_EQ(LastErrorName(31, w), "error 31");        // none known
}

TEST(LogPrint, CallLines) {
  // A plain success, a timeout, a refusal and an unfinished call, in that order. Each failed call
  // ends with an arrow and the failure's name, the successful one without. The unfinished call
  // quotes its last logged message in place of a result and a duration.
  LogRead r = ReadLog(kCallCases[0].log + kCallCases[4].log + kCallCases[2].log + kCallCases[10].log);
  ASSERT_EQ(r.calls.size(), 4u);
  Wording w = Plain();
  EXPECT_EQ(FormatCall(r.calls[0], w),
            "2026-12-23 10:00:00.000 [9] BrushCardInfoToQK: window 658, code 2540, send 1 (GetLastError 0 OK), "
            "result 7, 5 ms");
  EXPECT_EQ(FormatCall(r.calls[1], w),
            "2026-12-23 10:00:00.000 [9] GetOnline: window 658, code 2546, send 0 (GetLastError 1460 timed out), "
            "result 0, 2001 ms  <- timed out");
  EXPECT_EQ(FormatCall(r.calls[2], w),
            "2026-12-23 10:00:00.000 [9] BrushCardInfoToQK|ActivationCard: not registered, refused by the gate, "
            "result 0, 0 ms  <- refused by the gate");
  EXPECT_EQ(FormatCall(r.calls[3], w),
            "2026-12-23 10:00:00.000 [9] GetActivation: window 658, code 2545, unfinished: the log of this call "
            "ends with \"" + std::string(text::kSending) + "2545\"  <- unfinished");
}

TEST(LogPrint, FiltersAndSummary) {
  std::string log;
  // All the cases are on thread 9, so they read as one long run. The unfinished call is followed
  // here by another receipt, which cuts it off, and it still counts as unfinished.
  for (const CallCase& c : kCallCases) log += c.log;
  LogRead r = ReadLog(log);
  ASSERT_EQ(r.calls.size(), std::size(kCallCases));
  Wording w = Plain();

  // An empty filter shows everything, so the summary says "12 calls" without "shown of". The
  // eleven finished calls last five times 0 ms, five times 5 ms and once 2001 ms, which puts the
  // median, the sixth, at 5 ms.
  std::string all = FormatLog(log, {}, w);
  EXPECT_NE(all.find("summary: 12 calls\n"), std::string::npos) << all;
  EXPECT_NE(all.find("    GetOnline: 1\n"), std::string::npos);
  EXPECT_NE(all.find("    BrushCardInfoToQK|ActivationCard: 1\n"), std::string::npos);
  EXPECT_NE(all.find("  failures: no window 1, refused by the gate 2, failed 2, timed out 1, unfinished 1\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("  duration: median 5 ms, slowest 2001 ms (GetOnline at 2026-12-23 10:00:00.000 [9])"),
            std::string::npos)
      << all;

  // The seven are 1 without a window, 2 refused, 2 failed, 1 timed out and 1 unfinished. The
  // successful card swipe must be gone from the printout, which the second check confirms by its
  // line.
  LogFilter failures;
  failures.failuresOnly = true;
  std::string f = FormatLog(log, failures, w);
  EXPECT_NE(f.find("summary: 7 calls shown of 12\n"), std::string::npos) << f;
  EXPECT_EQ(f.find("BrushCardInfoToQK: window 658"), std::string::npos);

  // The two matches are the refused call with a card line and the call on a null record. Neither
  // is known to be ActivationCard, but both list it among their candidates.
  LogFilter byExport;
  byExport.exportName = "ActivationCard";  // also the calls that may have been it
  std::string e = FormatLog(log, byExport, w);
  EXPECT_NE(e.find("summary: 2 calls shown of 12\n"), std::string::npos) << e;

  // The calls all start at 10:00:00.000. A limit one millisecond later drops them all, even those
  // that end after it, since the start is what counts. A limit without a date is compared by time
  // of day, so 09:59 lets all twelve through. With a filter set the summary says "shown of" even
  // when nothing is hidden.
  LogFilter since;
  since.haveSince = true;
  since.since = ParseStamp("2026-12-23 10:00:00.001");
  EXPECT_NE(FormatLog(log, since, w).find("summary: 0 calls shown of 12"), std::string::npos);
  since.since = ParseStamp("09:59");
  EXPECT_NE(FormatLog(log, since, w).find("summary: 12 calls shown of 12"), std::string::npos);
  since.since = ParseStamp("2026-12-24");
  EXPECT_NE(FormatLog(log, since, w).find("summary: 0 calls shown"), std::string::npos);
}

// ---- logs made by real runs of the library

TEST(LogFixtures, EveryExportOfOneRun) {
  const std::string log = ReadFixture("calls.log");
  LogRead r = ReadLog(log);
  // The calls qkCaller made, in its order (make-fixtures.sh).
  const std::vector<std::string> made = {
      "GetOnline", "AddMember|BrushSecond", "AddMember|BrushSecond", "RegisterToQK", "BrushCardInfoToQK",
      "ActivationCard", "AddMember", "BrushSecond", "AIOBrushCard", "AppUpMachine", "AppDownMachine",
      "SetScanServerIP", "SetPoliceCenterInfo", "GetActivation", "qkhcbGetSomeStr", "GetDATAttr", "GetMember",
      "GetSomeThing", "qkhcbAddCharge", "SMControl", "NonlicetUserInfoToQK", "AIOBrushSecond", "GetOnline"};
  ASSERT_EQ(r.calls.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(r.calls[i].ExportName(), made[i]) << i;
    EXPECT_TRUE(r.calls[i].finished) << i;
    EXPECT_EQ(r.calls[i].failure, i < 3 ? Failure::Refused : Failure::None) << i;
  }
  // Index 14 is qkhcbGetSomeStr, whose result is a length and not an answer word.
  EXPECT_EQ(r.calls[14].result, 12u);  // the reply's length
  EXPECT_EQ(r.banners.size(), 1u);
  EXPECT_EQ(r.banners[0].version, "1.0.2.1");
  // Nothing outside the calls but the banner.
  EXPECT_EQ(r.outside.size(), 1u);
  std::string out = FormatLog(log, {}, Plain());
  EXPECT_NE(out.find("summary: 23 calls\n"), std::string::npos);
  // One is the refused call at the start, the other the last call of the run.
  EXPECT_NE(out.find("    GetOnline: 2\n"), std::string::npos);
  EXPECT_NE(out.find("failures: no window 0, refused by the gate 3, failed 0, timed out 0, unfinished 0"),
            std::string::npos);
}

TEST(LogFixtures, FailuresNamed) {
  const std::string log = ReadFixture("failures.log");
  LogRead r = ReadLog(log);
  struct Want {
    const char* name;
    Failure failure;
    uint32_t lastError;
  };
  // The second GetOnline column matters most: the call succeeded although its last error reads
  // 1400, the value left by the failed AppUpMachine before it. The outcome must therefore come
  // from the send result and not from the last error.
  const Want want[] = {
      {"RegisterToQK", Failure::None, 0},     {"BrushCardInfoToQK", Failure::TimedOut, 1460},
      {"AppUpMachine", Failure::Failed, 1400}, {"GetOnline", Failure::None, 1400},
      {"RegisterToQK", Failure::NoWindow, 0},  {"SMControl", Failure::Refused, 0},
  };
  ASSERT_EQ(r.calls.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(r.calls[i].ExportName(), want[i].name) << i;
    EXPECT_EQ(r.calls[i].failure, want[i].failure) << i << " " << FailureName(r.calls[i].failure);
    // Calls that sent nothing log no last error, and the 0 in their rows is a placeholder.
    if (r.calls[i].haveLastError) {
      EXPECT_EQ(r.calls[i].lastError, want[i].lastError) << i;
    }
  }
  EXPECT_GE(r.calls[1].DurationMs(), 1000);  // the wait of 1000 ms ran out
  EXPECT_EQ(r.banners.size(), 2u);            // two runs of the tool
  std::string out = FormatLog(log, {}, Plain());
  EXPECT_NE(out.find("send 0 (GetLastError 1460 timed out)"), std::string::npos);
  EXPECT_NE(out.find("send 0 (GetLastError 1400 invalid window handle)"), std::string::npos);
  // Six calls, of which two succeeded and the other four failed in four different ways.
  EXPECT_NE(out.find("failures: no window 1, refused by the gate 1, failed 1, timed out 1, unfinished 0"),
            std::string::npos)
      << out;
}

TEST(LogFixtures, UnfinishedLastCall) {
  const std::string log = ReadFixture("unfinished.log");
  LogRead r = ReadLog(log);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_TRUE(r.calls[0].finished);
  EXPECT_TRUE(r.calls[1].finished);
  const Call& last = r.calls.back();
  EXPECT_EQ(last.ExportName(), "GetActivation");
  EXPECT_EQ(last.failure, Failure::Unfinished);
  // The log stops between the sending line and the send result, so the call counts as sent while
  // its outcome stays open.
  EXPECT_TRUE(last.sent);
  EXPECT_FALSE(last.haveSendResult);
  std::string out = FormatLog(log, {}, Plain());
  EXPECT_NE(out.find("GetActivation: window "), std::string::npos);
  EXPECT_NE(out.find("unfinished: the log of this call ends with \"" + std::string(text::kSending) + "2545\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("unfinished 1"), std::string::npos);
}

TEST(LogFixtures, TwoProcessesInterleaved) {
  const std::string log = ReadFixture("interleaved.log");
  LogRead r = ReadLog(log);
  // The first process waits 3 s for its GetActivation while the second makes
  // its calls; the cashier window, busy, lets the second one's RegisterToQK
  // time out (make-fixtures.sh).
  const std::vector<std::string> first = {"RegisterToQK", "GetActivation", "GetOnline"};
  // RegisterToQK and GetOnline occur in both lists, so a name alone does not tell the processes
  // apart; the thread id does.
  const std::vector<std::string> second = {"RegisterToQK", "BrushCardInfoToQK", "GetOnline", "AppUpMachine",
                                           "AddMember"};
  ASSERT_EQ(r.banners.size(), 2u);
  // Grouping by thread keeps each process's own order, whatever way the lines were mixed. The
  // banners then tell which thread belongs to which process, the first banner being the first
  // process's.
  std::map<uint32_t, std::vector<std::string>> byThread;
  for (const Call& c : r.calls) {
    byThread[c.tid].push_back(c.ExportName());
    EXPECT_TRUE(c.finished) << c.firstLine;
  }
  ASSERT_EQ(byThread.size(), 2u);
  EXPECT_EQ(byThread[r.banners[0].tid], first);
  EXPECT_EQ(byThread[r.banners[1].tid], second);
  // The first process's GetActivation spans the second one's first calls.
  const Call& waiting = r.calls[1];
  // Calls are listed by their first line, so index 1 is the first process's GetActivation and
  // index 2 the second one's RegisterToQK. The latter must begin after the former's first line and
  // before its last, which is what makes the two overlap.
  EXPECT_EQ(waiting.ExportName(), "GetActivation");
  EXPECT_EQ(waiting.result, 1u);
  EXPECT_GT(r.calls[2].firstLine, waiting.firstLine);
  EXPECT_LT(r.calls[2].firstLine, waiting.lastLine);
  // The wait is 3000 ms; the limit leaves 100 ms for stamps that do not fall exactly on its ends.
  EXPECT_GE(waiting.DurationMs(), 2900);
  EXPECT_EQ(r.calls[2].failure, Failure::TimedOut);
  EXPECT_EQ(r.calls[2].tid, r.banners[1].tid);
  std::string out = FormatLog(log, {}, Plain());
  // Three calls of the first process and five of the second.
  EXPECT_NE(out.find("summary: 8 calls\n"), std::string::npos);
  EXPECT_NE(out.find("    RegisterToQK: 2\n"), std::string::npos);
  EXPECT_NE(out.find("    GetOnline: 2\n"), std::string::npos);
  EXPECT_NE(out.find("failures: no window 0, refused by the gate 0, failed 0, timed out 1, unfinished 0"),
            std::string::npos)
      << out;
  // A send that worked does not show the last error an earlier call left.
  EXPECT_NE(out.find("send 1, result 1, "), std::string::npos) << out;
  // The timed-out RegisterToQK may still print 1460 beside its own "send 0"; these two checks rule
  // the number out in the other forms, above all beside a send that worked.
  EXPECT_EQ(out.find("GetLastError 1460 from"), std::string::npos) << out;
  EXPECT_EQ(out.find("send 1 (GetLastError 1460"), std::string::npos) << out;
}

}  // namespace
