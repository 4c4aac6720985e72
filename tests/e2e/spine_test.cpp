// The real library under Wine: loading, the banner and the log file beside
// the library, detach and reload, and RegisterToQK against real windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "E2eSupport.h"

namespace {

using e2e::Own;
using Lines = std::vector<std::string>;
using RegisterFn = int32_t(__stdcall*)(const void*);

DWORD WINAPI Idle(LPVOID) { return 0; }

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { e2e::ClearHandles(); }
};

TEST(Environment, RunsInCodePage936AsTheCafeMachinesDo) {
  EXPECT_EQ(::GetACP(), 936u);
  EXPECT_TRUE(::IsDBCSLeadByte(0x81));
}

TEST_F(LoadTest, BannerNamesTheLibraryAndItsFileVersion) {
  e2e::LogFile log;
  log.Mark();
  e2e::QkLib lib;
  ASSERT_TRUE(lib.loaded());
  Lines lines = log.OwnLines();
  ASSERT_EQ(lines.size(), 1u);
  std::string dll = e2e::ExeDir() + "qkRN.dll";
  // The library reports its path as the loader knows it; compare without case.
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(lib.module(), path, sizeof path);
  EXPECT_EQ(::lstrcmpiA(path, dll.c_str()), 0);
  EXPECT_EQ(lines[0], std::string("开始<") + path + "> Ver:" QK_TEST_FILE_VERSION "加载...");
}

TEST_F(LoadTest, LogFileLivesBesideTheLibraryNotTheExecutable) {
  // The library is copied into a folder of its own, with its logging library.
  std::string dir = e2e::ExeDir() + "elsewhere\\";
  ::CreateDirectoryA(dir.c_str(), nullptr);
  ASSERT_TRUE(::CopyFileA((e2e::ExeDir() + "qkRN.dll").c_str(), (dir + "qkRN.dll").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA((e2e::ExeDir() + "qkWrtLog.dll").c_str(), (dir + "qkWrtLog.dll").c_str(), FALSE));
  ::DeleteFileA((dir + "qkpluglog\\qkrn.log").c_str());
  // Load it with its own folder searched first for its import.
  HMODULE m = ::LoadLibraryExA((dir + "qkRN.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(m, nullptr);
  ::FreeLibrary(m);
  std::string text = e2e::ReadFileBytes(dir + "qkpluglog\\qkrn.log");
  EXPECT_NE(text.find("开始<" + dir + "qkRN.dll>"), std::string::npos) << text;
}

TEST_F(LoadTest, DetachClosesTheChannelAndReloadStartsAfresh) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  e2e::LogFile log;
  {
    e2e::QkLib lib;
    unsigned char record[491] = {};
    auto reg = lib.Get<RegisterFn>("RegisterToQK");
    ASSERT_NE(reg, nullptr);
    reg(record);
    log.Mark();
    lib.Unload();
    lib.Load();
    Lines lines = log.OwnLines();
    ASSERT_EQ(lines.size(), 1u);  // detach wrote nothing; the reload wrote its banner
    EXPECT_EQ(lines[0].rfind("开始<", 0), 0u);
    // The flag is clear again: a gated export would refuse; RegisterToQK
    // shows it before sending anew.
    host->SetRule(2539, qkhost::Rule{1, 0});
    e2e::ClearHandles();
    host->Stop();
    log.Mark();
    reg = lib.Get<RegisterFn>("RegisterToQK");
    reg(record);
    lines = log.OwnLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "BReg值:0");
  }
}

TEST_F(LoadTest, ThreadsStartingAndEndingWriteNothing) {
  e2e::QkLib lib;
  e2e::LogFile log;
  log.Mark();
  HANDLE t = ::CreateThread(nullptr, 0, &Idle, nullptr, 0, nullptr);
  ::WaitForSingleObject(t, 5000);
  ::CloseHandle(t);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(LoadTest, ExportsAreUndecoratedAtTheirOrdinals) {
  e2e::QkLib lib;
  EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(lib.module(), "RegisterToQK")),
            reinterpret_cast<void*>(::GetProcAddress(lib.module(), MAKEINTRESOURCEA(20))));
  EXPECT_EQ(::GetProcAddress(lib.module(), "RegisterToQK@4"), nullptr);
  EXPECT_EQ(::GetProcAddress(lib.module(), "_RegisterToQK@4"), nullptr);
}

// ---- RegisterToQK against real helper windows

class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    lib_ = std::make_unique<e2e::QkLib>();  // each test a fresh load: flag clear
    reg_ = lib_->Get<RegisterFn>("RegisterToQK");
    ASSERT_NE(reg_, nullptr);
    for (size_t i = 0; i < sizeof record_; ++i) record_[i] = static_cast<unsigned char>(i ^ 0x5a);
    log_.Mark();
  }
  void TearDown() override {
    lib_.reset();
    e2e::ClearHandles();
  }
  int32_t Register() { return reg_(record_); }

  std::unique_ptr<e2e::QkLib> lib_;
  RegisterFn reg_ = nullptr;
  unsigned char record_[491];
  e2e::LogFile log_;
};

TEST_F(RegisterTest, BothWindowsAbsent) {
  EXPECT_EQ(Register(), 0);
  EXPECT_EQ(log_.OwnLines(), (Lines{
                                 "Rn 收到实名向Qikon注册的消息",
                                 "获取注册表中的Csl窗口句柄:0",
                                 "查找Qikon收银端窗口返回:0",
                                 "获取注册表中的Svr窗口句柄:0",
                                 "查找Qikon服务端窗口返回:0",
                                 "BReg值:0",
                                 "返回:0",
                             }));
}

TEST_F(RegisterTest, CashierAnswers) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{0x1234, 0});
  EXPECT_EQ(Register(), 0x1234);
  std::string h = e2e::HandleText(host->Window(qkhost::Side::Cashier));
  EXPECT_EQ(log_.OwnLines(), (Lines{
                                 "Rn 收到实名向Qikon注册的消息",
                                 "获取注册表中的Csl窗口句柄:" + h,
                                 "查找Qikon收银端窗口返回:" + h,
                                 "向Qikon发送数据:2539",
                                 "SendMessageTimeout result:1",
                                 "GetLastError:0",
                                 "BReg值:-1",
                                 "返回:4660",
                             }));
  std::vector<qkhost::Received> got = host->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].side, qkhost::Side::Cashier);
  EXPECT_EQ(got[0].code, 2539u);
  ASSERT_EQ(got[0].bytes.size(), 492u);
  EXPECT_EQ(std::memcmp(got[0].bytes.data(), record_, 491), 0);
  EXPECT_EQ(got[0].bytes[491], 0);
}

TEST_F(RegisterTest, LateCashierStillSetsTheFlagAndTheFlagStays) {
  {
    e2e::Host host;
    ASSERT_TRUE(host.started());
    host->SetRule(2539, qkhost::Rule{9, 1500});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Register(), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1450) << "the send waits at most 1000 ms";
    Lines lines = log_.OwnLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 4], "SendMessageTimeout result:0");
    EXPECT_EQ(lines[lines.size() - 2], "BReg值:-1");
    EXPECT_EQ(lines.back(), "返回:0");
    ::Sleep(600);  // let the window finish before it goes
  }
  // No window now: the flag stays set.
  e2e::ClearHandles();
  log_.Mark();
  EXPECT_EQ(Register(), 0);
  Lines lines = log_.OwnLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "BReg值:-1");
}

TEST_F(RegisterTest, CashierValue32FallsThroughAnd33IsSentTo) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{5, 0});
  qkhost::HelperHost::PublishValue("CslHnd", "32");
  EXPECT_EQ(Register(), 5);
  std::vector<qkhost::Received> got = host->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].side, qkhost::Side::Server);

  qkhost::HelperHost::PublishValue("CslHnd", "33");  // names no window: the send fails
  log_.Mark();
  EXPECT_EQ(Register(), 0);
  Lines lines = log_.OwnLines();
  EXPECT_TRUE(host->Take().empty());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "查找Qikon收银端窗口返回:33");
  EXPECT_EQ(lines[3], "向Qikon发送数据:2539");
  for (const std::string& l : lines) EXPECT_EQ(l.find("服务端"), std::string::npos) << l;
}

TEST_F(RegisterTest, AllBitsAnswerIsMinusOne) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{0xFFFFFFFFu, 0});
  EXPECT_EQ(Register(), -1);
  EXPECT_EQ(log_.OwnLines().back(), "返回:4294967295");
}

TEST_F(RegisterTest, ServerOnlyByClassWhenNothingIsPublished) {
  qkhost::HostOptions o;
  o.cashier = false;
  o.publishServer = false;
  e2e::Host host(o);
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{3, 0});
  EXPECT_EQ(Register(), 3);
  Lines lines = log_.OwnLines();
  std::string h = e2e::HandleText(host->Window(qkhost::Side::Server));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "获取注册表中的Svr窗口句柄:0");
  EXPECT_EQ(lines[4], "查找Qikon服务端窗口返回:" + h);
}

TEST_F(RegisterTest, NonTextHandleValueReadsAsNoWindow) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{4, 0});
  DWORD number = 658;
  qkhost::HelperHost::PublishRaw("CslHnd", REG_DWORD, &number, sizeof number);
  EXPECT_EQ(Register(), 4);  // 0 from the registry, then the class search finds the cashier
  Lines lines = log_.OwnLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "获取注册表中的Csl窗口句柄:0");
  EXPECT_EQ(host->Take().at(0).side, qkhost::Side::Cashier);
}

// A handle value larger than the first query's buffer is read in a second,
// sized query: the system hands back the size it needs. The server's handle
// under CslHnd shows that the value itself was read (the class search would
// find the cashier); a large value of another type, or an empty one, reads
// as no handle.
TEST_F(RegisterTest, HandleValuesLargerThanTheFirstReadAreReadWhole) {
  e2e::Host host;
  ASSERT_TRUE(host.started());
  host->SetRule(2539, qkhost::Rule{6, 0});
  const std::string server = e2e::HandleText(host->Window(qkhost::Side::Server));
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
    std::string logged;
    qkhost::Side side;
  };
  const Case cases[] = {
      {"padded text", REG_SZ, std::string(100, ' ') + server + std::string(1, '\0'), server,
       qkhost::Side::Server},
      {"padded text, 5000 blanks", REG_SZ, std::string(5000, ' ') + server + std::string(1, '\0'), server,
       qkhost::Side::Server},
      {"large binary", REG_BINARY, std::string(100, '7'), "0", qkhost::Side::Cashier},
      {"empty text", REG_SZ, std::string(), "0", qkhost::Side::Cashier},
  };
  for (const Case& c : cases) {
    qkhost::HelperHost::PublishRaw("CslHnd", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    host->Take();
    log_.Mark();
    EXPECT_EQ(Register(), 6) << c.name;
    Lines lines = log_.OwnLines();
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], "获取注册表中的Csl窗口句柄:" + c.logged) << c.name;
    std::vector<qkhost::Received> got = host->Take();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].side, c.side) << c.name;
  }
}

}  // namespace
