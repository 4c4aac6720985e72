// qkCaller log under Wine on a log the real library wrote: the default file
// beside qkRN.dll, the page written, a copy saved as UTF-8 with a BOM read
// as such, a file that is no log (exit 4), the peak memory it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"

namespace {

// Checks the log command of qkCaller against a log that the library itself wrote. Suite setup
// copies the program and its two DLLs into a folder of their own and runs one registration and one
// swipe there, which leaves a log of two calls. The tests then start the copied program again with
// different arguments and look at its exit code and at phrases in its output. They share that
// folder and the log bytes read once in setup, so the counts they expect hold only while setup
// makes exactly those two calls.
const std::string kSub = "log-setup\\";

std::string Dir() { return e2e::ExeDir() + kSub; }

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(h);
}

// Both buffers are sized for the worst case: a GBK byte gives at most one UTF-16 unit, and a unit
// at most three UTF-8 bytes. Four GBK bytes holding two Chinese characters become 2 units, then 6
// bytes in a buffer of 7, cut to 6 at the end.
std::string GbkToUtf8(const std::string& gbk) {
  std::wstring w(gbk.size() + 1, L'\0');
  int n = ::MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &w[0], static_cast<int>(w.size()));
  std::string u(static_cast<size_t>(n) * 3 + 1, '\0');
  int m = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), n, &u[0], static_cast<int>(u.size()), nullptr, nullptr);
  u.resize(static_cast<size_t>(m));
  return u;
}

class LogToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder left by an interrupted run would make CreateDirectoryA fail.
    Remove();
    ASSERT_TRUE(::CreateDirectoryA(Dir().c_str(), nullptr));
    for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkWrtLog.dll"})
      ASSERT_TRUE(::CopyFileA((e2e::ExeDir() + f).c_str(), (Dir() + f).c_str(), FALSE)) << f;
    e2e::ClearHandles();
    // No host: the registration finds no window, the swipe is refused.
    e2e::ChildResult r = e2e::RunChild(kSub + "qkCaller.exe", "RegisterToQK BrushCardInfoToQK scard=8001234");
    ASSERT_TRUE(r.finished);
    log_ = e2e::ReadFileBytes(Dir() + "qkpluglog\\qkrn.log");
    ASSERT_FALSE(log_.empty());
  }
  static void TearDownTestSuite() { Remove(); }
  // Files go first and the inner folder before the outer, since RemoveDirectoryA takes only empty
  // folders. A test that writes a new file here must add its name to the list, or the folder stays
  // and the next setup fails.
  static void Remove() {
    for (const char* f : {"qkCaller.exe", "qkRN.dll", "qkWrtLog.dll", "qkpluglog\\qkrn.log", "page.html", "bom.log",
                          "binary.log"})
      ::DeleteFileA((Dir() + f).c_str());
    ::RemoveDirectoryA((Dir() + "qkpluglog").c_str());
    ::RemoveDirectoryA(Dir().c_str());
  }
  static e2e::ChildResult Log(const std::string& args) {
    e2e::ChildResult r = e2e::RunChild(kSub + "qkCaller.exe", "log " + args);
    EXPECT_TRUE(r.finished);
    return r;
  }
  static std::string log_;
};

std::string LogToolTest::log_;

TEST_F(LogToolTest, TheDefaultFileBesideTheLibrary) {
  e2e::ChildResult r = Log("");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find("] RegisterToQK: no window, code 2539, result 0"), std::string::npos) << r.out;
  // Both names appear because these exports share a receipt and a card line, and a refused call
  // logs no message code to tell 2540 from 2544.
  EXPECT_NE(r.out.find("] BrushCardInfoToQK|ActivationCard: not registered, refused by the gate"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("summary: 2 calls"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("library loads: 1, versions "), std::string::npos) << r.out;
  // The card filter finds the swipe by the number it carried.
  r = Log("--card 8001234");
  EXPECT_NE(r.out.find("summary: 1 calls shown of 2"), std::string::npos) << r.out;
}

TEST_F(LogToolTest, ThePageIsWritten) {
  e2e::ChildResult r = Log("--html " + Dir() + "page.html");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  const std::string page = e2e::ReadFileBytes(Dir() + "page.html");
  EXPECT_EQ(page.find("<!DOCTYPE html>"), 0u);
  EXPECT_NE(page.find("<svg id=\"timeline\""), std::string::npos);
  EXPECT_NE(page.find("<rect class=\"fail nowindow\" data-n=\"1\""), std::string::npos);
  EXPECT_NE(page.find("<rect class=\"fail refused\" data-n=\"1\""), std::string::npos);
  // Written where no folder is: exit 3.
  r = Log("--html " + Dir() + "no\\such\\page.html");
  EXPECT_EQ(r.exitCode, 3u);
  EXPECT_NE(r.err.find("cannot write "), std::string::npos) << r.err;
}

TEST_F(LogToolTest, ACopySavedAsUtf8WithABom) {
  WriteFileBytes(Dir() + "bom.log", "\xEF\xBB\xBF" + GbkToUtf8(log_));
  e2e::ChildResult r = Log(Dir() + "bom.log");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find("note: the file is UTF-8"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("summary: 2 calls"), std::string::npos) << r.out;
}

TEST_F(LogToolTest, AFileThatIsNoLog) {
  // The explicit length 8 keeps the zeros inside the literal; without it the string would stop
  // after three bytes.
  WriteFileBytes(Dir() + "binary.log", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(500, '\0'));
  e2e::ChildResult r = Log(Dir() + "binary.log");
  EXPECT_EQ(r.exitCode, 4u);
  EXPECT_NE(r.err.find("looks like a binary file"), std::string::npos) << r.err;
  r = Log(Dir() + "missing.log");
  EXPECT_EQ(r.exitCode, 3u);
}

TEST_F(LogToolTest, PeakMemoryReported) {
  e2e::ChildResult r = Log("--peak-memory");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.err.find("peak-memory: "), std::string::npos) << r.err;
  // The check above would also match "peak-memory: unknown", so that case is ruled out separately.
  EXPECT_EQ(r.err.find("peak-memory: unknown"), std::string::npos) << r.err;
}

}  // namespace
