// The doctor's decisions: the integrity levels of caller and helper, what a
// published handle value means, how long the caller has been quiet, which
// program beside the library is the caller's, the log folder's hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DoctorRules.h"

namespace {

using qkcall::Verdict;
using namespace qkdiag;

struct LevelCase {
  uint32_t caller, helper;
  Verdict verdict;
};

// Every pair of the levels a process runs at: only a helper above the caller
// keeps WM_COPYDATA out.
TEST(DoctorIntegrity, EachPairOfLevels) {
  const uint32_t levels[] = {kIntegrityUntrusted, kIntegrityLow, kIntegrityMedium,
                             kIntegrityMediumPlus, kIntegrityHigh, kIntegritySystem};
  for (uint32_t c : levels) {
    for (uint32_t h : levels) {
      Finding f = CompareIntegrity(true, c, h);
      EXPECT_EQ(f.verdict, h > c ? Verdict::Warn : Verdict::Ok) << std::hex << c << " " << h;
      EXPECT_EQ(f.hint.empty(), h <= c) << std::hex << c << " " << h;
      if (h > c) {
        EXPECT_NE(f.hint.find("allow WM_COPYDATA"), std::string::npos);
      }
    }
  }
}

TEST(DoctorIntegrity, NamesAndLevelsBetween) {
  const LevelCase cases[] = {
      {0x2000, 0x2010, Verdict::Warn},  // a level between the named ones still counts
      {0x3000, 0x2000, Verdict::Ok},
      {0x2000, 0x2000, Verdict::Ok},
  };
  for (const LevelCase& c : cases) EXPECT_EQ(CompareIntegrity(true, c.caller, c.helper).verdict, c.verdict);
  EXPECT_EQ(CompareIntegrity(false, 0, 0).verdict, Verdict::Warn);
  EXPECT_EQ(IntegrityName(kIntegrityMedium), "medium");
  EXPECT_EQ(IntegrityName(kIntegrityHigh), "high");
  EXPECT_EQ(IntegrityName(0x2010), "medium");
  EXPECT_EQ(IntegrityName(kIntegrityLow), "low");
  EXPECT_EQ(IntegrityName(kIntegritySystem), "system");
  EXPECT_NE(CompareIntegrity(true, 0x2000, 0x3000).found.find("this caller medium (0x2000), helper high (0x3000)"),
            std::string::npos);
}

// The verdict, a part of the finding, and a part of the hint ("": none).
void ExpectFinding(const Finding& f, Verdict verdict, const char* found, const char* hint) {
  EXPECT_EQ(f.verdict, verdict);
  EXPECT_NE(f.found.find(found), std::string::npos) << f.found;
  if (*hint == '\0')
    EXPECT_EQ(f.hint, "");
  else
    EXPECT_NE(f.hint.find(hint), std::string::npos) << f.hint;
}

struct HandleCase {
  const char* name;
  HandleFacts facts;
  Verdict verdict;
  const char* found;  // part of the finding
  const char* hint;   // part of the hint ("" for none)
};

HandleFacts Facts(bool key, bool present, const char* type, bool text, const char* value,
                  uint32_t handle, bool window, const char* cls, uint32_t search) {
  HandleFacts f;
  f.side = "cashier";
  f.expectedClass = "TfrmHelperCon";
  f.keyOpened = key;
  f.present = present;
  f.typeName = type;
  f.isText = text;
  f.text = value;
  f.handle = handle;
  f.isWindow = window;
  f.className = cls;
  f.owner = "host.exe (pid 7)";
  f.classSearch = search;
  f.hostRunning = true;  // the other side's window is there
  return f;
}

HandleFacts Changed(HandleFacts f, void (*change)(HandleFacts&)) {
  change(f);
  return f;
}

const char kRestarted[] = "the host's cashier program was restarted or has stopped; start it again";

const HandleCase kHandleCases[] = {
    {"Healthy", Facts(true, true, "REG_SZ", true, "658", 658, true, "TfrmHelperCon", 658), Verdict::Ok,
     "REG_SZ \"658\" -> 658, window of class TfrmHelperCon owned by host.exe (pid 7)", ""},
    {"Stale", Facts(true, true, "REG_SZ", true, "99999", 99999, false, "", 0), Verdict::Fail,
     "-> 99999, which names no window; class search for TfrmHelperCon finds nothing", kRestarted},
    {"OtherClass", Facts(true, true, "REG_SZ", true, "33", 33, true, "Edit", 658), Verdict::Fail,
     "window of class Edit owned by host.exe (pid 7) (TfrmHelperCon expected)", kRestarted},
    {"ThirtyTwo", Facts(true, true, "REG_SZ", true, "32", 32, false, "", 658), Verdict::Fail,
     "32 or less: no window", kRestarted},
    {"NotText", Facts(true, true, "REG_DWORD", false, "", 0, false, "", 658), Verdict::Fail,
     "REG_DWORD, not text: the library reads it as no handle; class search for TfrmHelperCon finds 658",
     "writes its handle as text"},
    {"NoValueClassFound", Facts(true, false, "", false, "", 0, false, "", 658), Verdict::Warn,
     "no value; class search for TfrmHelperCon finds 658", "finds the window by its class"},
    {"NoHost", Facts(true, false, "", false, "", 0, false, "", 0), Verdict::Fail,
     "no value; class search for TfrmHelperCon finds nothing", kRestarted},
    {"NoKey", Facts(false, false, "", false, "", 0, false, "", 0), Verdict::Fail,
     "no key, so no value", "no cashier helper is running"},
    {"TextNoHandleClassFound", Facts(true, true, "REG_SZ", true, "42 ", 0, false, "", 658), Verdict::Warn,
     "REG_SZ \"42 \" -> 0 (no handle); class search for TfrmHelperCon finds 658", "by the library's rule"},
    {"EmptyTextNoWindow", Facts(true, true, "REG_SZ", true, "", 0, false, "", 0), Verdict::Fail,
     "-> 0 (no handle)", kRestarted},
    // No helper window of either side: one hint, the same for both lines.
    {"NothingRunning",
     Changed(Facts(true, false, "", false, "", 0, false, "", 0), [](HandleFacts& f) { f.hostRunning = false; }),
     Verdict::Fail, "no value; class search for TfrmHelperCon finds nothing",
     "no helper window of the host is running: start the host"},
    {"StaleNothingRunning",
     Changed(Facts(true, true, "REG_SZ", true, "99999", 99999, false, "", 0),
             [](HandleFacts& f) { f.hostRunning = false; }),
     Verdict::Fail, "which names no window", "no helper window of the host is running"},
    // 65535 and -1 (4294967295) stand for every window: no window of the host.
    {"Broadcast", Facts(true, true, "REG_SZ", true, "65535", 65535, false, "", 658), Verdict::Fail,
     "-> 65535, a value that names no window (65535 and 4294967295 stand for every top-level window)", kRestarted},
    {"AllOnes", Facts(true, true, "REG_SZ", true, "-1", 0xFFFFFFFFu, false, "", 658), Verdict::Fail,
     "-> 4294967295, a value that names no window", kRestarted},
    // The right window, but it has not read its messages for 5 s.
    {"Hung",
     Changed(Facts(true, true, "REG_SZ", true, "658", 658, true, "TfrmHelperCon", 658),
             [](HandleFacts& f) { f.hung = true; }),
     Verdict::Fail, "class search for TfrmHelperCon finds 658; the window is hung",
     "the host's cashier program is hung: every call to it waits and fails (send result 1460"},
    {"ClassSearchWindowHung",
     Changed(Facts(true, false, "", false, "", 0, false, "", 658), [](HandleFacts& f) { f.classSearchHung = true; }),
     Verdict::Fail, "finds 658; the window is hung", "cashier program is hung"},
};

class DoctorHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(DoctorHandleTest, Judged) {
  const HandleCase& c = GetParam();
  ExpectFinding(JudgeHandle(c.facts), c.verdict, c.found, c.hint);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorHandleTest, ::testing::ValuesIn(kHandleCases),
                         [](const ::testing::TestParamInfo<HandleCase>& i) { return i.param.name; });

// The log's last line against now: quiet for an hour or more is a WARN.
struct LastLineCase {
  const char* name;
  const char* last;
  const char* now;
  Verdict verdict;
  const char* found;
  const char* hint;
};

const LastLineCase kLastLineCases[] = {
    {"Recent", "2026-12-23 22:43:34.430", "2026-12-23 22:50:00.000", Verdict::Ok,
     "the caller last wrote to the log 6 min ago", ""},
    {"JustUnderAnHour", "2026-12-23 21:50:00.001", "2026-12-23 22:50:00.000", Verdict::Ok, "59 min ago", ""},
    {"AnHour", "2026-12-23 21:50:00.000", "2026-12-23 22:50:00.000", Verdict::Warn, "1 h 0 min ago",
     "has not called the library for a long time"},
    {"OverMidnight", "2026-12-23 23:30:00", "2026-12-24 02:45:10", Verdict::Warn, "3 h 15 min ago", "long time"},
    {"Days", "2026-12-20 10:00:00", "2026-12-23 12:30:00", Verdict::Warn, "3 days 2 h ago", "long time"},
    {"ClockSetBack", "2026-12-24 10:00:00", "2026-12-23 10:00:00", Verdict::Warn,
     "later than this computer's clock", "check the date and time"},
    {"SecondsAheadIsNow", "2026-12-23 10:00:30", "2026-12-23 10:00:00", Verdict::Ok, "0 min ago", ""},
    {"NoDate", "22:43:34.430", "2026-12-23 22:50:00.000", Verdict::Ok, "has no date", ""},
    {"NoStamp", "", "2026-12-23 22:50:00.000", Verdict::Ok, "has no date", ""},
};

class DoctorLastLineTest : public ::testing::TestWithParam<LastLineCase> {};

TEST_P(DoctorLastLineTest, Judged) {
  const LastLineCase& c = GetParam();
  ExpectFinding(JudgeLastLine(c.last, c.now), c.verdict, c.found, c.hint);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorLastLineTest, ::testing::ValuesIn(kLastLineCases),
                         [](const ::testing::TestParamInfo<LastLineCase>& i) { return i.param.name; });

// The caller's program: the one .exe beside the library that is not a tool
// of this kit (nor the host's qkServer.exe marker).
TEST(DoctorCaller, OneProgramBesideTheLibrary) {
  struct Case {
    std::vector<std::string> names;
    const char* found;
    size_t candidates;
  };
  const Case cases[] = {
      {{"qkCaller.exe", "RealName.exe"}, "RealName.exe", 1},
      {{"QKCALLER.EXE", "qkHelperHost.exe", "memtool.exe", "qkServer.exe", "caller.exe"}, "caller.exe", 1},
      {{"qkCaller.exe"}, "", 0},
      {{}, "", 0},
      {{"a.exe", "qkCaller.exe", "b.exe"}, "", 2},
  };
  for (const Case& c : cases) {
    const CallerGuess g = GuessCaller(c.names);
    EXPECT_EQ(g.found, c.found);
    EXPECT_EQ(g.candidates, c.candidates);
  }
}

// The log folder's hint follows the error: a path that is not there is not
// a matter of rights.
TEST(DoctorLogFolder, HintByError) {
  const std::pair<uint32_t, const char*> cases[] = {
      {3, "is not there"}, {2, "is not there"}, {5, "give this user the right to write"},
      {19, "write-protected"}, {112, "disk is full"}, {1234, "check the folder's rights and the drive"},
  };
  for (const auto& c : cases) EXPECT_NE(LogFolderHint(c.first).find(c.second), std::string::npos) << c.first;
  EXPECT_EQ(LogFolderHint(3).find("right to write"), std::string::npos);
}

}  // namespace
