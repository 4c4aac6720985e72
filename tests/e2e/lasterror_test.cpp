// The send's last error, with a logger that changes the last error.
//
// A real logging library opens its file on every line, and CreateFile on a
// file that exists leaves 183 (ERROR_ALREADY_EXISTS). The stand-in does the
// same when QKWRTLOG_LAST_ERROR is set; with it, every export still logs the
// send's own code: 1460 after a wait that ran out, 1400 for a published
// handle whose window is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "load_exports.h"

namespace {

using load::Kind;
using load::Row;
using Routine = int32_t(__stdcall*)(const char*, int32_t);

constexpr DWORD kLoggerError = 183;
constexpr const char* kMode = "QKWRTLOG_LAST_ERROR";

class LastErrorE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetEnvironmentVariableA(kMode, std::to_string(kLoggerError).c_str());
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableA(kMode, nullptr);
    e2e::ClearHandles();
  }
};

// The mode bites: the logger's routine leaves 183 behind, and with the
// variable unset or not a number it hands back the caller's own code.
TEST_F(LastErrorE2eTest, TheStandInLoggerLeavesItsCode) {
  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  HMODULE logger = ::GetModuleHandleA("qkWrtLog.dll");
  ASSERT_NE(logger, nullptr);
  auto get = reinterpret_cast<void*(__stdcall*)(const char*)>(
      reinterpret_cast<void*>(::GetProcAddress(logger, "GetWrtLogFuncPointer")));
  ASSERT_NE(get, nullptr);
  auto write = reinterpret_cast<Routine>(get(e2e::LogFile::Path().c_str()));
  ASSERT_NE(write, nullptr);
  const struct {
    const char* mode;
    DWORD left;
  } cases[] = {{"183", kLoggerError}, {"5", 5}, {nullptr, 1234}, {"", 1234}, {"x183", 1234}};
  for (const auto& c : cases) {
    ::SetEnvironmentVariableA(kMode, c.mode);
    ::SetLastError(1234);
    const std::string line = "last error mode test";
    EXPECT_EQ(write(line.c_str(), static_cast<int32_t>(line.size())),
              static_cast<int32_t>(line.size()));
    EXPECT_EQ(::GetLastError(), c.left) << (c.mode ? c.mode : "(unset)");
  }
}

// Every export whose send fails, by the way it fails: the whole sequence of
// lines, with the send's own code on the last-error line.
TEST_F(LastErrorE2eTest, EveryExportLogsTheSendsOwnCode) {
  e2e::Host late;
  ASSERT_TRUE(late.started());
  for (const Row& row : load::Exports()) late->SetRule(row.code, qkhost::Rule{7, row.waitMs + 500});
  late->SetRule(2539, qkhost::Rule{7, 0});  // registration in time, first
  const load::Handles lateHandles{late->WindowValue(qkhost::Side::Cashier),
                                  late->WindowValue(qkhost::Side::Server)};
  load::Handles goneHandles;
  {
    qkhost::HostOptions quiet;
    quiet.publishCashier = quiet.publishServer = false;
    e2e::Host gone(quiet);
    ASSERT_TRUE(gone.started());
    goneHandles = {gone->WindowValue(qkhost::Side::Cashier), gone->WindowValue(qkhost::Side::Server)};
  }

  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  std::vector<uint8_t> reg(491, 0);
  ASSERT_EQ(lib.Call("RegisterToQK", reg.data()), 7);
  late->SetRule(2539, qkhost::Rule{7, 1500});

  std::vector<const Row*> lateRows, allRows;
  for (const Row& row : load::Exports()) {
    allRows.push_back(&row);
    if (row.waitMs <= 2000) lateRows.push_back(&row);
  }
  const struct {
    const char* name;
    const std::vector<const Row*>* rows;
    const load::Handles* handles;
    const char* lastError;
  } ways[] = {
      {"late", &lateRows, &lateHandles, "1460"},
      {"gone", &allRows, &goneHandles, "1400"},
  };
  for (const auto& way : ways) {
    qkhost::HelperHost::PublishValue("CslHnd", std::to_string(way.handles->cashier));
    qkhost::HelperHost::PublishValue("SvrHnd", std::to_string(way.handles->server));
    const uint64_t mark = load::LogSize();
    const std::vector<load::Outcome> calls = load::CallAll(lib.module(), *way.rows, way.name);
    const load::LogRead log = load::ReadLog(mark);
    EXPECT_TRUE(log.broken.empty()) << way.name;
    for (const load::Outcome& c : calls) {
      const Row& row = *c.row;
      const uint32_t want = row.kind == Kind::Member ? 1u : 0u;
      EXPECT_EQ(static_cast<uint32_t>(c.result), want) << way.name << " " << row.name;
      const load::Expected e = load::SentLines(row, c.tag, *way.handles, want, "0", way.lastError);
      const std::vector<std::string> lines = load::LinesOf(log, c.tid);
      ASSERT_EQ(lines.size(), e.size()) << way.name << " " << row.name;
      for (size_t i = 0; i < e.size(); ++i)
        EXPECT_TRUE(load::Matches(e[i], lines[i]))
            << way.name << " " << row.name << ": line " << i << " \"" << lines[i]
            << "\", expected \"" << e[i].text << (e[i].prefix ? "...\"" : "\"");
    }
  }
  late->Stop();
}

}  // namespace
