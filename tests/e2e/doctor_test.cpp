// qkCaller doctor against the stand-in host: a healthy setup passes every
// check; each broken setup fails with the line that names its cause. The
// tool runs from a folder of its own with copies of qkRN.dll and
// qkWrtLog.dll, so a case can take the logging library away or put a file
// where the log folder should be. Also qkCaller log on a log of this run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"

namespace {

const std::string kSub = "doctor-setup\\";

std::string Dir() { return e2e::ExeDir() + kSub; }

void CreateMailbox() {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS)
    ::RegCloseKey(key);
}

void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  ::CloseHandle(h);
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& word) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.compare(0, word.size(), word) == 0;
  return n;
}

class DoctorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSetup();
    ASSERT_TRUE(::CreateDirectoryA(Dir().c_str(), nullptr));
    for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkWrtLog.dll"})
      ASSERT_TRUE(::CopyFileA((e2e::ExeDir() + f).c_str(), (Dir() + f).c_str(), FALSE)) << f;
    // The caller's program, beside the library as in a café.
    WriteFileText(Dir() + "caller.exe", "MZ");
    e2e::ClearHandles();
    e2e::ClearReplies();
    CreateMailbox();
  }
  void TearDown() override {
    host_.reset();
    if (stray_ != nullptr) ::DestroyWindow(stray_);
    e2e::ClearHandles();
    e2e::ClearReplies();
    RemoveSetup();
  }
  static void RemoveSetup() {
    for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkWrtLog.dll", "caller.exe", "other.exe", "mem.dat",
                          "qkpluglog\\qkrn.log", "qkpluglog"})
      ::DeleteFileA((Dir() + f).c_str());
    ::RemoveDirectoryA((Dir() + "qkpluglog").c_str());
    ::RemoveDirectoryA(Dir().c_str());
  }
  void StartHost() {
    host_ = std::make_unique<e2e::Host>();
    ASSERT_TRUE(host_->started());
  }
  // args: "{dir}" stands for the setup's folder (with its backslash);
  // empty: the caller's executable is named.
  e2e::ChildResult Doctor(std::string args = std::string()) {
    if (args.empty()) args = "--exe {dir}caller.exe";
    for (size_t at; (at = args.find("{dir}")) != std::string::npos;) args.replace(at, 5, Dir());
    e2e::ChildResult r = e2e::RunChild(kSub + "qkCaller.exe", "doctor " + args);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    return r;
  }

  std::unique_ptr<e2e::Host> host_;
  HWND stray_ = nullptr;
};

TEST_F(DoctorTest, HealthySetupEveryLineOk) {
  StartHost();
  e2e::ChildResult r = Doctor();
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 12u) << r.out;
  // Every check line is OK, under the five group headings; then one empty
  // line, the count and the plain line that all is well.
  EXPECT_EQ(lines[0], "[library]");
  size_t headings = 0;
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (lines[i][0] == '[') {
      ++headings;
      continue;
    }
    EXPECT_EQ(lines[i].substr(0, 6), "OK    ") << lines[i];
  }
  EXPECT_EQ(headings, 5u) << r.out;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "0 failed, 0 warnings");
  EXPECT_EQ(lines.back(), "All is well: everything the calls need is in place.");
  for (const char* group : {"[library]\n", "\n\n[logging]\n", "\n\n[host programs]\n", "\n\n[reply mailbox]\n",
                            "\n\n[member file]\n"})
    EXPECT_NE(r.out.find(group), std::string::npos) << group << r.out;
  for (const std::string& check : std::vector<std::string>{"OK    qkRN.dll: ", "OK    qkRN.dll exports: all 21 present at their ordinals",
                            "OK    qkRN.dll imports: ", "every function it takes is there",
                            "OK    qkWrtLog.dll: ", "OK    log folder: ", "OK    handle key: ",
                            "OK    CslHnd: REG_SZ \"" + e2e::HandleText((**host_).Window(qkhost::Side::Cashier)),
                            "OK    SvrHnd: REG_SZ \"", "OK    integrity (cashier): ", "OK    integrity (server): ",
                            "OK    reply mailbox: ", "OK    caller: " + Dir() + "caller.exe\n",
                            "OK    member file: ", "OK    server marker: "})
    EXPECT_NE(r.out.find(check), std::string::npos) << check << "\n" << r.out;
  EXPECT_NE(r.out.find("file version " QK_TEST_FILE_VERSION), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("window of class TfrmHelperCon owned by e2e_doctor_test.exe"), std::string::npos) << r.out;
  // The doctor loaded nothing and wrote nothing: no log folder appeared.
  EXPECT_EQ(::GetFileAttributesA((Dir() + "qkpluglog").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct Broken {
  const char* name;
  bool host;                         // start the stand-in host
  std::function<void(HWND*)> setup;  // breaks the setup
  std::string line;                  // the start of the line that names the cause
  size_t failures;                   // FAIL lines in all (exit status 1 when any)
  std::string args;                  // doctor's options; empty: --exe {dir}caller.exe
};

void WriteLog(const std::string& text) {
  ::CreateDirectoryA((Dir() + "qkpluglog").c_str(), nullptr);
  WriteFileText(Dir() + "qkpluglog\\qkrn.log", text);
}

const Broken kBroken[] = {
    {"NoHostRunning", false, [](HWND*) {},
     "FAIL  CslHnd: no value; class search for TfrmHelperCon finds nothing", 2, ""},
    {"StaleHandle", true,
     [](HWND*) {
       HWND w = ::CreateWindowA("STATIC", "gone", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       const std::string text = e2e::HandleText(w);
       ::DestroyWindow(w);
       qkhost::HelperHost::PublishValue("CslHnd", text);
     },
     "FAIL  CslHnd: REG_SZ \"", 1, ""},
    {"BroadcastValue", true, [](HWND*) { qkhost::HelperHost::PublishValue("CslHnd", "65535"); },
     "FAIL  CslHnd: REG_SZ \"65535\" -> 65535, a value that names no window (65535 and 4294967295 stand for "
     "every top-level window)",
     1, ""},
    {"AllOnesValue", true, [](HWND*) { qkhost::HelperHost::PublishValue("SvrHnd", "-1"); },
     "FAIL  SvrHnd: REG_SZ \"-1\" -> 4294967295, a value that names no window", 1, ""},
    {"WindowOfAnotherClass", true,
     [](HWND* stray) {
       *stray = ::CreateWindowA("STATIC", "other", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       qkhost::HelperHost::PublishValue("SvrHnd", e2e::HandleText(*stray));
     },
     "FAIL  SvrHnd: REG_SZ \"", 1, ""},
    {"HandleOfNonTextType", true,
     [](HWND*) {
       DWORD v = 658;
       qkhost::HelperHost::PublishRaw("CslHnd", REG_DWORD, &v, sizeof v);
     },
     "FAIL  CslHnd: REG_DWORD, not text: the library reads it as no handle", 1, ""},
    // A fresh machine: the host makes the key with its first reply.
    {"MailboxKeyMissing", true, [](HWND*) { e2e::ClearReplies(); },
     "WARN  reply mailbox: HKLM\\Software\\Brivane\\qkrnEx is missing: no reply has been left in it yet", 0, ""},
    {"ReplyValuesLeftOver", true,
     [](HWND*) {
       e2e::WriteReply("GetActInfo1234567", "T0s=");
       e2e::WriteReply("GetSomeStrRst1234567", "T0s=");
       e2e::WriteReply("NotAReply", "x");
     },
     "FAIL  reply mailbox: HKLM\\Software\\Brivane\\qkrnEx: 2 reply values never collected (", 1, ""},
    {"LogFolderNotWritable", true,
     [](HWND*) { WriteFileText(Dir() + "qkpluglog", "a file where the folder should be"); },
     "FAIL  log folder: ", 1, ""},
    {"LastCallLongAgo", true, [](HWND*) { WriteLog("2020-01-01 10:00:00.000 [12]\xb7\xb5\xbb\xd8:1\r\n"); },
     "WARN  last call: the caller last wrote to the log ", 0, ""},
    {"LogLibraryMissing", true, [](HWND*) { ::DeleteFileA((Dir() + "qkWrtLog.dll").c_str()); },
     "FAIL  qkWrtLog.dll: not found at ", 1, ""},
    {"NotTheLibrary", true,
     [](HWND*) { ::CopyFileA((Dir() + "qkWrtLog.dll").c_str(), (Dir() + "qkRN.dll").c_str(), FALSE); },
     "FAIL  qkRN.dll exports: 21 missing: SetPoliceCenterInfo, AIOBrushSecond", 1, ""},
    {"MemberFileLeftOver", true, [](HWND*) { WriteFileText(Dir() + "mem.dat", "scrambled"); },
     "FAIL  member file: ", 1, ""},
    // --dir naming no folder is said first; nothing of the library is looked at.
    {"DirMissing", true, [](HWND*) {}, "FAIL  --dir: " + Dir() + "gone does not exist", 1,
     "--dir {dir}gone --exe {dir}caller.exe"},
    {"ExeMissing", true, [](HWND*) {}, "FAIL  caller: " + Dir() + "RealName.exe does not exist", 1,
     "--exe {dir}RealName.exe"},
    // Without --exe: the one program beside the library is the caller's.
    {"CallerFoundBesideLibrary", true, [](HWND*) {},
     "OK    caller: " + Dir() + "caller.exe, the one program beside qkRN.dll", 0, "--dir {dir}"},
    {"SeveralPrograms", true, [](HWND*) { WriteFileText(Dir() + "other.exe", "MZ"); },
     "WARN  caller: 2 programs in " + Dir() + ": ", 0, "--dir {dir}"},
};

class DoctorBroken : public DoctorTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(DoctorBroken, FailsWithItsLine) {
  const Broken& c = GetParam();
  if (c.host) StartHost();
  c.setup(&stray_);
  e2e::ChildResult r = Doctor(c.args);
  EXPECT_EQ(r.exitCode, c.failures > 0 ? 1u : 0u) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(CountStarting(lines, "FAIL  "), c.failures) << r.out;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, c.line.size(), c.line) != 0) continue;
    found = true;
    // A FAIL or WARN has its hint on the next line.
    if (c.line.compare(0, 2, "OK") == 0) continue;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].substr(0, 12), "      hint: ") << lines[i + 1];
  }
  EXPECT_TRUE(found) << c.line << "\n" << r.out;
  EXPECT_NE(r.out.find(std::to_string(c.failures) + " failed, "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorBroken, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<Broken>& i) { return i.param.name; });

TEST_F(DoctorTest, HintsNameTheCause) {
  StartHost();
  HWND w = ::CreateWindowA("STATIC", "gone", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const std::string text = e2e::HandleText(w);
  ::DestroyWindow(w);
  qkhost::HelperHost::PublishValue("CslHnd", text);
  e2e::ChildResult r = Doctor();
  EXPECT_NE(r.out.find("-> " + text + ", which names no window; class search for TfrmHelperCon finds "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("hint: the host's cashier program was restarted or has stopped; start it again"),
            std::string::npos)
      << r.out;
}

// No host at all: both handle lines fail, with one hint for the one cause.
TEST_F(DoctorTest, NoHostOneHint) {
  e2e::ChildResult r = Doctor();
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  const std::string hint = "      hint: no helper window of the host is running: start the host";
  const size_t at = r.out.find(hint);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(hint, at + 1), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("hint: no cashier helper"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("hint: no server helper"), std::string::npos) << r.out;
}

// The usual cause of "a card swipe did nothing": the cashier window is
// busy with a message it takes 30 s over. Once it has not read its
// messages for 5 s the system calls it hung; doctor sees it without
// sending anything.
TEST_F(DoctorTest, HungCashierWindowFailsWithItsHint) {
  e2e::Child host;
  ASSERT_TRUE(host.Start("qkHelperHost.exe", "--delay 2540=30000 --seconds 60"));
  for (int i = 0; i < 200 && host.OutSoFar().find("ready") == std::string::npos; ++i) ::Sleep(50);
  ASSERT_NE(host.OutSoFar().find("ready"), std::string::npos) << host.OutSoFar();
  e2e::ChildResult swipe = e2e::RunChild("qkCaller.exe", "RegisterToQK BrushCardInfoToQK scard=8001234");
  EXPECT_NE(swipe.out.find("BrushCardInfoToQK: result 0"), std::string::npos) << swipe.out << swipe.err;
  ::Sleep(6000);
  e2e::ChildResult r = Doctor();
  host.Wait(0);
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  bool seen = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].compare(0, 21, "FAIL  CslHnd: REG_SZ ") != 0) continue;
    seen = true;
    EXPECT_NE(lines[i].find("window of class TfrmHelperCon owned by qkHelperHost.exe"), std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find("the window is hung"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i + 1].compare(0, 50, "      hint: the host's cashier program is hung: ev"), 0) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("send result 1460"), std::string::npos) << lines[i + 1];
  }
  EXPECT_TRUE(seen) << r.out;
  // The server window answers: its line stays OK.
  EXPECT_NE(r.out.find("OK    SvrHnd: REG_SZ "), std::string::npos) << r.out;
}

TEST_F(DoctorTest, BadArguments) {
  e2e::ChildResult r = e2e::RunChild(kSub + "qkCaller.exe", "doctor --fast");
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_NE(r.err.find("unknown argument \"--fast\""), std::string::npos) << r.err;
  // No file named and none beside the library: said so, exit 3.
  r = e2e::RunChild(kSub + "qkCaller.exe", "log");
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_NE(r.err.find("no log file named, and none at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qkpluglog\\qkrn.log"), std::string::npos) << r.err;
  r = e2e::RunChild(kSub + "qkCaller.exe", "log x.log --export Nothing");
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_NE(r.err.find("unknown export \"Nothing\""), std::string::npos) << r.err;
  r = e2e::RunChild(kSub + "qkCaller.exe", "log Z:\\no\\such.log");
  EXPECT_EQ(r.exitCode, 3u);
}

}  // namespace
