// The tools' Windows habits: help for the tool and every command under
// --help, -h and /? (exit 0, the usage on standard output), --version, and
// a load failure that names what is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"

namespace {

struct HelpCase {
  const char* name;
  const char* program;
  const char* command;   // words before the help word
  const char* synopsis;  // what the usage line starts with
  const char* text;      // a line of the help
};

const HelpCase kHelpCases[] = {
    {"Tool", "qkCaller.exe", "", "usage: qkCaller [--raw] [--dll PATH] EXPORT", "  doctor       what every call needs"},
    {"Doctor", "qkCaller.exe", "doctor ", "usage: qkCaller doctor [--dir DIR] [--exe PATH]",
     "  --exe PATH      the caller's executable"},
    {"Log", "qkCaller.exe", "log ", "usage: qkCaller log [FILE] [--failures]", "  --since TIME"},
    {"CheckHost", "qkCaller.exe", "check-host ", "usage: qkCaller check-host [--only cashier|server]",
     "  --timeout MS"},
    {"HelperHost", "qkHelperHost.exe", "", "usage: qkHelperHost [--config FILE]", "  reply-late = MS"},
};

struct HelpRun {
  HelpCase c;
  const char* word;
};

std::vector<HelpRun> HelpRuns() {
  std::vector<HelpRun> out;
  for (const HelpCase& c : kHelpCases)
    for (const char* w : {"--help", "-h", "/?"}) out.push_back(HelpRun{c, w});
  return out;
}

class HelpTest : public ::testing::TestWithParam<HelpRun> {};

TEST_P(HelpTest, ExitZeroUsageOnStdout) {
  const HelpRun& h = GetParam();
  e2e::ChildResult r = e2e::RunChild(h.c.program, std::string(h.c.command) + h.word);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(h.c.synopsis, 0), 0u) << r.out;
  EXPECT_NE(r.out.find(h.c.text), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("unknown"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpTest, ::testing::ValuesIn(HelpRuns()),
                         [](const ::testing::TestParamInfo<HelpRun>& i) {
                           const std::string w = i.param.word;
                           return std::string(i.param.c.name) +
                                  (w == "--help" ? "LongHelp" : w == "-h" ? "ShortH" : "SlashQuestion");
                         });

// In Chinese the same, for the supporter on a Chinese Windows.
TEST(Help, InChinese) {
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "doctor --help --lang zh");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.rfind(u8"用法：qkCaller doctor [--dir 文件夹] [--exe 路径]\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(u8"退出码："), std::string::npos) << r.out;
}

TEST(Version, ToolAndLibrary) {
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "--version");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, "qkCaller " QK_TEST_FILE_VERSION "\nqkRN.dll " QK_TEST_FILE_VERSION " (" + e2e::ExeDir() + "qkRN.dll)\n");
  r = e2e::RunChild("qkCaller.exe", "--version --dll Z:\\no\\such\\qkRN.dll");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("qkRN.dll: not found at Z:\\no\\such\\qkRN.dll"), std::string::npos) << r.out;
}

// Bad values of the options every command takes.
TEST(GlobalOptions, BadValues) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--lang fr RegisterToQK", "--lang wants zh or en, not \"fr\""},
      {"doctor --encoding latin1", "--encoding wants utf8 or gbk, not \"latin1\""},
      {"--lang", "--lang wants zh or en, not \"\""},
  };
  for (const Case& c : cases) {
    e2e::ChildResult r = e2e::RunChild("qkCaller.exe", c.args);
    EXPECT_EQ(r.exitCode, 2u) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// qkRN.dll without the host's logging library beside it: error 126, and
// the message says which library is missing and where to look further.
TEST(LoadFailure, NamesTheLogLibrary) {
  const std::string dir = e2e::ExeDir() + "load-failure\\";
  ::CreateDirectoryA(dir.c_str(), nullptr);
  for (const char* f : {"qkCaller.exe", "qkRN.dll"})
    ASSERT_TRUE(::CopyFileA((e2e::ExeDir() + f).c_str(), (dir + f).c_str(), FALSE)) << f;
  // Run in its own folder: the bin folder's qkWrtLog.dll would be found as
  // the current folder's.
  e2e::ChildResult r = e2e::RunProgram(dir + "qkCaller.exe", "RegisterToQK", 60000, dir);
  e2e::ChildResult zh = e2e::RunProgram(dir + "qkCaller.exe", "--lang zh RegisterToQK", 60000, dir);
  // (A log folder would mean the library loaded after all.)
  for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkpluglog\\qkrn.log"}) ::DeleteFileA((dir + f).c_str());
  ::RemoveDirectoryA((dir + "qkpluglog").c_str());
  ::RemoveDirectoryA(dir.c_str());
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_NE(r.err.find("qkCaller: cannot load " + dir + "qkRN.dll: error 126 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; qkWrtLog.dll, the host's logging library that qkRN.dll needs, is missing in " + dir),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; qkCaller doctor shows what is missing\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(zh.exitCode, 3u);
  EXPECT_NE(zh.err.find(u8"缺少 qkRN.dll 所需的主机日志库 qkWrtLog.dll"), std::string::npos) << zh.err;
}

TEST(LoadFailure, NoSuchFile) {
  e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "--dll Z:\\no\\such\\qkRN.dll RegisterToQK");
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_NE(r.err.find("; there is no such file; qkCaller doctor shows what is missing"), std::string::npos) << r.err;
}

}  // namespace
