// The fifteen one-way exports of the real library under Wine, against the
// stand-in helper windows: each row's code, wire bytes, window, lines and
// result; the gate in a process that has not registered; late helpers;
// handle values of 32 and less; answers with the top bit set; record lines
// at their fields' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../unit/forwarding_cases.h"
#include "E2eSupport.h"

namespace fwdcase {
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const BoundCase& b, std::ostream* os) { *os << b.label; }
}  // namespace fwdcase

namespace {

using fwdcase::Case;
using fwdcase::Rule;
using fwdcase::Setting;
using fwdcase::SettingName;
using qkhost::Side;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The send's lines. The last error is the system's: a successful send
// leaves what an earlier call set (a class search that found nothing leaves
// 1407), so its value is not compared.
Lines SendLines(uint32_t code, int32_t status) {
  return {"向Qikon发送数据:" + std::to_string(code),
          "SendMessageTimeout result:" + std::to_string(status), "GetLastError:*"};
}

// Lines equal, but a wanted line ending in '*' takes any rest.
::testing::AssertionResult SameLines(const Lines& got, const Lines& want) {
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    const std::string& w = want[i];
    if (!w.empty() && w.back() == '*')
      same = got[i].compare(0, w.size() - 1, w, 0, w.size() - 1) == 0;
    else
      same = got[i] == w;
  }
  if (same) return ::testing::AssertionSuccess();
  auto show = [](const Lines& l) {
    std::string s;
    for (const std::string& x : l) s += "  " + ::testing::PrintToString(x) + "\n";
    return s;
  };
  return ::testing::AssertionFailure() << "got:\n" << show(got) << "want:\n" << show(want);
}
void Append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }
Bytes Wire(const std::vector<unsigned char>& record) {
  Bytes b(record.begin(), record.end());
  b.push_back(0);
  return b;
}
uint32_t CashierAnswer(uint32_t code) { return 0x1000 + code; }
uint32_t ServerAnswer(uint32_t code) { return 0x2000 + code; }

// Each test: a fresh load of the library (the flag clear) and, where asked,
// stand-in windows that answer every code by side.
class ForwardE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    lib_ = std::make_unique<e2e::QkLib>();
    ASSERT_TRUE(lib_->loaded());
  }
  void TearDown() override {
    host_.reset();
    lib_.reset();
    e2e::ClearHandles();
  }
  bool StartHost(bool cashier, bool server) {
    qkhost::HostOptions o;
    o.cashier = cashier;
    o.server = server;
    host_ = std::make_unique<e2e::Host>(o);
    if (!host_->started()) return false;
    for (const Case& c : fwdcase::kCases) {
      uint32_t code = c.code;
      (*host_)->SetHandler(code, [code](const qkhost::Received& r) {
        return r.side == Side::Cashier ? CashierAnswer(code) : ServerAnswer(code);
      });
    }
    return true;
  }
  // RegisterToQK against the running host sets the flag; what the host got
  // for it is dropped.
  void Register() {
    unsigned char record[491] = {};
    lib_->Call("RegisterToQK", record);
    (*host_)->Take();
  }
  uint32_t Value(Side side) const { return (*host_)->WindowValue(side); }
  int32_t Call(const char* name, void* record) {
    log_.Mark();
    return lib_->Call(name, record);
  }

  std::unique_ptr<e2e::QkLib> lib_;
  std::unique_ptr<e2e::Host> host_;
  e2e::LogFile log_;
};

// ---- the table, row by row, in four settings


class ForwardRowE2e : public ForwardE2e,
                      public ::testing::WithParamInterface<std::tuple<Case, Setting>> {};

TEST_P(ForwardRowE2e, CodeWireWindowLinesAndResult) {
  const Case& c = std::get<0>(GetParam());
  const Setting setting = std::get<1>(GetParam());
  const bool registered = setting != Setting::Unregistered;
  const bool haveCashier = setting != Setting::ServerOnly;
  const bool haveServer = setting != Setting::CashierOnly;
  ASSERT_TRUE(StartHost(haveCashier, haveServer));
  if (registered) Register();
  const uint32_t cashier = haveCashier ? Value(Side::Cashier) : 0;
  const uint32_t server = haveServer ? Value(Side::Server) : 0;
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);

  fwdcase::Plan plan = fwdcase::PlanRow(c, registered, cashier, server);
  Lines want = plan.lines;
  const uint32_t target = plan.target;
  uint32_t result = 0;
  if (target != 0) {
    Append(want, SendLines(c.code, 1));
    result = c.sendStatus ? 1u : (target == cashier ? CashierAnswer(c.code) : ServerAnswer(c.code));
  }
  want.push_back("返回:" + std::to_string(result));

  EXPECT_EQ(Call(c.name, record.data()), static_cast<int32_t>(result));
  EXPECT_TRUE(SameLines(log_.OwnLines(), want));
  std::vector<qkhost::Received> got = (*host_)->Take();
  if (target == 0) {
    EXPECT_TRUE(got.empty());
  } else {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].side, target == cashier ? Side::Cashier : Side::Server);
    EXPECT_EQ(got[0].message, static_cast<uint32_t>(WM_COPYDATA));
    EXPECT_EQ(got[0].code, c.code);
    EXPECT_EQ(got[0].bytes, Wire(record));  // size + 1 bytes: the record, then 0
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwardRowE2e,
    ::testing::Combine(::testing::ValuesIn(fwdcase::kCases),
                       ::testing::Values(Setting::BothWindows, Setting::ServerOnly,
                                         Setting::CashierOnly, Setting::Unregistered)),
    [](const ::testing::TestParamInfo<std::tuple<Case, Setting>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + SettingName(std::get<1>(info.param));
    });

// ---- per row: its ordinal, and a null record

class ForwardEachRowE2e : public ForwardE2e, public ::testing::WithParamInterface<Case> {};

TEST_P(ForwardEachRowE2e, UndecoratedAtItsOrdinal) {
  const Case& c = GetParam();
  FARPROC byName = ::GetProcAddress(lib_->module(), c.name);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, ::GetProcAddress(lib_->module(), MAKEINTRESOURCEA(c.ordinal)));
  EXPECT_EQ(::GetProcAddress(lib_->module(), (std::string(c.name) + "@4").c_str()), nullptr);
}

TEST_P(ForwardEachRowE2e, NullRecordWritesReceiptAndClosingOnly) {
  const Case& c = GetParam();
  ASSERT_TRUE(StartHost(true, true));
  Register();
  EXPECT_EQ(Call(c.name, nullptr), 0);
  EXPECT_EQ(log_.OwnLines(), (Lines{c.receipt, "返回:0"}));
  EXPECT_TRUE((*host_)->Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ForwardEachRowE2e, ::testing::ValuesIn(fwdcase::kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- late helpers: 0, one message, the other side not tried

struct LateCase {
  const char* exportName;
  uint32_t delayMs;
  bool answered;  // the delay is within the row's wait
};

class ForwardLateE2e : public ForwardE2e, public ::testing::WithParamInterface<LateCase> {};

TEST_P(ForwardLateE2e, WaitsAtMostTheRowsWaitAndSendsOnce) {
  const LateCase& l = GetParam();
  const Case& c = fwdcase::CaseNamed(l.exportName);
  ASSERT_TRUE(StartHost(true, true));
  Register();
  (*host_)->SetRule(c.code, qkhost::Rule{0, l.delayMs});
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  auto start = std::chrono::steady_clock::now();
  int32_t result = Call(c.name, record.data());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::vector<qkhost::Received> got = (*host_)->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].side, Side::Cashier);
  Lines lines = log_.OwnLines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find("Svr"), std::string::npos) << line;
  if (l.answered) {
    uint32_t want = c.sendStatus ? 1u : CashierAnswer(c.code);
    EXPECT_EQ(result, static_cast<int32_t>(want));
    EXPECT_EQ(lines.back(), "返回:" + std::to_string(want));
  } else {
    EXPECT_LT(ms, static_cast<long long>(c.waitMs) + 450) << "the send waits at most " << c.waitMs << " ms";
    EXPECT_EQ(result, 0);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "SendMessageTimeout result:0");
    EXPECT_EQ(lines.back(), "返回:0");
  }
  // The host's destructor waits for the window to finish the late message.
}

INSTANTIATE_TEST_SUITE_P(Few, ForwardLateE2e,
                         ::testing::Values(LateCase{"SMControl", 1600, false},   // cashier-then-server
                                           LateCase{"AIOBrushCard", 1600, false},  // send status
                                           LateCase{"GetOnline", 1300, true}),      // waits 2000
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                           return std::string(info.param.exportName);
                         });

// ---- handle values, answers

TEST_F(ForwardE2e, BothHandleValuesOf32OrLessSendNothing) {
  ASSERT_TRUE(StartHost(true, true));
  Register();
  qkhost::HelperHost::PublishValue("CslHnd", "32");
  qkhost::HelperHost::PublishValue("SvrHnd", "7");
  const Case& c = fwdcase::CaseNamed("SMControl");
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  EXPECT_EQ(Call(c.name, record.data()), 0);
  Lines want = fwdcase::SampleLines(c);
  Append(want, {"获取注册表中的Csl窗口句柄:32", "查找Qikon收银端窗口返回:32",
                "获取注册表中的Svr窗口句柄:7", "查找Qikon服务端窗口返回:7", "返回:0"});
  EXPECT_EQ(log_.OwnLines(), want);
  EXPECT_TRUE((*host_)->Take().empty());
}

TEST_F(ForwardE2e, TopBitAnswerIsReturnedAsItIsAndLoggedUnsigned) {
  ASSERT_TRUE(StartHost(true, true));
  Register();
  (*host_)->SetHandler(2540, [](const qkhost::Received&) { return 0x80000000u; });
  std::vector<unsigned char> record = fwdcase::SampleRecord(fwdcase::CaseNamed("BrushCardInfoToQK"));
  EXPECT_EQ(static_cast<uint32_t>(Call("BrushCardInfoToQK", record.data())), 0x80000000u);
  EXPECT_EQ(log_.OwnLines().back(), "返回:2147483648");
  (*host_)->SetHandler(2540, [](const qkhost::Received&) { return 0xFFFFFFFFu; });
  EXPECT_EQ(Call("BrushCardInfoToQK", record.data()), -1);
  EXPECT_EQ(log_.OwnLines().back(), "返回:4294967295");
}

TEST_F(ForwardE2e, SendStatusRowsDropTheAnswerWord) {
  ASSERT_TRUE(StartHost(true, true));
  Register();
  for (const char* name : {"AIOBrushCard", "AIOBrushSecond"}) {
    SCOPED_TRACE(name);
    const Case& c = fwdcase::CaseNamed(name);
    (*host_)->SetHandler(c.code, [](const qkhost::Received&) { return 7u; });
    std::vector<unsigned char> record = fwdcase::SampleRecord(c);
    int32_t result = Call(name, record.data());
    Lines lines = log_.OwnLines();
    ASSERT_GE(lines.size(), 4u);
    // The result is the send's status, as its own line shows it.
    EXPECT_NE(result, 0);
    EXPECT_EQ(lines[lines.size() - 3], "SendMessageTimeout result:" + std::to_string(result));
    EXPECT_EQ(lines.back(), "返回:" + std::to_string(static_cast<uint32_t>(result)));
    EXPECT_EQ(result, 1);  // the system's "handled", not the helper's 7
  }
}

// ---- the two values that would broadcast name no window

class ForwardBroadcastE2e : public ForwardE2e,
                            public ::testing::WithParamInterface<std::tuple<Case, size_t>> {};

// Sent to 65535 or 4294967295, a record would reach every top-level window
// of the desktop, both helper windows and any other program's. They are
// logged as they are, nothing is sent to them, and a row that tries the
// server after the cashier goes on to the server.
TEST_P(ForwardBroadcastE2e, NothingIsSentToThemAndTheServerIsTriedAfter) {
  const Case& c = std::get<0>(GetParam());
  const fwdcase::BroadcastValues& v = fwdcase::kBroadcastValues[std::get<1>(GetParam())];
  ASSERT_TRUE(StartHost(true, true));
  Register();
  uint32_t cashier = Value(Side::Cashier), server = Value(Side::Server);
  if (v.cashierText) {
    qkhost::HelperHost::PublishValue("CslHnd", v.cashierText);
    cashier = v.cashier;
  }
  if (v.serverText) {
    qkhost::HelperHost::PublishValue("SvrHnd", v.serverText);
    server = v.server;
  }
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  fwdcase::Plan plan = fwdcase::PlanRow(c, true, cashier, server);
  Lines want = plan.lines;
  uint32_t result = 0;
  if (plan.target != 0) {
    Append(want, SendLines(c.code, 1));
    result = c.sendStatus ? 1u : (plan.target == cashier ? CashierAnswer(c.code) : ServerAnswer(c.code));
  }
  want.push_back("返回:" + std::to_string(result));

  EXPECT_EQ(Call(c.name, record.data()), static_cast<int32_t>(result));
  EXPECT_TRUE(SameLines(log_.OwnLines(), want));
  std::vector<qkhost::Received> got = (*host_)->Take();
  if (plan.target == 0) {
    EXPECT_TRUE(got.empty()) << got.size() << " helper windows got the record";
  } else {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].side, plan.target == cashier ? Side::Cashier : Side::Server);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwardBroadcastE2e,
    ::testing::Combine(::testing::ValuesIn(fwdcase::kCases),
                       ::testing::Range<size_t>(0, std::size(fwdcase::kBroadcastValues))),
    [](const ::testing::TestParamInfo<std::tuple<Case, size_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             fwdcase::kBroadcastValues[std::get<1>(info.param)].label;
    });

// The same for the exports outside the one-way table: registration and
// the queries try the server after the cashier; GetActivation and
// GetMember (no server marker here) look up the cashier only.
struct OtherBroadcastCase {
  const char* label;
  const char* exportName;
  uint32_t size;  // record size; GetMember: its buffer
  const char* cashierText;
  const char* serverText;  // null: the server window's own handle
  bool toServer;           // else nothing is sent
  const char* lookupLine;  // the cashier lookup line, with the value as published
  int32_t result;          // when nothing is sent
};

const OtherBroadcastCase kOtherBroadcast[] = {
    {"RegisterGoesToTheServer", "RegisterToQK", 491, "65535", nullptr, true,
     "查找Qikon收银端窗口返回:65535", 0},
    {"RegisterSendsNothing", "RegisterToQK", 491, "$FFFF", "-1", false,
     "查找Qikon收银端窗口返回:65535", 0},
    {"ActivationSendsNothing", "GetActivation", 1804, "$FFFFFFFF", nullptr, false,
     "查找Qikon收银端窗口返回:4294967295", 0},
    {"SomeStrGoesToTheServer", "qkhcbGetSomeStr", 772, "-1", nullptr, true,
     "查找Qikon收银端窗口返回:4294967295", 0},
    {"SomeStrSendsNothing", "qkhcbGetSomeStr", 772, "65535", "$FFFFFFFF", false,
     "查找Qikon收银端窗口返回:65535", 0},
    {"DatAttrGoesToTheServer", "GetDATAttr", 1014, "65535", nullptr, true,
     "查找Qikon收银端窗口返回:65535", 0},
    {"MemberSendsNothing", "GetMember", 64, "65535", nullptr, false, "查找Qikon窗口返回:65535", 1},
};

class OtherBroadcastE2e : public ForwardE2e, public ::testing::WithParamInterface<OtherBroadcastCase> {};

TEST_P(OtherBroadcastE2e, NothingIsSentToThem) {
  const OtherBroadcastCase& c = GetParam();
  ASSERT_TRUE(StartHost(true, true));
  Register();
  qkhost::HelperHost::PublishValue("CslHnd", c.cashierText);
  if (c.serverText) qkhost::HelperHost::PublishValue("SvrHnd", c.serverText);
  std::vector<unsigned char> record(c.size, 0);
  int32_t length = static_cast<int32_t>(0xdeadbeef);
  int32_t result = 0;
  log_.Mark();
  if (std::string(c.exportName) == "GetMember") {
    auto get = lib_->Get<int32_t(__stdcall*)(void*, int32_t, int32_t*)>("GetMember");
    ASSERT_NE(get, nullptr);
    result = get(record.data(), static_cast<int32_t>(record.size()), &length);
    EXPECT_EQ(static_cast<uint32_t>(length), 0xdeadbeefu);
  } else {
    result = lib_->Call(c.exportName, record.data());
  }
  Lines lines = log_.OwnLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.lookupLine), lines.end());
  std::vector<qkhost::Received> got = (*host_)->Take();
  if (c.toServer) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].side, Side::Server);
  } else {
    EXPECT_TRUE(got.empty()) << got.size() << " helper windows got the message";
    EXPECT_EQ(result, c.result);
    const std::string sending = "向Qikon发送数据:";
    for (const std::string& l : lines) EXPECT_NE(l.compare(0, sending.size(), sending), 0) << l;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "返回:" + std::to_string(static_cast<uint32_t>(result)));
}

INSTANTIATE_TEST_SUITE_P(Exports, OtherBroadcastE2e, ::testing::ValuesIn(kOtherBroadcast),
                         [](const ::testing::TestParamInfo<OtherBroadcastCase>& info) {
                           return std::string(info.param.label);
                         });

// ---- record lines at their fields' bounds

class ForwardBoundE2e : public ForwardE2e, public ::testing::WithParamInterface<fwdcase::BoundCase> {};

TEST_P(ForwardBoundE2e, LinesStayInsideTheRecord) {
  const fwdcase::BoundCase& b = GetParam();
  ASSERT_TRUE(StartHost(true, true));
  Register();
  std::vector<unsigned char> block(b.record);
  block.resize(b.record.size() + 16, 0xbd);  // sentinels past the record
  Call(b.exportName, block.data());
  Lines lines = log_.OwnLines();
  ASSERT_GE(lines.size(), b.lines.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(b.lines.size())), b.lines);
  std::vector<qkhost::Received> got = (*host_)->Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, Wire(b.record));
}

INSTANTIATE_TEST_SUITE_P(Fields, ForwardBoundE2e, ::testing::ValuesIn(fwdcase::BoundCases()),
                         [](const ::testing::TestParamInfo<fwdcase::BoundCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
