// The fifteen one-way exports on the fake platform: each row's code, wire
// bytes, wait, window and lines, the gate, the target rules at their bounds,
// the two send-status rows, record lines that stay inside their fields, and
// a row that is only data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "forwarding_cases.h"
#include "qkRN/Forwarding.h"
#include "qkRN/Frame.h"
#include "qkrn.h"

using fwdcase::Case;
using fwdcase::Rule;
using fwdcase::Setting;
using fwdcase::SettingName;
using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::RegRoot;
using Lines = std::vector<std::string>;

namespace fwdcase {
// Cases by name in test failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must live in the
// namespace of their argument types. Without them a failure would print the struct's raw bytes.
void PrintTo(const BoundCase& b, std::ostream* os) { *os << b.label; }
}  // namespace fwdcase

namespace {

// Each export called through one record-pointer type.
using Export = int32_t (*)(const void*);
// Declared without a body because it is named just inside decltype: template deduction picks the
// record type T out of an export's pointer type.
template <class T>
T RecordTypeOf(int32_t (*)(const T*));
// Each export passed as F gives a separate function with the common Export signature, so exports
// with different record types fit one map.
template <auto F>
int32_t Adapt(const void* record) {
  using T = decltype(RecordTypeOf(F));
  // The pointer gets its real type back before the call. Casting the function pointers to Export
  // instead would make the call undefined behaviour.
  return F(static_cast<const T*>(record));
}
// The map key is the stringised function name, so a key and the function it calls cannot drift
// apart.
#define QK_EXPORT(name) {#name, &Adapt<&name>}
const std::map<std::string, Export> kExports = {
    QK_EXPORT(BrushCardInfoToQK), QK_EXPORT(NonlicetUserInfoToQK), QK_EXPORT(SMControl),
    QK_EXPORT(AddMember),         QK_EXPORT(ActivationCard),       QK_EXPORT(GetOnline),
    QK_EXPORT(GetSomeThing),      QK_EXPORT(BrushSecond),          QK_EXPORT(qkhcbAddCharge),
    QK_EXPORT(AppUpMachine),      QK_EXPORT(AppDownMachine),       QK_EXPORT(SetScanServerIP),
    QK_EXPORT(AIOBrushCard),      QK_EXPORT(AIOBrushSecond),       QK_EXPORT(SetPoliceCenterInfo),
};
#undef QK_EXPORT

// Looks an export up by name and calls it on the raw record, which may be null.
int32_t CallExport(const std::string& name, const void* record) {
  auto it = kExports.find(name);
  if (it == kExports.end()) {
    // The function returns a value, so the fatal FAIL() cannot be used here. The failure is
    // recorded and the caller goes on with a conspicuous result.
    ADD_FAILURE() << "no export " << name;
    return static_cast<int32_t>(0xdeadbeef);
  }
  return it->second(record);
}

// The key under CurrentUser where Publish puts the window handle texts CslHnd and SvrHnd.
constexpr const char* kKey = "Software\\Brivane\\qkrn";

// Expected lines are written bare in the tests. This adds the prefix that the captured lines
// carry, so whole logs can be compared at once.
Lines Prefixed(const Lines& lines) {
  Lines out;
  for (const std::string& l : lines) out.push_back("[2468]" + l);
  return out;
}

// The three lines of one send attempt, in their order: status 1 with error 0 for an answered send,
// status 0 with 1460 for a late one.
Lines SendLines(uint32_t code, int32_t status, uint32_t lastError) {
  return {"向Qikon发送数据:" + std::to_string(code),
          "SendMessageTimeout result:" + std::to_string(status),
          "GetLastError:" + std::to_string(lastError)};
}

void Append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

// Built from iterators, so zero bytes inside the record are kept. One more zero follows the last
// byte: a 167-byte record becomes 168 bytes on the wire.
std::string Wire(const std::vector<unsigned char>& record) {
  return std::string(record.begin(), record.end()) + '\0';
}

// Not derived from testing::Test, so that a test class can combine it with either Test or
// TestWithParam without getting two Test bases. It is listed first among the bases, so its setup
// runs before that of the derived fixtures.
class ForwardingFixture {
 protected:
  ForwardingFixture() {
    qk::LibraryStart();
    // TakeLines empties the log as it reads it; dropping the startup lines here lets a test
    // compare its whole log.
    fake.TakeLines();
  }
  // The destructor body runs before the members go, so the library detaches while the fake still
  // exists.
  ~ForwardingFixture() { qk::DetachHandler(0); }

  // A helper window, published under its value name, answering every
  // message by `reply`.
  uint32_t Window(const char* cls, const char* value, Reply reply) {
    // The reply is captured by value because the handler runs later, when this function's
    // parameters are gone.
    uint32_t w = fake.AddWindow(cls, [=](const SentMessage&) { return reply; });
    // A null value name leaves the window findable by class but without a registry text. Otherwise
    // the handle is published in decimal.
    if (value) Publish(value, std::to_string(w));
    return w;
  }
  void Publish(const char* value, const std::string& text) {
    fake.SetText(RegRoot::CurrentUser, kKey, value, text);
  }

  // Declared before the reference that is bound to it. Both are ready when the constructor body
  // calls LibraryStart.
  FakeScope scope;
  FakePlatform& fake = scope.fake();
};

// ---- the table, row by row, in four settings


class ForwardRowTest : public ForwardingFixture,
                public ::testing::TestWithParam<std::tuple<Case, Setting>> {};

TEST_P(ForwardRowTest, CodeWireWaitWindowLinesAndResult) {
  const Case& c = std::get<0>(GetParam());
  const Setting setting = std::get<1>(GetParam());
  // Unregistered keeps both windows, so nothing but the gate can stop a row there. The ungated
  // GetSomeThing and qkhcbAddCharge must still send.
  const bool registered = setting != Setting::Unregistered;
  const bool haveCashier = setting != Setting::ServerOnly;
  const bool haveServer = setting != Setting::CashierOnly;
  // The two sides answer differently, so the result shows which window was asked: for code 2540
  // the cashier gives 6636 and the server 10732.
  const uint32_t cashierAnswer = 0x1000 + c.code, serverAnswer = 0x2000 + c.code;
  // An absent side has neither a window nor a registry text. Its handle is 0 here, and the plan
  // expects 0 in both of its lookup lines.
  const uint32_t cashier = haveCashier ? Window("TfrmHelperCon", "CslHnd", Reply{true, cashierAnswer, 0}) : 0;
  const uint32_t server = haveServer ? Window("TfrmHelperSvr", "SvrHnd", Reply{true, serverAnswer, 0}) : 0;
  if (registered) qk::SetRegistered();
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);

  // What the row must do here.
  fwdcase::Plan plan = fwdcase::PlanRow(c, registered, cashier, server);
  Lines want = plan.lines;
  const uint32_t target = plan.target;
  uint32_t result = 0;
  // With no target there are no send lines and the result stays 0, whether the gate or the lookup
  // stopped the row.
  if (target != 0) {
    Append(want, SendLines(c.code, 1, 0));
    result = c.sendStatus ? 1u : (target == cashier ? cashierAnswer : serverAnswer);
  }
  want.push_back("返回:" + std::to_string(result));

  EXPECT_EQ(CallExport(c.name, record.data()), static_cast<int32_t>(result));
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  if (target == 0) {
    EXPECT_TRUE(fake.sent.empty());
  } else {
    ASSERT_EQ(fake.sent.size(), 1u);
    const SentMessage& m = fake.sent[0];
    EXPECT_EQ(m.window, target);
    EXPECT_EQ(m.message, 74u);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.bytes, Wire(record));  // size + 1 bytes: the record, then 0
    EXPECT_EQ(m.bytes.size(), c.size + 1);
    EXPECT_EQ(m.flags, 2u);
    EXPECT_EQ(m.timeoutMs, c.waitMs);
  }
  // The handle lookup must close the registry key it opens, on the paths that send and on those
  // that do not.
  EXPECT_EQ(fake.openKeys(), 0);
}

// Fifteen cases in four settings give 60 tests.
INSTANTIATE_TEST_SUITE_P(
    Table, ForwardRowTest,
    ::testing::Combine(::testing::ValuesIn(fwdcase::kCases),
                       ::testing::Values(Setting::BothWindows, Setting::ServerOnly,
                                         Setting::CashierOnly, Setting::Unregistered)),
    [](const ::testing::TestParamInfo<std::tuple<Case, Setting>>& info) {
      // GoogleTest wants unique names made of letters, digits and underscores, such as
      // BrushCardInfoToQK_ServerOnly.
      return std::string(std::get<0>(info.param).name) + "_" + SettingName(std::get<1>(info.param));
    });

// ---- the two values that would broadcast name no window

class ForwardBroadcastTest : public ForwardingFixture,
                             public ::testing::TestWithParam<std::tuple<Case, size_t>> {};

// 65535 and 4294967295 are logged as they are and nothing is sent to them;
// a row that tries the server after the cashier goes on to the server.
TEST_P(ForwardBroadcastTest, NothingIsSentToThemAndTheServerIsTriedAfter) {
  const Case& c = std::get<0>(GetParam());
  const fwdcase::BroadcastValues& v = fwdcase::kBroadcastValues[std::get<1>(GetParam())];
  const uint32_t cashierAnswer = 0x1000 + c.code, serverAnswer = 0x2000 + c.code;
  // Real windows are made and published first. A broadcast text then replaces the published handle
  // while the window itself stays, so a wrong fallback to the class lookup would show up as a
  // send.
  uint32_t cashier = Window("TfrmHelperCon", "CslHnd", Reply{true, cashierAnswer, 0});
  uint32_t server = Window("TfrmHelperSvr", "SvrHnd", Reply{true, serverAnswer, 0});
  if (v.cashierText) {
    Publish("CslHnd", v.cashierText);
    // From here on the variable holds the number the text stands for, which is what the log must
    // show: "$FFFFFFFF" and "-1" both appear as 4294967295.
    cashier = v.cashier;
  }
  if (v.serverText) {
    Publish("SvrHnd", v.serverText);
    server = v.server;
  }
  qk::SetRegistered();
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  fwdcase::Plan plan = fwdcase::PlanRow(c, true, cashier, server);
  Lines want = plan.lines;
  uint32_t result = 0;
  if (plan.target != 0) {
    Append(want, SendLines(c.code, 1, 0));
    // A broadcast value never equals the target, since the plan filters it out. For SMControl with
    // cashier 65535 the target is the server, and the result is 8192 + 2542 = 10734.
    result = c.sendStatus ? 1u : (plan.target == cashier ? cashierAnswer : serverAnswer);
  }
  want.push_back("返回:" + std::to_string(result));

  EXPECT_EQ(CallExport(c.name, record.data()), static_cast<int32_t>(result));
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  if (plan.target == 0) {
    EXPECT_TRUE(fake.sent.empty());
  } else {
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0].window, plan.target);
    EXPECT_TRUE(fwdcase::NamesAWindow(fake.sent[0].window));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwardBroadcastTest,
    ::testing::Combine(::testing::ValuesIn(fwdcase::kCases),
                       ::testing::Range<size_t>(0, std::size(fwdcase::kBroadcastValues))),
    [](const ::testing::TestParamInfo<std::tuple<Case, size_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             fwdcase::kBroadcastValues[std::get<1>(info.param)].label;
    });

// ---- per row: the bounds of the rules, a failing send, a null record

class ForwardEachRowTest : public ForwardingFixture, public ::testing::TestWithParam<Case> {
 protected:
  // The base constructor has already run LibraryStart, so the registration is made on a started
  // library and the gate is open for these tests.
  ForwardEachRowTest() { qk::SetRegistered(); }
  // The lookup lines of the rule's sides, for the given registry values.
  Lines Lookups(const Case& c, const std::string& csl, const std::string& svr, bool cashierSent) {
    Lines l;
    // The same text is expected in both lines of a side: a published value is reported as found
    // even when it is too small to be sent to.
    if (c.rule != Rule::Server) {
      l.push_back("获取注册表中的Csl窗口句柄:" + csl);
      l.push_back("查找Qikon收银端窗口返回:" + csl);
    }
    // cashierSent means that the cashier's handle was accepted as a target, not that the send
    // succeeded. A failed send does not bring in the server.
    if (c.rule == Rule::Server || (c.rule == Rule::CashierThenServer && !cashierSent)) {
      l.push_back("获取注册表中的Svr窗口句柄:" + svr);
      l.push_back("查找Qikon服务端窗口返回:" + svr);
    }
    return l;
  }
};

// 32 is the highest value refused as a handle. The windows would answer 1 or 2, so a fallback to
// them would give a nonzero result as well as a send.
TEST_P(ForwardEachRowTest, HandleValuesOf32AreNoWindow) {
  const Case& c = GetParam();
  // Windows of both classes exist, but the published values win.
  Window("TfrmHelperCon", nullptr, Reply{true, 1, 0});
  Window("TfrmHelperSvr", nullptr, Reply{true, 2, 0});
  Publish("CslHnd", "32");
  Publish("SvrHnd", "5");
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  EXPECT_EQ(CallExport(c.name, record.data()), 0);
  Lines want = fwdcase::SampleLines(c);
  Append(want, Lookups(c, "32", "5", false));  // both sides for cashier-then-server
  want.push_back("返回:0");
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  EXPECT_TRUE(fake.sent.empty());
}

// 33 is the lowest value accepted, so the send is attempted although it must fail.
TEST_P(ForwardEachRowTest, HandleValue33IsSentToAndTheFailureIsNotRepeated) {
  const Case& c = GetParam();
  uint32_t server = Window("TfrmHelperSvr", nullptr, Reply{true, 2, 0});
  Publish("CslHnd", "33");  // names no window: the send fails with 1400
  // A server row gets the bad handle on its own side. The other rows get a working server, so a
  // wrong second attempt would succeed and be noticed.
  Publish("SvrHnd", c.rule == Rule::Server ? "33" : std::to_string(server));
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  EXPECT_EQ(CallExport(c.name, record.data()), 0);
  Lines want = fwdcase::SampleLines(c);
  // The second text matters just for server rows: with cashierSent true, the cashier-first rows
  // log no server lookup.
  Append(want, Lookups(c, "33", "33", true));
  Append(want, SendLines(c.code, 0, 1400));
  want.push_back("返回:0");
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].window, 33u);
}

// The late reply carries the word 7, which must not leak out as the result. Send-status rows
// return 0 too, as that is the send's status.
TEST_P(ForwardEachRowTest, LateHelperGivesZeroAndNoRetry) {
  const Case& c = GetParam();
  // Both windows exist and would answer late; the first one chosen is tried once.
  uint32_t cashier = Window("TfrmHelperCon", "CslHnd", Reply{false, 7, 1460});
  uint32_t server = Window("TfrmHelperSvr", "SvrHnd", Reply{false, 7, 1460});
  std::vector<unsigned char> record = fwdcase::SampleRecord(c);
  EXPECT_EQ(CallExport(c.name, record.data()), 0);
  uint32_t target = c.rule == Rule::Server ? server : cashier;
  Lines want = fwdcase::SampleLines(c);
  Append(want, Lookups(c, std::to_string(cashier), std::to_string(server), true));
  Append(want, SendLines(c.code, 0, 1460));
  want.push_back("返回:0");
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].window, target);
}

TEST_P(ForwardEachRowTest, NullRecordWritesReceiptAndClosingOnly) {
  const Case& c = GetParam();
  Window("TfrmHelperCon", "CslHnd", Reply{true, 1, 0});
  Window("TfrmHelperSvr", "SvrHnd", Reply{true, 2, 0});
  EXPECT_EQ(CallExport(c.name, nullptr), 0);
  // The IsOpen receipts end after "IsOpen=": there is no flag to show.
  EXPECT_EQ(fake.TakeLines(), Prefixed({c.receipt, "返回:0"}));
  EXPECT_TRUE(fake.sent.empty());
  // Repeated without registration: the log stays the same, with no line about the refused
  // registration, so a null record ends the call before the gate is consulted.
  qk::ClearRegistered();
  EXPECT_EQ(CallExport(c.name, nullptr), 0);
  EXPECT_EQ(fake.TakeLines(), Prefixed({c.receipt, "返回:0"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ForwardEachRowTest, ::testing::ValuesIn(fwdcase::kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- answers

struct AnswerCase {
  const char* exportName;
  Reply reply;
  // The same 32 bits are checked twice, signed in the return value and unsigned in the closing
  // line: 0x80000000 is INT32_MIN here and 2147483648 in the log.
  int32_t result;
  const char* closing;
};

class ForwardAnswerTest : public ForwardingFixture, public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ForwardAnswerTest, ReturnedAndLoggedUnsigned) {
  const AnswerCase& a = GetParam();
  qk::SetRegistered();
  // The exports listed for this test all look for the cashier first, so one window is enough.
  Window("TfrmHelperCon", "CslHnd", a.reply);
  std::vector<unsigned char> record = fwdcase::SampleRecord(fwdcase::CaseNamed(a.exportName));
  EXPECT_EQ(CallExport(a.exportName, record.data()), a.result);
  EXPECT_EQ(fake.TakeLines().back(), std::string("[2468]") + a.closing);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ForwardAnswerTest,
    ::testing::Values(AnswerCase{"BrushCardInfoToQK", {true, 7, 0}, 7, "返回:7"},
                      AnswerCase{"BrushCardInfoToQK", {true, 0x80000000u, 0}, INT32_MIN, "返回:2147483648"},
                      AnswerCase{"BrushCardInfoToQK", {true, 0xFFFFFFFFu, 0}, -1, "返回:4294967295"},
                      AnswerCase{"GetSomeThing", {true, 0xFFFFFFFEu, 0}, -2, "返回:4294967294"},
                      // The send-status rows drop the answer word.
                      AnswerCase{"AIOBrushCard", {true, 7, 0}, 1, "返回:1"},
                      AnswerCase{"AIOBrushCard", {true, 0, 0}, 1, "返回:1"},
                      AnswerCase{"AIOBrushSecond", {true, 0xFFFFFFFFu, 0}, 1, "返回:1"},
                      AnswerCase{"AIOBrushCard", {false, 7, 1460}, 0, "返回:0"},
                      AnswerCase{"AIOBrushSecond", {false, 7, 1460}, 0, "返回:0"}));

// ---- record lines stay inside their fields

class ForwardBoundTest : public ForwardingFixture, public ::testing::TestWithParam<fwdcase::BoundCase> {
 protected:
  // Registered and with both windows published, so whichever side an export prefers, it gets as
  // far as its send.
  ForwardBoundTest() {
    qk::SetRegistered();
    Window("TfrmHelperCon", "CslHnd", Reply{true, 3, 0});
    Window("TfrmHelperSvr", "SvrHnd", Reply{true, 4, 0});
  }
  // The lines before the first lookup line.
  Lines Opening() {
    Lines all = fake.TakeLines(), out;
    for (const std::string& l : all) {
      // This text begins the lookup line of either side. If no lookup was logged, the whole log is
      // returned and the comparison with the expected lines fails.
      if (l.find("获取注册表中的") != std::string::npos) break;
      out.push_back(l);
    }
    return out;
  }
};

TEST_P(ForwardBoundTest, InAnExactlySizedBlock) {
  // Nothing lies beyond the record: a one-byte over-read is a heap overflow.
  const fwdcase::BoundCase& b = GetParam();
  std::unique_ptr<unsigned char[]> block(new unsigned char[b.record.size()]);
  std::memcpy(block.get(), b.record.data(), b.record.size());
  CallExport(b.exportName, block.get());
  // In FullCardNumber the 31 digits fill bytes 0 to 30 with no terminator, and byte 31 is an 'x'.
  // The line must stop after the digits, so the field's width ends the text.
  EXPECT_EQ(Opening(), Prefixed(b.lines));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].bytes, Wire(b.record));
}

TEST_P(ForwardBoundTest, BeforeSentinels) {
  const fwdcase::BoundCase& b = GetParam();
  std::vector<unsigned char> block(b.record);
  // Sixteen marker bytes follow the record, so a read past its end puts 0xbd into a line even
  // without the address sanitizer.
  block.resize(b.record.size() + 16, 0xbd);
  CallExport(b.exportName, block.data());
  Lines lines = Opening();
  EXPECT_EQ(lines, Prefixed(b.lines));
  // The record lines (the receipt is a text of ours and may hold the byte).
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find('\xbd'), std::string::npos) << lines[i];
  ASSERT_EQ(fake.sent.size(), 1u);
  // The markers must not be sent: the length on the wire comes from the export's row, not from the
  // block behind the pointer.
  EXPECT_EQ(fake.sent[0].bytes, Wire(b.record));
  EXPECT_EQ(block[b.record.size()], 0xbd);  // and nothing written into the record or beyond
  EXPECT_TRUE(std::equal(b.record.begin(), b.record.end(), block.begin()));
}

INSTANTIATE_TEST_SUITE_P(Fields, ForwardBoundTest, ::testing::ValuesIn(fwdcase::BoundCases()),
                         [](const ::testing::TestParamInfo<fwdcase::BoundCase>& info) {
                           return std::string(info.param.label);
                         });

// ---- a row is data

class ForwardDataRowTest : public ForwardingFixture, public ::testing::Test {};

// Forward is handed a row that is not in the table, which shows that code, size, wait, target,
// gate and receipt are all taken from the row.
TEST_F(ForwardDataRowTest, ARowOfItsOwnNeedsNoCodeOfItsOwn) {
  constexpr qk::ForwardRow extra{"Extra",          2999,
                                 3,                1500,
                                 qk::Target::Server, qk::Gate::Ungated,
                                 "extra receipt",  qk::RecordLines::None,
                                 qk::ForwardResult::AnswerWord};
  uint32_t server = Window("TfrmHelperSvr", "SvrHnd", Reply{true, 99, 0});
  // The zero in the middle shows that the record is sent by its size of 3 and not as text, which
  // would end after 'a'.
  const unsigned char record[3] = {'a', 0, 'b'};
  EXPECT_EQ(qk::Forward(extra, record), 99);  // ungated: sent though not registered
  std::string h = std::to_string(server);
  Lines want = {"extra receipt", "获取注册表中的Svr窗口句柄:" + h, "查找Qikon服务端窗口返回:" + h};
  Append(want, SendLines(2999, 1, 0));
  want.push_back("返回:99");
  EXPECT_EQ(fake.TakeLines(), Prefixed(want));
  ASSERT_EQ(fake.sent.size(), 1u);
  // The explicit length of 4 is needed, since a string built from the literal alone would stop at
  // the first zero.
  EXPECT_EQ(fake.sent[0].bytes, std::string("a\0b\0", 4));
  EXPECT_EQ(fake.sent[0].timeoutMs, 1500u);
}

TEST_F(ForwardDataRowTest, EveryExportHasItsOwnRow) {
  // Every row is an export of the library, and every export has a case.
  ASSERT_EQ(qk::kForwardRowCount, std::size(fwdcase::kCases));
  // Equal counts would still pass with a misnamed row, so each row's name must also be a key of
  // kExports.
  for (const qk::ForwardRow& row : qk::kForwardTable) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kExports.count(row.name), 1u);
  }
}

}  // namespace
