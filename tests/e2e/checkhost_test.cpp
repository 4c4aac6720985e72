// qkCaller check-host against the stand-in helper windows of this test,
// configured as qkHelperHost.exe would be: the healthy configuration passes
// every check, and each host fault the stand-in can stage fails the check
// that names it. Whatever the host does, the check sends nothing but the
// queries and message 2552, and leaves no reply of its own behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Config.h"
#include "E2eSupport.h"

namespace {

// A reply of 18 items for GetActivation: items 1 to 15 in their fields,
// two slot items.
const std::string kActivation =
    "0,8001234,13800000000,\"Zhang San\",1,2,330102199001011234,3,2026-01-01,note,\"room 1\","
    "A1,remark,4,vip,5,slot0,slot1";
// Long enough to pass 76 Base64 characters.
const std::string kLongActivation = kActivation + ",slot2-with-more-text,slot3-with-more-text";
const std::string kFifteen = "0,8001234,a,b,1,2,c,3,d,e,f,g,h,4,i";

// The member text whose scrambling with another key the native test shows
// to fail the GBK test for every seed.
std::string Member() {
  std::string m;
  for (int i = 0; i < 10; ++i) m += u8"8001234,张三,100;";
  return m;
}

std::string Healthy(const std::string& activation = kActivation) {
  return "windows = both\n"
         "print = no\n"
         "reply.2545 = " + activation + "\n"
         "reply.2549 = hello\n"
         "reply.2551 = red,green,blue\n"
         "member = " + Member() + "\n";
}

struct CheckCase {
  const char* name;
  std::string config;
  std::string args;
  DWORD exitCode;
  // Parts of one output line, in order; empty: every check line is PASS.
  std::vector<std::string> failLine;
  // mem.dat is left behind by the host (never opened by the check).
  bool memberLeft = false;
};

const CheckCase kCases[] = {
    {"Healthy", Healthy(), "", 0, {}},
    {"HealthyCashierOnly", Healthy(), "--only cashier", 0, {}},
    {"FifteenItems", Healthy(kFifteen), "", 1,
     {"FAIL  cashier 2545 items: 15 items; the library needs at least 16"}},
    {"WrongLengthAnswer", Healthy() + "reply-length = wrong\n", "", 1,
     {"FAIL  cashier 2549 length: answer 6, but the reply decodes to 5 bytes: the library will "
      "drop this reply"}},
    {"Base64LineBreak", Healthy(kLongActivation) + "reply-wrap = 76\n", "", 1,
     {"FAIL  cashier 2545 Base64: character 77 of ",
      " is a carriage return (0x0D): the library steps over it"}},
    {"ReplyAfterAnswer", Healthy() + "reply-late = 100\n", "", 1,
     {"FAIL  cashier 2545 written before answering: the value GetActInfo",
      " appeared after the send had returned"}},
    {"MemberFileLeftOpen", Healthy() + "member.hold = yes\n", "", 1,
     {"FAIL  cashier mem.dat closed: mem.dat cannot be opened exclusively: "}, true},
    {"MemberFileOtherKey", Healthy() + "member.key = Other-key\n", "", 1,
     {"FAIL  cashier mem.dat text: byte ",
      ": mem.dat was most likely scrambled with another key"}},
    {"HandleAsHex", Healthy() + "publish-as = hex\n", "", 1,
     {"FAIL  cashier handle: CslHnd \"", "; read as hexadecimal it is ",
      ", the TfrmHelperCon window: the host wrote it in hex"}},
    {"NoServerWindow", Healthy() + "windows = cashier\n", "", 1,
     {"FAIL  server class search: no top-level window of class TfrmHelperSvr"}},
    {"NoServerWindowCashierOnly", Healthy() + "windows = cashier\n", "--only cashier", 0, {}},
    // The host writes mem.dat at once but answers too late: the check does
    // not touch a file whose answer it never got.
    {"SlowAnswer", Healthy() + "delay.2552 = 800\n", "--only cashier --timeout 300", 1,
     {"FAIL  cashier 2552 answer: no answer within 300 ms (--timeout; the library waits 1000 ms)"},
     true},
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool LineHas(const std::string& line, const std::vector<std::string>& parts) {
  if (line.compare(0, parts[0].size(), parts[0]) != 0) return false;
  size_t at = parts[0].size();
  for (size_t i = 1; i < parts.size(); ++i) {
    at = line.find(parts[i], at);
    if (at == std::string::npos) return false;
    at += parts[i].size();
  }
  return true;
}

// The values under HKLM Software\Brivane\qkrnEx.
std::vector<std::string> MailboxValues() {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD n = sizeof name;
    if (::RegEnumValueA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    out.emplace_back(name, n);
  }
  ::RegCloseKey(key);
  return out;
}

std::string MemberPath() { return e2e::ExeDir() + "mem.dat"; }

class CheckHostTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA(MemberPath().c_str());
  }
  void TearDown() override {
    ::DeleteFileA(MemberPath().c_str());
    e2e::ClearReplies();
  }
};

TEST_P(CheckHostTest, NamesEachHostFault) {
  const CheckCase& c = GetParam();
  qkhost::HostConfig config;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig(c.config, &config, &error)) << error;
  qkhost::HelperHost host;
  qkhost::Installed installed = qkhost::InstallConfig(host, config);
  ASSERT_TRUE(host.Start(config.options));

  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host " + c.args, 120000);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(r.err, "");

  std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("qkCaller check-host: ", 0), 0u) << lines[0];
  if (c.failLine.empty()) {
    // One verdict per line; hints only follow a WARN or FAIL. Then an empty
    // line and the count.
    ASSERT_GT(lines.size(), 3u);
    for (size_t i = 1; i + 2 < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("PASS  ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 3) + " passed, 0 failed, 0 warnings, 0 skipped");
  } else {
    bool found = false;
    for (const std::string& l : lines) found = found || LineHas(l, c.failLine);
    EXPECT_TRUE(found) << c.failLine[0] << "\n" << r.out;
  }
  // --only cashier leaves the server window alone.
  if (c.args.rfind("--only cashier", 0) == 0) {
    EXPECT_EQ(r.out.find("server"), std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("PASS  cashier class search"), std::string::npos) << r.out;
  }

  // Nothing but the queries and message 2552 reached the windows.
  size_t asked = 0;
  for (const qkhost::Received& m : host.Received_()) {
    ++asked;
    const bool query = m.message == WM_COPYDATA &&
                       (m.code == 2545 || m.code == 2549 || m.code == 2551);
    EXPECT_TRUE(query || m.message == 2552) << qkhost::HelperHost::Describe(m);
    if (m.message == WM_COPYDATA && m.code == 2545) {
      EXPECT_EQ(m.side, qkhost::Side::Cashier);
    }
  }
  EXPECT_GT(asked, 0u);
  host.Stop();
  // Every reply value the host wrote was taken out again, late ones too.
  EXPECT_TRUE(MailboxValues().empty()) << MailboxValues()[0];
  // mem.dat was consumed, unless the host held it open.
  if (installed.memberFile) installed.memberFile->Release();
  const bool memberLeft = ::GetFileAttributesA(MemberPath().c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_EQ(memberLeft, c.memberLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckHostTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

// A published value that the library takes for no window: 65535 stands for
// every top-level window, and is named so, not as "32 or less".
TEST(CheckHostValues, NoWindowValuesNamedForWhatTheyAre) {
  const std::pair<const char*, const char*> cases[] = {
      {"65535", "FAIL  cashier handle: CslHnd \"65535\" is 65535, a value that names no window (65535 and "
                "4294967295 stand for every top-level window): the library takes it for no window"},
      {"32", "FAIL  cashier handle: CslHnd \"32\" is 32 or less: the library takes it for no window"},
  };
  for (const auto& c : cases) {
    e2e::ClearHandles();
    qkhost::HostConfig config;
    std::string error;
    ASSERT_TRUE(qkhost::ParseConfig(Healthy(), &config, &error)) << error;
    qkhost::HelperHost host;
    qkhost::Installed installed = qkhost::InstallConfig(host, config);
    ASSERT_TRUE(host.Start(config.options));
    qkhost::HelperHost::PublishValue("CslHnd", c.first);
    e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host --only cashier", 120000);
    EXPECT_EQ(r.exitCode, 1u) << r.out;
    EXPECT_NE(r.out.find(std::string(c.second) + "\n"), std::string::npos) << r.out;
    // The library sends to no window then: nothing is asked, and the count
    // line ends the report.
    EXPECT_NE(r.out.find("SKIP  cashier requests: no window to ask"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n2 passed, 1 failed, 0 warnings, 1 skipped\n"), std::string::npos) << r.out;
    ::DeleteFileA(MemberPath().c_str());
    e2e::ClearReplies();
  }
  e2e::ClearHandles();
}

// ---- the command line

struct ArgCase {
  const char* name;
  std::string args;
  std::string err;
};

const ArgCase kBadArgs[] = {
    {"UnknownSide", "--only kitchen", "qkCaller check-host: --only wants cashier or server, not \"kitchen\""},
    {"NoSide", "--only", "qkCaller check-host: --only wants cashier or server"},
    {"TimeoutNotANumber", "--timeout soon", "qkCaller check-host: --timeout wants milliseconds"},
    {"TimeoutZero", "--timeout 0", "qkCaller check-host: --timeout wants milliseconds"},
    {"UnknownOption", "--all", "qkCaller check-host: unknown argument \"--all\""},
};

class CheckHostArgsTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CheckHostArgsTest, RefusesBeforeAskingAnything) {
  e2e::ClearHandles();
  qkhost::HelperHost host;
  ASSERT_TRUE(host.Start(qkhost::HostOptions{}));
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host " + GetParam().args);
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_EQ(r.err.rfind(GetParam().err, 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(host.Received_().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckHostArgsTest, ::testing::ValuesIn(kBadArgs),
                         [](const ::testing::TestParamInfo<ArgCase>& i) { return i.param.name; });

// The help says what the check does to a host. (That the tool imports no
// qkWrtLog.dll is checked on its import table: test caller.imports.)
TEST(CheckHostHelp, SaysItIsForTestMachines) {
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host --help");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out.rfind("usage: qkCaller check-host [--only cashier|server] [--timeout MS]", 0), 0u);
  EXPECT_NE(r.out.find("Meant for test machines"), std::string::npos);
  EXPECT_NE(r.out.find("no one-way request"), std::string::npos);
  e2e::ChildResult tool = e2e::RunChild("qkCaller.exe", "--help");
  EXPECT_NE(tool.out.find("qkCaller check-host [--only cashier|server] [--timeout MS]"),
            std::string::npos);
  EXPECT_NE(tool.out.find("for test machines"), std::string::npos);
}

}  // namespace
