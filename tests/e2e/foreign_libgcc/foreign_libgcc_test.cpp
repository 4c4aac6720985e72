// An exception inside the library when the caller has already loaded the
// shared libgcc (libgcc_s_dw2-1.dll, Debian's builds of both thread models):
// the export still returns its result and writes its closing line, as for a
// caller without it. Each call runs in a child process (a small caller
// program), so that a fault ends the child, not this test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"
#include "qkRN/Scramble.h"

namespace {

std::string MemPath() { return e2e::ExeDir() + "mem.dat"; }
bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// mem.dat with bytes that are no scrambled text: the unscrambler throws.
void WriteMalformed() {
  std::string text = qk::ScrambleWithSeed("abc", "", 0x3C);
  text[5] = 'G';
  HANDLE h = ::CreateFileA(MemPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  ::CloseHandle(h);
}

// A 3 GiB mem.dat (sparse: nothing is written): more than a 32-bit process
// can allocate, so reading it fails for want of memory.
void WriteTooLarge() {
  HANDLE h = ::CreateFileA(MemPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 3LL << 30;
  ASSERT_TRUE(::SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(::SetEndOfFile(h));
  ::CloseHandle(h);
}

struct Case {
  const char* name;
  const char* preload;  // folder under bin, or null for a plain caller
  bool tooLarge;
  const char* errorLine;
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

class ForeignLibgccTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    ::DeleteFileA(MemPath().c_str());
    host_ = std::make_unique<e2e::Host>();
    ASSERT_TRUE(host_->started());
    (*host_)->SetRule(2539, qkhost::Rule{0, 0});
    (*host_)->SetRule(2552, qkhost::Rule{0, 0});
  }
  void TearDown() override {
    host_.reset();
    e2e::ClearHandles();
    ::DeleteFileA(MemPath().c_str());
  }
  std::unique_ptr<e2e::Host> host_;
};

TEST_P(ForeignLibgccTest, TheExportReturnsItsResultAndClosingLine) {
  const Case& c = GetParam();
  if (c.tooLarge) {
    WriteTooLarge();
  } else {
    WriteMalformed();
  }
  std::string args;
  if (c.preload != nullptr) {
    const std::string dll = e2e::ExeDir() + c.preload + "\\libgcc_s_dw2-1.dll";
    ASSERT_TRUE(Exists(dll)) << dll;
    args = "--preload \"" + dll + "\"";
  }
  e2e::LogFile log;
  log.Mark();
  e2e::ChildResult r = e2e::RunChild("foreign_libgcc_caller.exe", args, 60000);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;
  std::string out;
  for (char ch : r.out)
    if (ch != '\r') out += ch;
  EXPECT_EQ(out, std::string("preloaded ") + (c.preload != nullptr ? "yes" : "no") +
                     "\nGetMember 1 length -1\n");

  // The child's GetMember: its error line, then the closing line.
  std::vector<std::string> lines;
  for (const std::string& l : log.Lines()) {
    size_t end = l.find(']');
    if (end != std::string::npos) lines.push_back(l.substr(end + 1));
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], c.errorLine);
  EXPECT_EQ(lines.back(), "返回:1");
  EXPECT_FALSE(Exists(MemPath())) << "consumed";
}

const std::string kMalformedLine = [] {
  std::string text = qk::ScrambleWithSeed("abc", "", 0x3C);
  text[5] = 'G';
  return "GetMember Error: '$" + text.substr(4, 2) + "' is not a valid integer value";
}();

INSTANTIATE_TEST_SUITE_P(
    Callers, ForeignLibgccTest,
    ::testing::Values(
        Case{"plain_malformed", nullptr, false, kMalformedLine.c_str()},
        Case{"posix_libgcc_malformed", "foreign-libgcc\\posix", false, kMalformedLine.c_str()},
        Case{"win32_libgcc_malformed", "foreign-libgcc\\win32", false, kMalformedLine.c_str()},
        Case{"plain_out_of_memory", nullptr, true, "GetMember Error: Out of memory"},
        Case{"posix_libgcc_out_of_memory", "foreign-libgcc\\posix", true, "GetMember Error: Out of memory"},
        Case{"win32_libgcc_out_of_memory", "foreign-libgcc\\win32", true, "GetMember Error: Out of memory"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
