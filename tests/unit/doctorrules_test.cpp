// The doctor's decisions: the integrity levels of caller and helper, and
// what a published handle value means.
#include <gtest/gtest.h>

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
};

class DoctorHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(DoctorHandleTest, Judged) {
  const HandleCase& c = GetParam();
  Finding f = JudgeHandle(c.facts);
  EXPECT_EQ(f.verdict, c.verdict);
  EXPECT_NE(f.found.find(c.found), std::string::npos) << f.found;
  if (*c.hint == '\0')
    EXPECT_EQ(f.hint, "");
  else
    EXPECT_NE(f.hint.find(c.hint), std::string::npos) << f.hint;
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorHandleTest, ::testing::ValuesIn(kHandleCases),
                         [](const ::testing::TestParamInfo<HandleCase>& i) { return i.param.name; });

}  // namespace
