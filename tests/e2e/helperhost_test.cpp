// The stand-in host program qkHelperHost.exe: its configuration file, and
// the program itself run as a child process against the real library in
// this process: the windows it opens, the answers, delays, replies and
// member file it was told, one line per message on its output and in its
// record file, and its stop file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Config.h"
#include "E2eSupport.h"
#include "qkrn.h"

namespace {

using qkhost::HostConfig;
using Lines = std::vector<std::string>;

// ---- the configuration file

TEST(HostConfigTest, ReadsEveryKey) {
  // The text mixes the forms a file may take: a byte order mark before the first comment, a blank
  // line, one line ending in CRLF, uneven spaces, a decimal and a hexadecimal number. The u8
  // literals feed in UTF-8, while the expected texts below are plain literals, so those
  // comparisons hold only if this source is built with GBK as its execution character set.
  const std::string text =
      "\xEF\xBB\xBF# a comment\n"
      "\n"
      "windows = cashier\n"
      "publish = none\n"
      "answer = 5\n"
      "answer.2540 = 0x10\r\n"
      "delay = 20\n"
      "delay.2546 = 300\n"
      "answer.2547 = 4294967295\n"
      u8"reply.2545 = OK,8001234,张三\n"
      "reply.2549 =   text with = inside  \n"
      u8"member = 8001234,李四\n"
      "member.dir = C:\\cafe\n"
      "record = messages.txt\n"
      "print = no\n"
      "seconds = 30\n"
      "stop-file = stop.flag\n";
  HostConfig c;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig(text, &c, &error)) << error;
  EXPECT_TRUE(c.options.cashier);
  EXPECT_FALSE(c.options.server);
  EXPECT_FALSE(c.options.publishCashier);
  EXPECT_FALSE(c.options.publishServer);
  EXPECT_EQ(c.DefaultRule().answer, 5u);
  EXPECT_EQ(c.DefaultRule().delayMs, 20u);
  // Three codes have a rule of their own: 2540 and 2547 through an answer, 2546 through a delay.
  // Reply texts for 2545 and 2549 add none. The size is asserted before the lookups because
  // operator[] would quietly insert a missing code.
  std::map<uint32_t, qkhost::Rule> rules = c.Rules();
  ASSERT_EQ(rules.size(), 3u);
  // A code's own answer keeps the default delay, and its own delay the
  // default answer.
  EXPECT_EQ(rules[2540].answer, 16u);
  EXPECT_EQ(rules[2540].delayMs, 20u);
  EXPECT_EQ(rules[2546].answer, 5u);
  EXPECT_EQ(rules[2546].delayMs, 300u);
  // The largest value that fits; 4294967296 is refused in kBadConfigs below.
  EXPECT_EQ(rules[2547].answer, 0xffffffffu);
  // Texts arrive as GBK, the host's code page.
  EXPECT_EQ(c.replies[2545], "OK,8001234,张三");
  // The line is split at its first '=' only, so the later one stays in the text, and the spaces
  // around the value are trimmed.
  EXPECT_EQ(c.replies[2549], "text with = inside");
  EXPECT_TRUE(c.haveMember);
  EXPECT_EQ(c.member, "8001234,李四");
  EXPECT_EQ(c.memberDir, "C:\\cafe");
  EXPECT_EQ(c.recordFile, "messages.txt");
  EXPECT_FALSE(c.print);
  EXPECT_EQ(c.seconds, 30u);
  EXPECT_EQ(c.stopFile, "stop.flag");
}

// Without a publish line, each side is published exactly when its window is opened.
TEST(HostConfigTest, PublishFollowsTheWindowsUnlessGiven) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig("windows = server\n", &c, &error)) << error;
  EXPECT_FALSE(c.options.cashier);
  EXPECT_TRUE(c.options.server);
  EXPECT_FALSE(c.options.publishCashier);
  EXPECT_TRUE(c.options.publishServer);
  HostConfig d;
  // Here publish comes before windows, and the server stays unpublished although both windows
  // open: a given publish line wins whatever the order of the lines.
  ASSERT_TRUE(qkhost::ParseConfig("publish = cashier\nwindows = both\n", &d, &error)) << error;
  EXPECT_TRUE(d.options.cashier && d.options.server);
  EXPECT_TRUE(d.options.publishCashier);
  EXPECT_FALSE(d.options.publishServer);
}

TEST(HostConfigTest, ReadsTheHostFaults) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(qkhost::ParseConfig("publish-as = hex\nreply-wrap = 76\nreply-late = 100\n"
                                  "reply-length = wrong\nmember.hold = yes\nmember.key = Other\n",
                                  &c, &error))
      << error;
  EXPECT_TRUE(c.options.publishHex);
  EXPECT_EQ(c.replyWrap, 76u);
  EXPECT_EQ(c.replyLateMs, 100u);
  EXPECT_TRUE(c.replyLengthWrong);
  EXPECT_TRUE(c.memberHold);
  EXPECT_EQ(c.memberKey, "Other");
  // The healthy host is the default.
  HostConfig d;
  // d is never parsed, so these are the values HostConfig starts with, which a file that leaves
  // the keys out relies on.
  EXPECT_FALSE(d.options.publishHex || d.replyLengthWrong || d.memberHold);
  EXPECT_EQ(d.replyWrap + d.replyLateMs, 0u);
  EXPECT_EQ(d.memberKey, "");
}

TEST(HostConfigTest, WrapsBase64AtTheWidthGiven) {
  // Width 0 means no wrapping. Otherwise CRLF goes between pieces and never after the last: eight
  // characters at width 3 give 3, 3 and 2, and six give two full pieces with no break at the end.
  EXPECT_EQ(qkhost::WrapLines("abcdefgh", 0), "abcdefgh");
  EXPECT_EQ(qkhost::WrapLines("abcdefgh", 3), "abc\r\ndef\r\ngh");
  EXPECT_EQ(qkhost::WrapLines("abcdef", 3), "abc\r\ndef");
  EXPECT_EQ(qkhost::WrapLines("", 3), "");
}

// One text that must be refused. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores; error is the start of the message, not all of it.
struct BadConfig {
  const char* name;
  const char* text;
  const char* error;
};

const BadConfig kBadConfigs[] = {
    {"NoEquals", "windows cashier\n", "line 1: \"key = value\" expected"},
    {"UnknownKey", "# fine\nanswers = 1\n", "line 2: unknown key \"answers\""},
    {"CodeNotANumber", "answer.abc = 1\n", "line 1: \"answer.abc\": a helper code is expected"},
    {"AnswerNotANumber", "answer.2540 = seven\n", "line 1: \"seven\" is no 32-bit number"},
    {"AnswerTooLarge", "answer = 4294967296\n", "line 1: \"4294967296\" is no 32-bit number"},
    {"NegativeAnswer", "answer = -1\n", "line 1: \"-1\" is no 32-bit number"},
    {"DelayTooLong", "delay.2540 = 600001\n", "line 1: delay: milliseconds"},
    {"ReplyForOneWayCode", "reply.2540 = x\n", "line 1: replies exist for 2545, 2549 and 2551 only"},
    {"BadWindows", "windows = kitchen\n", "line 1: windows: cashier, server, both or none"},
    {"BadPrint", "print = maybe\n", "line 1: print: yes or no"},
    {"BadPublishAs", "publish-as = octal\n", "line 1: publish-as: decimal or hex"},
    {"BadWrap", "reply-wrap = wide\n", "line 1: reply-wrap: a number of characters"},
    {"LateTooLong", "reply-late = 60001\n", "line 1: reply-late: milliseconds, at most 60000"},
    {"BadLength", "reply-length = long\n", "line 1: reply-length: right or wrong"},
    {"BadHold", "member.hold = maybe\n", "line 1: member.hold: yes or no"},
};

class HostConfigErrorTest : public ::testing::TestWithParam<BadConfig> {};

TEST_P(HostConfigErrorTest, NamesTheLine) {
  HostConfig c;
  std::string error;
  EXPECT_FALSE(qkhost::ParseConfig(GetParam().text, &c, &error));
  // rfind with position 0 can match only at the start, so this is a prefix test; text after the
  // expected part is allowed.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostConfigErrorTest, ::testing::ValuesIn(kBadConfigs),
                         [](const ::testing::TestParamInfo<BadConfig>& i) { return i.param.name; });

TEST(HostConfigTest, LoadNamesAMissingFile) {
  HostConfig c;
  std::string error;
  EXPECT_FALSE(qkhost::LoadConfig(e2e::ExeDir() + "no-such.conf", &c, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// The package's sample configuration reads as it says: both windows, the
// three replies, the member list, no fault switched on.
TEST(HostConfigTest, ThePackagesSampleReads) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(qkhost::LoadConfig(QK_SAMPLE_HOST_CONF, &c, &error)) << error;
  EXPECT_TRUE(c.options.cashier && c.options.server);
  // operator[] gives 0 for a code the sample leaves out, so a missing answer fails here as 0
  // against 1. The delay below is checked with count, which adds no entry.
  EXPECT_EQ(c.answers[2539], 1u);
  EXPECT_EQ(c.answers[2540], 1u);
  EXPECT_EQ(c.delaysMs.count(2540), 0u);
  EXPECT_EQ(c.replies.size(), 3u);
  EXPECT_TRUE(c.haveMember);
  EXPECT_FALSE(c.memberHold || c.replyLengthWrong);
  EXPECT_EQ(c.replyWrap, 0u);
  EXPECT_EQ(c.seconds, 3600u);
  EXPECT_EQ(c.stopFile, "qkHelperHost.stop");
}

// ---- the program

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps the line endings exactly as given. A failed ASSERT returns from this helper
  // only; the caller carries on, though the test is marked as failed.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A final newline adds no empty line, so "a\nb\n" gives two lines, while an empty line in the
// middle is kept. Empty text gives no lines.
Lines SplitLines(const std::string& text) {
  Lines out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Tells whether the value exists, without reading it: the query passes no buffers. A missing key
// counts as a missing value.
bool HasValue(const char* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brivane\\qkrn", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  bool found = ::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return found;
}

// Runs the host as a child process. The order is StartHost, the calls under test, then StopHost;
// only after that are the output and exit code complete. The tests share the registry values and
// fixed file names beside the executable, so two of them must not run at the same time.
class HostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles left from an earlier run would make HasValue report a host that is not there.
    e2e::ClearHandles();
    e2e::ClearReplies();
    for (const std::string& f : {conf_, record_, stop_, e2e::ExeDir() + "mem.dat"})
      ::DeleteFileA(f.c_str());
  }
  void TearDown() override {
    for (const std::string& f : {conf_, record_, stop_, e2e::ExeDir() + "mem.dat"})
      ::DeleteFileA(f.c_str());
    e2e::ClearHandles();
    e2e::ClearReplies();
  }
  // Starts the host with the configuration text; true once it is ready.
  bool StartHost(const std::string& config) {
    // The fixture's own keys are appended to the caller's text, so config must end in a newline,
    // or "record = " would run on into its last line.
    WriteText(conf_, config + "record = " + record_ + "\nstop-file = " + stop_ + "\nseconds = 120\n");
    if (!host_.Start("qkHelperHost.exe", "--config \"" + conf_ + "\"")) return false;
    // Up to 400 polls of 50 ms, about 20 seconds. Waiting for the ready line keeps the test from
    // calling the library before the host is up.
    for (int i = 0; i < 400; ++i) {
      if (host_.OutSoFar().find("qkHelperHost: ready") != std::string::npos) return true;
      ::Sleep(50);
    }
    return false;
  }
  e2e::ChildResult StopHost() {
    // The file's existence is the signal, so it is written empty.
    WriteText(stop_, "");
    return host_.Wait(20000);
  }

  std::string conf_ = e2e::ExeDir() + "host-test.conf";
  std::string record_ = e2e::ExeDir() + "host-test-record.txt";
  std::string stop_ = e2e::ExeDir() + "host-test.stop";
  e2e::Child host_;
};

TEST_F(HostProgramTest, AnswersAsConfiguredAndDescribesEachMessage) {
  ASSERT_TRUE(StartHost(u8"windows = cashier\n"
                        "answer.2539 = 1\n"
                        "answer.2544 = 7\n"
                        "answer.2540 = 9\n"
                        "delay.2540 = 1500\n"
                        "answer.2545 = 3\n"
                        "reply.2545 = OK,C9\n"
                        u8"reply.2549 = 欢迎\n"
                        "answer.2551 = 9\n"
                        u8"member = 8001234,张三\n"));
  EXPECT_TRUE(HasValue("CslHnd"));
  EXPECT_FALSE(HasValue("SvrHnd"));
  {
    // The inner scope unloads the library before the host is told to stop.
    e2e::QkLib lib;
    ASSERT_TRUE(lib.loaded());
// Declares a local variable with the export's name. The leading :: makes decltype take the type
// from the global declaration in qkrn.h, not from the variable being declared, and as decltype
// evaluates nothing, the function need not be linked.
#define QK_EXPORT(name) auto name = lib.Get<decltype(&::name)>(#name)
    QK_EXPORT(RegisterToQK);
    QK_EXPORT(ActivationCard);
    QK_EXPORT(BrushCardInfoToQK);
    QK_EXPORT(SetScanServerIP);
    QK_EXPORT(GetMember);
    QK_EXPORT(GetActivation);
    QK_EXPORT(qkhcbGetSomeStr);
    QK_EXPORT(GetDATAttr);
#undef QK_EXPORT
    // Registration comes first because it sets the library's flag, on which the later calls
    // depend.
    uint8_t reg[QKRN_REGISTER_SIZE] = {};
    EXPECT_EQ(RegisterToQK(reg), 1);
    QkrnCardRecord card = {};
    std::strcpy(card.scard, "卡1");
    EXPECT_EQ(ActivationCard(&card), 7);
    // Answered after 1500 ms: later than the 1000 ms the library waits.
    EXPECT_EQ(BrushCardInfoToQK(&card), 0);
    // No server window was opened.
    QkrnScanServerRecord scan = {};
    EXPECT_EQ(SetScanServerIP(&scan), 0);
    char buffer[64] = {};
    int32_t length = 0;
    EXPECT_EQ(GetMember(buffer, sizeof buffer, &length), QKRN_MEMBER_COPIED);
    // The string is built from the returned length, so this checks the length as well as the
    // bytes: 8 ASCII characters and two GBK characters of 2 bytes make 12.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "8001234,张三");
    // The replies: a configured word for 2545, the length for 2549; 2551 has
    // no reply text, so it answers its word and leaves nothing to read.
    QkrnActivationRecord act = {};
    // The returned word and the text are separate: 3 comes from answer.2545, and C9 is the part of
    // the reply after the comma.
    EXPECT_EQ(GetActivation(&act), 3);
    EXPECT_STREQ(act.sCardID, "C9");
    QkrnTextQueryBuffer text = {};
    // No answer is configured for 2549, so the result is the length of the reply in GBK: two
    // characters of 2 bytes, 4.
    EXPECT_EQ(qkhcbGetSomeStr(&text), 4);
    EXPECT_STREQ(text.answer, "欢迎");
    QkrnAttrBuffer attr = {};
    EXPECT_EQ(GetDATAttr(&attr), 0);
  }
  e2e::ChildResult r = StopHost();
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // The thread id's digits followed directly by the process id's, so 12 and 345 would give
  // "12345". It must be computed on the thread that made the calls.
  const std::string token =
      std::to_string(::GetCurrentThreadId()) + std::to_string(::GetCurrentProcessId());
  // In call order. Each size with a byte count is the record plus one zero byte, as in 491 + 1 =
  // 492 for RegisterToQK. The late 2540 is still listed, since the host did receive it;
  // SetScanServerIP is absent because nothing was sent.
  const Lines messages = {
      "[cashier] 2539 RegisterToQK, 492 bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...",
      u8"[cashier] 2544 ActivationCard, 168 bytes: scard=\"卡1\"",
      u8"[cashier] 2540 BrushCardInfoToQK, 168 bytes: scard=\"卡1\"",
      "[cashier] message 2552 GetMember",
      "[cashier] 2545 GetActivation, 1805 bytes: cbIDCard=\"\", sCardID=\"" + token + "\", sIDCard=\"\"",
      "[cashier] 2549 qkhcbGetSomeStr, 773 bytes: request=\"\", token=\"" + token + "\"",
      "[cashier] 2551 GetDATAttr, 1015 bytes: token=\"" + token + "\"",
  };
  EXPECT_EQ(SplitLines(e2e::ReadFileBytes(record_)), messages);
  Lines out = SplitLines(r.out);
  // The output holds the same messages between a ready line and a stopped line, hence the 2. The
  // size is asserted first because front, back and the trimmed range below need both lines.
  ASSERT_EQ(out.size(), messages.size() + 2) << r.out;
  EXPECT_EQ(out.front().rfind("qkHelperHost: ready, cashier window ", 0), 0u);
  EXPECT_EQ(out.back(), "qkHelperHost: stopped");
  EXPECT_EQ(Lines(out.begin() + 1, out.end() - 1), messages);
  // The host takes its published handle back when it stops.
  EXPECT_FALSE(HasValue("CslHnd"));
}

TEST_F(HostProgramTest, RefusesABadConfigurationWithoutOpeningWindows) {
  // Written directly, not through StartHost, which would wait for a ready line that never comes.
  // The first line is valid and asks for a cashier window, so the missing CslHnd at the end shows
  // that the whole file is checked before anything is published.
  WriteText(conf_, "windows = cashier\nanswer.2540 = lots\n");
  e2e::ChildResult r = e2e::RunChild("qkHelperHost.exe", "--config \"" + conf_ + "\"", 20000);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_NE(r.err.find("host-test.conf, line 2: \"lots\" is no 32-bit number"), std::string::npos)
      << r.err;
  EXPECT_FALSE(HasValue("CslHnd"));
}

}  // namespace
