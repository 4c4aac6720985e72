// Loading on demand: a C caller through bindings/c/qkrn_loader.h
// (loader_caller.exe) and a Pascal caller through the unit qkrndyn
// (qkrndyn_caller.exe) run from folders laid out as on a café PC where
// something is missing. Each program must start, whatever is missing, and
// say what it is: qkRN.dll, the qkWrtLog.dll it needs, or an export (a
// qkRN.dll built without GetDATAttr, qkRN_noattr.dll). The programs run
// with their case folder as the current folder, so no DLL of the bin folder
// is found by chance.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"

namespace {

namespace fs = std::filesystem;

enum class Arg { None, FullPath, RelativePath };

struct Expect {
  unsigned exitCode;
  std::vector<std::string> lines;  // each must appear in the output, in order
};

struct LoaderCase {
  const char* name;
  // Files of the bin folder to put where the DLLs go (beside the program,
  // or in lib\ when a path is given), as "source>target".
  std::vector<std::string> files;
  Arg arg;
  Expect inC;       // loader_caller.exe
  Expect inPascal;  // qkrndyn_caller.exe
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

// DIR stands for the folder where qkRN.dll is looked for, with its
// trailing backslash.
const std::string kLoaded = "load: ok";
const std::string kCalls[] = {"RegisterToQK: result 0", "GetDATAttr: result 0",
                              // No host: GetDATAttr (not gated) found no window.
                              "status: 0 2 GetDATAttr"};
const std::string kNoDll = "qkRN.dll was not found: DIRqkRN.dll (error 126";
const std::string kNoWrtLog = "qkWrtLog.dll, which qkRN.dll needs, was not found beside it in DIR (error 126";
const std::string kNoExport = "qkRN.dll (DIRqkRN.dll) has no export GetDATAttr (error 127";
const std::string kNotADll = "qkRN.dll (DIRqkRN.dll) could not be loaded: error 193";

std::vector<std::string> Loaded(bool withLoadLine) {
  std::vector<std::string> v;
  if (withLoadLine) v.push_back(kLoaded);
  v.insert(v.end(), std::begin(kCalls), std::end(kCalls));
  return v;
}

// The C program then unloads and asks to load into no table.
std::vector<std::string> LoadedC() {
  std::vector<std::string> v = Loaded(true);
  v.push_back("no table: 1 qkrn_load: api is NULL");
  return v;
}

std::vector<LoaderCase> Cases() {
  const std::vector<std::string> both = {"qkRN.dll>qkRN.dll", "qkWrtLog.dll>qkWrtLog.dll"};
  return {
      {"both beside the program", both, Arg::None, {0, LoadedC()}, {0, Loaded(false)}},
      {"both in another folder, full path", both, Arg::FullPath, {0, LoadedC()},
       {0, Loaded(true)}},
      {"both in another folder, relative path", both, Arg::RelativePath, {0, LoadedC()},
       {0, Loaded(true)}},
      {"qkRN.dll missing", {"qkWrtLog.dll>qkWrtLog.dll"}, Arg::None,
       {12, {"load: failed 2: " + kNoDll}}, {4, {"raised [qkRN.dll] 126: " + kNoDll}}},
      {"qkRN.dll missing, full path", {"qkWrtLog.dll>qkWrtLog.dll"}, Arg::FullPath,
       {12, {"load: failed 2: " + kNoDll}}, {3, {"load: failed: " + kNoDll}}},
      {"qkWrtLog.dll missing", {"qkRN.dll>qkRN.dll"}, Arg::None,
       {13, {"load: failed 3: " + kNoWrtLog}}, {4, {"raised [qkWrtLog.dll] 126: " + kNoWrtLog}}},
      {"qkWrtLog.dll missing, full path", {"qkRN.dll>qkRN.dll"}, Arg::FullPath,
       {13, {"load: failed 3: " + kNoWrtLog}}, {3, {"load: failed: " + kNoWrtLog}}},
      // The C table is all or nothing; the Pascal unit binds each export
      // on its first call, so the other exports still work.
      {"an export missing", {"qkRN_noattr.dll>qkRN.dll", "qkWrtLog.dll>qkWrtLog.dll"}, Arg::None,
       {15, {"load: failed 5: " + kNoExport}},
       {4, {"RegisterToQK: result 0", "raised [GetDATAttr] 127: " + kNoExport}}},
      {"qkRN.dll not a DLL", {"qkrn.log.txt>qkRN.dll", "qkWrtLog.dll>qkWrtLog.dll"}, Arg::None,
       {14, {"load: failed 4: " + kNotADll}}, {4, {"raised [qkRN.dll] 193: " + kNotADll}}},
  };
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Every expected line in the output, in order, DIR replaced.
std::string Missing(const std::string& out, const Expect& e, const std::string& dir) {
  size_t at = 0;
  for (const std::string& line : e.lines) {
    std::string want = Replace(line, "DIR", dir);
    size_t found = out.find(want, at);
    if (found == std::string::npos) return want;
    at = found + want.size();
  }
  return "";
}

class LoaderTest : public ::testing::TestWithParam<LoaderCase> {
 protected:
  void SetUp() override { e2e::ClearHandles(); }
};

TEST_P(LoaderTest, StartsAndSaysWhatIsMissing) {
  const LoaderCase& c = GetParam();
  const std::string bin = e2e::ExeDir();
  std::string folderName = Replace(Replace(c.name, " ", "-"), ",", "");
  fs::path dir = fs::path(bin) / "loader-cases" / folderName;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "lib");
  // A file that is not a DLL, for the case that needs one.
  {
    FILE* f = std::fopen((bin + "qkrn.log.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a DLL\r\n", f);
    std::fclose(f);
  }
  const bool inLib = c.arg != Arg::None;
  fs::path dllDir = inLib ? dir / "lib" : dir;
  for (const std::string& spec : c.files) {
    size_t gt = spec.find('>');
    fs::copy_file(fs::path(bin) / spec.substr(0, gt), dllDir / spec.substr(gt + 1),
                  fs::copy_options::overwrite_existing);
  }
  for (const char* program : {"loader_caller.exe", "qkrndyn_caller.exe"})
    fs::copy_file(fs::path(bin) / program, dir / program, fs::copy_options::overwrite_existing);

  std::string where = dllDir.string() + "\\";
  std::string arg = c.arg == Arg::FullPath       ? "\"" + (dllDir / "qkRN.dll").string() + "\""
                    : c.arg == Arg::RelativePath ? "lib\\qkRN.dll"
                                                 : "";
  struct Run {
    const char* program;
    const Expect* expect;
  };
  for (Run run : {Run{"loader_caller.exe", &c.inC}, Run{"qkrndyn_caller.exe", &c.inPascal}}) {
    SCOPED_TRACE(run.program);
    e2e::ChildResult r =
        e2e::RunProgram((dir / run.program).string(), arg, 60000, dir.string());
    ASSERT_TRUE(r.started) << "did not start";
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, run.expect->exitCode) << r.out << r.err;
    EXPECT_EQ(Missing(r.out, *run.expect, where), "") << r.out << r.err;
    EXPECT_EQ(r.out.find("not cleared"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("loaded after a failure"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoaderTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) {
                           std::string n;
                           for (char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                           return n;
                         });

}  // namespace
