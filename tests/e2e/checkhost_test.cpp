// qkCaller check-host against the stand-in helper windows of this test,
// configured as qkHelperHost.exe would be: the healthy configuration passes
// every check, and each host fault the stand-in can stage fails the check
// that names it. Whatever the host does, the check sends nothing but the
// queries and message 2552, and leaves no reply of its own behind.
#include <gtest/gtest.h>

#include <cstdio>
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
    {"NoServerWindow", Healthy() + "windows = cashier\n", "", 1,
     {"FAIL  server class search: no top-level window of class TfrmHelperSvr"}},
    {"NoServerWindowCashierOnly", Healthy() + "windows = cashier\n", "--only cashier", 0, {}},
    // The host writes mem.dat at once but answers too late: the check does
    // not touch a file whose answer it never got.
    {"SlowAnswer", Healthy() + "delay.2552 = 800\n", "--only cashier --timeout 300", 1,
     {"FAIL  cashier 2552 answer: no answer within 300 ms (--timeout; the library waits 1000 ms)"},
     true},
    // Under --lang zh every line is Chinese; the verdict words and the check
    // names stay as they are.
    {"HealthyInChinese", Healthy(), "--lang zh", 0, {}},
    {"FifteenItemsInChinese", Healthy(kFifteen), "--lang zh", 1,
     {u8"FAIL  cashier 2545 items: 15 项；库至少需要 16 项"}},
    {"Base64LineBreakInChinese", Healthy(kLongActivation) + "reply-wrap = 76\n", "--lang zh", 1,
     {u8"FAIL  cashier 2545 Base64: ", u8" 个字符中的第 77 个是回车符（0x0D）：库会跳过它"}},
    {"MemberFileOtherKeyInChinese", Healthy() + "member.key = Other-key\n", "--lang zh", 1,
     {u8"FAIL  cashier mem.dat text: ", u8"：mem.dat 很可能是用别的密钥加扰的"}},
    {"SlowAnswerInChinese", Healthy() + "delay.2552 = 800\n", "--only cashier --timeout 300 --lang zh", 1,
     {u8"FAIL  cashier 2552 answer: 300 毫秒内没有应答（--timeout；库会等 1000 毫秒）"}, true},
};

bool IsChinese(const std::string& args) { return args.find("--lang zh") != std::string::npos; }

bool HasNonAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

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

// What every run of the check leaves: nothing but the queries and message
// 2552 reached the windows (some did when asked is true, none otherwise),
// every reply value the host wrote was taken out again, late ones too, and
// mem.dat was consumed unless the host held it open. Stops the host.
void ExpectOnlyQueriesAndNothingLeft(qkhost::HelperHost& host, qkhost::Installed& installed, bool asked,
                                     bool memberLeft) {
  size_t messages = 0;
  for (const qkhost::Received& m : host.Received_()) {
    ++messages;
    const bool query = m.message == WM_COPYDATA &&
                       (m.code == 2545 || m.code == 2549 || m.code == 2551);
    EXPECT_TRUE(query || m.message == 2552) << qkhost::HelperHost::Describe(m);
    if (m.message == WM_COPYDATA && m.code == 2545) {
      EXPECT_EQ(m.side, qkhost::Side::Cashier);
    }
  }
  EXPECT_EQ(messages > 0, asked) << messages;
  host.Stop();
  EXPECT_TRUE(MailboxValues().empty()) << MailboxValues()[0];
  if (installed.memberFile) installed.memberFile->Release();
  const bool left = ::GetFileAttributesA(MemberPath().c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_EQ(left, memberLeft);
}

class CheckHostRun : public ::testing::Test {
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

class CheckHostTest : public CheckHostRun, public ::testing::WithParamInterface<CheckCase> {};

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
  const bool zh = IsChinese(c.args);
  if (zh) {
    // Every line says its finding in Chinese: the head, each verdict, each
    // hint (past its word), the count.
    const std::string hintWord = u8"      提示：";
    for (const std::string& l : lines) {
      if (l.empty()) continue;
      const bool hint = l.rfind(hintWord, 0) == 0;
      EXPECT_TRUE(HasNonAscii(hint ? l.substr(hintWord.size()) : l)) << l;
      EXPECT_EQ(l.find("hint:"), std::string::npos) << l;
    }
  }
  if (c.failLine.empty()) {
    // One verdict per line; hints only follow a WARN or FAIL. Then an empty
    // line and the count.
    ASSERT_GT(lines.size(), 3u);
    for (size_t i = 1; i + 2 < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("PASS  ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[lines.size() - 2], "");
    const std::string passed = std::to_string(lines.size() - 3);
    EXPECT_EQ(lines.back(), zh ? passed + u8" 项通过，0 项失败，0 项警告，0 项跳过"
                               : passed + " passed, 0 failed, 0 warnings, 0 skipped");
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

  ExpectOnlyQueriesAndNothingLeft(host, installed, true, c.memberLeft);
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

// A published value that names a window of another class (here the
// server helper's): the library would send the cashier's requests there.
// The check names the window's class and asks that window nothing.
TEST(CheckHostValues, AWindowOfAnotherClassIsNotAsked) {
  e2e::ClearHandles();
  qkhost::HostConfig config;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig(Healthy(), &config, &error)) << error;
  qkhost::HelperHost host;
  qkhost::Installed installed = qkhost::InstallConfig(host, config);
  ASSERT_TRUE(host.Start(config.options));
  const std::string server = std::to_string(host.WindowValue(qkhost::Side::Server));
  qkhost::HelperHost::PublishValue("CslHnd", server);
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host --only cashier", 120000);
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  EXPECT_NE(r.out.find("FAIL  cashier handle: CslHnd \"" + server +
                       "\" names a window of class \"TfrmHelperSvr\", not TfrmHelperCon\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("SKIP  cashier requests: window " + server +
                       " is of class \"TfrmHelperSvr\", not TfrmHelperCon: the library's requests would go "
                       "to that window, which is not this helper; nothing is asked of it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n\n2 passed, 1 failed, 0 warnings, 1 skipped\n"), std::string::npos) << r.out;
  ExpectOnlyQueriesAndNothingLeft(host, installed, false, false);
  e2e::ClearHandles();
}

// A host that writes its handles in hex ("%X"): the text of a window such
// as 0x2003A has a letter, and the library reads no handle from it and
// finds the window by its class; the text of 0x20040 is "20040", decimal
// digits only, which the library reads as window 20040: no window, or some
// other program's. Which of the two a run gets is the system's choice, so
// the lines expected are worked out from the handles the host got. Either
// way the check says the host wrote the handle in hex, and it asks only a
// window of the helper's class.
TEST_F(CheckHostRun, HandleAsHexNamedWhicheverDigitsItHas) {
  qkhost::HostConfig config;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig(Healthy() + "publish-as = hex\n", &config, &error)) << error;
  qkhost::HelperHost host;
  qkhost::Installed installed = qkhost::InstallConfig(host, config);
  ASSERT_TRUE(host.Start(config.options));

  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "check-host", 120000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  struct SideLines {
    qkhost::Side side;
    const char* name;
    const char* value;
    const char* cls;
  };
  const SideLines sides[] = {{qkhost::Side::Cashier, "cashier", "CslHnd", "TfrmHelperCon"},
                             {qkhost::Side::Server, "server", "SvrHnd", "TfrmHelperSvr"}};
  bool anyAsked = false;
  for (const SideLines& s : sides) {
    const uint32_t window = host.WindowValue(s.side);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(window));
    const bool digitsOnly = std::string(hex).find_first_not_of("0123456789") == std::string::npos;
    const std::string head = std::string("FAIL  ") + s.name + " handle: " + s.value + " \"" + hex + "\" ";
    const std::string note = "; read as hexadecimal it is " + std::to_string(window) + ", the " + s.cls +
                             " window: the host wrote it in hex\n";
    SCOPED_TRACE(hex);
    if (digitsOnly) {
      // Named as what window 20040 is (none, another program's, a child),
      // and not asked: that window is no helper of the host.
      const size_t at = r.out.find(head);
      ASSERT_NE(at, std::string::npos) << r.out;
      const std::string line = r.out.substr(at, r.out.find('\n', at) + 1 - at);
      ASSERT_GT(line.size(), note.size()) << line;
      EXPECT_EQ(line.substr(line.size() - note.size()), note) << line;
      EXPECT_NE(r.out.find(std::string("SKIP  ") + s.name + " requests: "), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(head + "is not decimal text (the library reads 0, no handle)" + note),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(std::string("PASS  ") + s.name + " responsive: window " + std::to_string(window) +
                           " is not hung"),
                std::string::npos)
          << r.out;
      anyAsked = true;
    }
    EXPECT_NE(r.out.find(std::string("PASS  ") + s.name + " class search: finds window " + std::to_string(window) +
                         "\n"),
              std::string::npos)
        << r.out;
  }
  ExpectOnlyQueriesAndNothingLeft(host, installed, anyAsked, false);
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
