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
    for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkWrtLog.dll", "mem.dat", "qkpluglog\\qkrn.log", "qkpluglog"})
      ::DeleteFileA((Dir() + f).c_str());
    ::RemoveDirectoryA((Dir() + "qkpluglog").c_str());
    ::RemoveDirectoryA(Dir().c_str());
  }
  void StartHost() {
    host_ = std::make_unique<e2e::Host>();
    ASSERT_TRUE(host_->started());
  }
  e2e::ChildResult Doctor() {
    // The caller's executable is a program of this folder.
    e2e::ChildResult r = e2e::RunChild(kSub + "qkCaller.exe", "doctor --exe " + Dir() + "caller.exe");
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
  // Every check line is OK; then one empty line and the count.
  for (size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 6), "OK    ") << lines[i];
  EXPECT_EQ(lines.back(), "0 failed, 0 warnings");
  for (const std::string& check : std::vector<std::string>{"OK    qkRN.dll: ", "OK    qkRN.dll exports: all 20 present at their ordinals",
                            "OK    qkRN.dll imports: ", "every function it takes is there",
                            "OK    qkWrtLog.dll: ", "OK    log folder: ", "OK    handle key: ",
                            "OK    CslHnd: REG_SZ \"" + e2e::HandleText((**host_).Window(qkhost::Side::Cashier)),
                            "OK    SvrHnd: REG_SZ \"", "OK    integrity (cashier): ", "OK    integrity (server): ",
                            "OK    reply mailbox: ", "OK    member file: ", "OK    server marker: "})
    EXPECT_NE(r.out.find(check), std::string::npos) << check << "\n" << r.out;
  EXPECT_NE(r.out.find("file version " QK_TEST_FILE_VERSION), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("window of class TfrmHelperCon owned by e2e_doctor_test.exe"), std::string::npos) << r.out;
  // The doctor loaded nothing and wrote nothing: no log folder appeared.
  EXPECT_EQ(::GetFileAttributesA((Dir() + "qkpluglog").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct Broken {
  const char* name;
  bool host;                                 // start the stand-in host
  std::function<void(HWND*)> setup;  // breaks the setup
  std::string failLine;                      // the start of the FAIL line
  size_t failures;                           // FAIL lines in all
};

const Broken kBroken[] = {
    {"NoHostRunning", false, [](HWND*) {},
     "FAIL  CslHnd: no value; class search for TfrmHelperCon finds nothing", 2},
    {"StaleHandle", true,
     [](HWND*) {
       HWND w = ::CreateWindowA("STATIC", "gone", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       const std::string text = e2e::HandleText(w);
       ::DestroyWindow(w);
       qkhost::HelperHost::PublishValue("CslHnd", text);
     },
     "FAIL  CslHnd: REG_SZ \"", 1},
    {"WindowOfAnotherClass", true,
     [](HWND* stray) {
       *stray = ::CreateWindowA("STATIC", "other", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
       qkhost::HelperHost::PublishValue("SvrHnd", e2e::HandleText(*stray));
     },
     "FAIL  SvrHnd: REG_SZ \"", 1},
    {"HandleOfNonTextType", true,
     [](HWND*) {
       DWORD v = 658;
       qkhost::HelperHost::PublishRaw("CslHnd", REG_DWORD, &v, sizeof v);
     },
     "FAIL  CslHnd: REG_DWORD, not text: the library reads it as no handle", 1},
    {"MailboxKeyMissing", true, [](HWND*) { e2e::ClearReplies(); },
     "FAIL  reply mailbox: HKLM\\Software\\Brivane\\qkrnEx is missing", 1},
    {"ReplyValuesLeftOver", true,
     [](HWND*) {
       e2e::WriteReply("GetActInfo1234567", "T0s=");
       e2e::WriteReply("GetSomeStrRst1234567", "T0s=");
       e2e::WriteReply("NotAReply", "x");
     },
     "FAIL  reply mailbox: HKLM\\Software\\Brivane\\qkrnEx: 2 reply values never collected (", 1},
    {"LogFolderNotWritable", true,
     [](HWND*) { WriteFileText(Dir() + "qkpluglog", "a file where the folder should be"); },
     "FAIL  log folder: ", 1},
    {"LogLibraryMissing", true, [](HWND*) { ::DeleteFileA((Dir() + "qkWrtLog.dll").c_str()); },
     "FAIL  qkWrtLog.dll: not found at ", 1},
    {"NotTheLibrary", true,
     [](HWND*) { ::CopyFileA((Dir() + "qkWrtLog.dll").c_str(), (Dir() + "qkRN.dll").c_str(), FALSE); },
     "FAIL  qkRN.dll exports: 20 missing: SetPoliceCenterInfo, AIOBrushSecond", 1},
    {"MemberFileLeftOver", true, [](HWND*) { WriteFileText(Dir() + "mem.dat", "scrambled"); },
     "FAIL  member file: ", 1},
};

class DoctorBroken : public DoctorTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(DoctorBroken, FailsWithItsLine) {
  const Broken& c = GetParam();
  if (c.host) StartHost();
  c.setup(&stray_);
  e2e::ChildResult r = Doctor();
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(CountStarting(lines, "FAIL  "), c.failures) << r.out;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, c.failLine.size(), c.failLine) != 0) continue;
    found = true;
    // Every FAIL has its hint on the next line.
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].substr(0, 12), "      hint: ") << lines[i + 1];
  }
  EXPECT_TRUE(found) << c.failLine << "\n" << r.out;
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
