// Paths under code page 936 whose names end in the byte 0x5C (乗, 俓): a
// copy of qkCaller.exe renamed and moved into such folders loads a renamed
// copy of qkRN.dll from another such folder. GetMember finds mem.dat beside
// the executable, and the log goes into qkpluglog beside the library's own
// file; nothing is made where the trail byte would have been taken for a
// backslash.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"
#include "MemberFile.h"

namespace {

const std::string kJo = "\x81\x5c";     // 乗
const std::string kJing = "\x82\x5c";   // 俓
const std::string kZhongWen = "\xd6\xd0\xce\xc4";  // 中文, no trail byte 0x5C

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// dir ends in a backslash.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA d;
  HANDLE h = ::FindFirstFileA((dir + "*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = d.cFileName;
      if (name == "." || name == "..") continue;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(dir + name + "\\");
      else
        ::DeleteFileA((dir + name).c_str());
    } while (::FindNextFileA(h, &d));
    ::FindClose(h);
  }
  ::RemoveDirectoryA(dir.c_str());
}

// Each folder of a relative path (parts joined by backslashes, one
// backslash at the end) under root.
void MakeFolders(const std::string& root, const std::vector<std::string>& parts) {
  std::string at = root;
  ::CreateDirectoryA(at.c_str(), nullptr);
  for (const std::string& p : parts) {
    at += p + "\\";
    ::CreateDirectoryA(at.c_str(), nullptr);
  }
}

std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p + "\\";
  return s;
}

// Every file and folder under dir (ending in a backslash), relative to top,
// folders with a backslash at the end, sorted.
void ListTree(const std::string& top, const std::string& dir, std::vector<std::string>* out) {
  WIN32_FIND_DATAA d;
  HANDLE h = ::FindFirstFileA((dir + "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = dir.substr(top.size()) + name;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(path + "\\");
      ListTree(top, dir + name + "\\", out);
    } else {
      out->push_back(path);
    }
  } while (::FindNextFileA(h, &d));
  ::FindClose(h);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

struct PathCase {
  const char* name;
  std::vector<std::string> exeFolder;  // under the test's root folder
  std::string exeName;
  std::vector<std::string> dllFolder;
  std::string dllName;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kCases[] = {
    {"TrailByteInEveryName", {kJo}, kJo + ".exe", {kJo}, kJo + ".dll"},
    {"LibraryInANestedFolder", {kJing}, kJing + kJo + ".exe", {kJo, kJing}, kJing + ".dll"},
    {"PlainFolderTrailByteNames", {"plain"}, kJo + ".exe", {"plain"}, kJing + ".dll"},
    {"TrailByteFoldersPlainNames", {kJo}, "caller.exe", {kJing}, "qkRN.dll"},
    {"ChineseWithoutTrailByte", {kZhongWen}, kZhongWen + ".exe", {kZhongWen}, kZhongWen + ".dll"},
};

class PathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    root_ = e2e::ExeDir() + "paths-test\\";
    RemoveTree(root_);
    e2e::ClearHandles();
    ASSERT_TRUE(host_.started());
    host_->SetRule(2539, qkhost::Rule{1, 0});
  }
  void TearDown() override { RemoveTree(root_); }

  std::string root_;
  e2e::Host host_;
};

TEST_P(PathTest, MemberFileBesideTheExecutableLogBesideTheLibrary) {
  const PathCase& c = GetParam();
  MakeFolders(root_, c.exeFolder);
  MakeFolders(root_, c.dllFolder);
  const std::string exeDir = root_ + Join(c.exeFolder);
  const std::string dllDir = root_ + Join(c.dllFolder);
  const std::string exe = exeDir + c.exeName;
  const std::string dll = dllDir + c.dllName;
  const std::string bin = e2e::ExeDir();
  ASSERT_TRUE(::CopyFileA((bin + "qkCaller.exe").c_str(), exe.c_str(), FALSE)) << ::GetLastError();
  ASSERT_TRUE(::CopyFileA((bin + "qkRN.dll").c_str(), dll.c_str(), FALSE)) << ::GetLastError();
  // The logging library is found beside the executable that loads qkRN.
  ASSERT_TRUE(::CopyFileA((bin + "qkWrtLog.dll").c_str(), (exeDir + "qkWrtLog.dll").c_str(), FALSE));

  qkhost::MemberFileOptions m;
  m.text = "m1,m2";
  m.directory = exeDir;
  auto members = qkhost::InstallMemberFile(*host_, m);

  e2e::ChildResult r =
      e2e::RunProgram(exe, "--dll \"" + dll + "\" RegisterToQK GetMember capacity=64");
  ASSERT_TRUE(r.started) << ::GetLastError();
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out,
            "RegisterToQK: result 1 (unsigned 1)\n"
            "GetMember: result 0 (unsigned 0)\n"
            "  length: 5\n"
            "  text: \"m1,m2\"\n");
  EXPECT_EQ(members->Served(), 1);
  EXPECT_FALSE(Exists(exeDir + "mem.dat")) << "the member file is consumed";

  const std::string log = e2e::ReadFileBytes(dllDir + "qkpluglog\\qkrn.log");
  EXPECT_NE(log.find("]开始<" + dll + "> Ver:"), std::string::npos) << log;
  EXPECT_NE(log.find("]Rn 收到GetMember\r\n"), std::string::npos);
  EXPECT_NE(log.find("]返回:0\r\n"), std::string::npos);

  // Nothing else was made: no folder from part of a character, no log
  // folder where a trail byte would have ended the library's directory.
  std::vector<std::string> want = {Join(c.dllFolder) + c.dllName, Join(c.dllFolder) + "qkpluglog\\",
                                   Join(c.dllFolder) + "qkpluglog\\qkrn.log",
                                   Join(c.exeFolder) + c.exeName, Join(c.exeFolder) + "qkWrtLog.dll"};
  for (const auto* folder : {&c.exeFolder, &c.dllFolder})
    for (size_t n = 1; n <= folder->size(); ++n)
      want.push_back(Join(std::vector<std::string>(folder->begin(), folder->begin() + n)));
  std::vector<std::string> got;
  ListTree(root_, root_, &got);
  EXPECT_EQ(Sorted(got), Sorted(want));

  // The tool's doctor from there: its own path, double-byte characters and
  // all, is split into a folder before any check runs. No qkRN.dll of that
  // name sits beside it, so a check fails; the tool still ends its report.
  e2e::ChildResult d = e2e::RunProgram(exe, "doctor");
  ASSERT_TRUE(d.started) << ::GetLastError();
  EXPECT_TRUE(d.finished);
  EXPECT_EQ(d.exitCode, 1u) << d.err;
  EXPECT_NE(d.out.find("qkRN.dll"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(" failed, "), std::string::npos) << d.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PathTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return i.param.name; });

}  // namespace
