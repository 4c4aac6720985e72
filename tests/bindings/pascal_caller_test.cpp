// The Pascal binding against the real library: qkrn_caller.exe (built with
// Free Pascal from tests/bindings/pascal/qkrn_caller.pas and the unit
// bindings/pascal/qkrn.pas) and qkrn_caller_ansi.exe (the same, with the
// unit's string types of Delphi 7 and 2007) run as child processes beside
// qkRN.dll, with this test's stand-in helper windows up. The program checks the fields that
// come back itself; here the records that reach the windows are compared
// with the same records built from the C header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "E2eSupport.h"
#include "MemberFile.h"
#include "Replies.h"
#include "qkrn.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pattern the program fills every record with before it puts the named
// fields: byte i of the record of helper code C is 7 * i + C (mod 256).
template <class Rec>
Rec Pattern(uint32_t code) {
  Rec r;
  auto* p = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<uint8_t>(7 * i + code);
  return r;
}

// A text put into its field: the bytes, zeros to the field's end.
template <size_t N>
void Text(char (&field)[N], const std::string& s) {
  std::memset(field, 0, N);
  std::memcpy(field, s.data(), s.size() < N ? s.size() : N);
}
template <size_t N>
void Text(uint8_t (&field)[N], const std::string& s) {
  Text(reinterpret_cast<char(&)[N]>(field), s);
}

template <class Rec>
Bytes BytesOf(const Rec& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

QkrnCardRecord Card(uint32_t code, const std::string& scard) {
  auto r = Pattern<QkrnCardRecord>(code);
  Text(r.scard, scard);
  return r;
}

struct Expected {
  const char* name;
  uint32_t code;
  Bytes record;          // as it must arrive (the library adds one zero byte)
  int32_t result;        // what the program prints
  size_t tokenAt = 0;    // queries: the library's token lies here...
  size_t tokenRoom = 0;  // ...in a field of this size, so it is not compared
};

// The answer word of each one-way code: distinct, so a call that reached the
// wrong export shows.
uint32_t AnswerOf(uint32_t code) { return 100000 + code; }

std::vector<Expected> Session() {
  std::vector<Expected> e;
  auto oneWay = [&](const char* name, uint32_t code, Bytes record) {
    e.push_back({name, code, std::move(record), static_cast<int32_t>(AnswerOf(code))});
  };
  oneWay("RegisterToQK", 2539, BytesOf(Pattern<QkrnRegisterRecord>(2539)));
  oneWay("BrushCardInfoToQK", 2540, BytesOf(Card(2540, "8001234")));
  oneWay("NonlicetUserInfoToQK", 2541, BytesOf(Pattern<QkrnNonlicetUserRecord>(2541)));
  oneWay("SMControl", 2542, BytesOf(Pattern<QkrnControlRecord>(2542)));
  oneWay("AddMember", 2543, BytesOf(Pattern<QkrnAddMemberRecord>(2543)));
  oneWay("ActivationCard", 2544, BytesOf(Card(2544, "8001235")));
  oneWay("GetOnline", 2546, BytesOf(Pattern<QkrnOnlineRecord>(2546)));
  oneWay("GetSomeThing", 2547, BytesOf(Pattern<QkrnSomeThingRecord>(2547)));
  oneWay("BrushSecond", 2548, BytesOf(Pattern<QkrnBrushSecondRecord>(2548)));
  oneWay("qkhcbAddCharge", 2550, BytesOf(Pattern<QkrnChargeRecord>(2550)));
  auto appUp = Pattern<QkrnAppUpRecord>(2553);
  Text(appUp.scard, "8001236");
  oneWay("AppUpMachine", 2553, BytesOf(appUp));
  oneWay("AppDownMachine", 2554, BytesOf(Card(2554, "8001237")));
  auto scan = Pattern<QkrnScanServerRecord>(2555);
  Text(scan.ServerIP, "192.168.1.9");
  scan.IsOpen = 1;
  oneWay("SetScanServerIP", 2555, BytesOf(scan));
  oneWay("AIOBrushCard", 2569, BytesOf(Card(2569, "8001238")));
  auto aio = Pattern<QkrnAioSecondRecord>(2570);
  Text(aio.scard, std::string(31, '5'));  // full: no NUL
  oneWay("AIOBrushSecond", 2570, BytesOf(aio));
  auto police = Pattern<QkrnPoliceCenterRecord>(2571);
  Text(police.IP, "10.0.0.1");
  Text(police.Port, "8080");
  Text(police.AreaCode, "330100");
  police.IsOpen = 1;
  oneWay("SetPoliceCenterInfo", 2571, BytesOf(police));
  // The kiosk exports give the send status, not the answer word.
  e[13].result = 1;
  e[14].result = 1;

  auto act = Pattern<QkrnActivationRecord>(2545);
  Text(act.cbIDCard, "CB-0001");
  Text(act.sCardID, "S-1");  // the token goes here
  Text(act.sIDCard, "330102199001011234");
  e.push_back({"GetActivation", 2545, BytesOf(act), 5, offsetof(QkrnActivationRecord, sCardID),
               sizeof act.sCardID});
  auto text = Pattern<QkrnTextQueryBuffer>(2549);
  Text(text.request, "会员余额");
  e.push_back({"qkhcbGetSomeStr", 2549, BytesOf(text), 14, offsetof(QkrnTextQueryBuffer, answer),
               sizeof text.answer});
  auto attr = Pattern<QkrnAttrBuffer>(2551);
  e.push_back({"GetDATAttr", 2551, BytesOf(attr), 16, 0, QKRN_ATTR_SLOT_SIZE});
  return e;
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
             std::to_string(want[i]);
  return "";
}

class PascalCallerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
    ASSERT_TRUE(host_.started());
  }
  void TearDown() override {
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
    e2e::ClearReplies();
  }
  e2e::Host host_;
};

TEST_P(PascalCallerTest, TwentyExportsFromPascal) {
  std::vector<Expected> session = Session();
  for (const Expected& x : session) host_->SetRule(x.code, qkhost::Rule{AnswerOf(x.code), 0});

  // What the program expects back (it checks the fields itself).
  qkhost::ReplyOptions act;
  act.text =
      "OK,8001234,张三,x3,12,-1,330102199001011234,7,d8,会员,d10,d11,d12,13,d14,15,卡A,卡B";
  act.answer = qkhost::ReplyAnswer::Word;
  act.word = 5;
  qkhost::ReplyOptions someStr;
  someStr.text = "欢迎光临\"本店\"";
  qkhost::ReplyOptions attr;
  attr.text = "金卡,\"余额 25\",x";
  auto desk = qkhost::InstallReplies(*host_, {{qkhost::kCodeActivation, act},
                                              {qkhost::kCodeSomeStr, someStr},
                                              {qkhost::kCodeDatAttr, attr}});
  qkhost::MemberFileOptions members;
  members.text = "8001234,张三";
  auto file = qkhost::InstallMemberFile(*host_, members);

  e2e::ChildResult r = e2e::RunChild(GetParam(), "");
  ASSERT_TRUE(r.started) << GetParam() << " did not start (an import it names may be missing)";
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;

  // Its output: one line per call, every check ok.
  std::string want;
  for (const Expected& x : session)
    want += std::string(x.name) + ": result " + std::to_string(x.result) + "\n";
  want += "GetMember without length: result 1\nGetMember for the size: result 2\n"
          "GetMember: result 0\n";
  std::string calls, fails;
  size_t checks = 0;
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("check ", 0) == 0) {
      ++checks;
      if (line.size() < 4 || line.compare(line.size() - 4, 4, ": ok") != 0) fails += line + "\n";
    } else if (!line.empty() && line != "all checks passed") {
      calls += line + "\n";
    }
    at = end + 1;
  }
  EXPECT_EQ(calls, want);
  EXPECT_EQ(fails, "");
  EXPECT_GE(checks, 50u);
  EXPECT_NE(r.out.find("all checks passed"), std::string::npos) << r.out;

  // The records as they reached the windows, byte for byte as the header
  // lays them out; the queries' tokens aside.
  std::vector<qkhost::Received> got = host_->Take();
  std::vector<qkhost::Received> records;
  int memberMessages = 0;
  for (const auto& m : got) {
    if (m.code == 0 && m.message == 2552u) ++memberMessages;
    else records.push_back(m);
  }
  ASSERT_EQ(records.size(), session.size());
  for (size_t i = 0; i < session.size(); ++i) {
    const Expected& x = session[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(records[i].code, x.code);
    ASSERT_EQ(records[i].bytes.size(), x.record.size() + 1);
    Bytes arrived(records[i].bytes.begin(), records[i].bytes.end() - 1);
    Bytes want = x.record;
    if (x.tokenRoom != 0) {
      std::string token = desk->LastToken(x.code);
      ASSERT_FALSE(token.empty());
      ASSERT_LT(token.size(), x.tokenRoom);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(arrived.data() + x.tokenAt)), token);
      // What the library leaves of the caller's field around the token is
      // its own business; the rest of the record is the caller's.
      std::memset(arrived.data() + x.tokenAt, 0, x.tokenRoom);
      std::memset(want.data() + x.tokenAt, 0, x.tokenRoom);
    }
    EXPECT_EQ(FirstDifference(arrived, want), "");
  }
  // GetMember without a length asked nothing; the size query and the copy
  // asked once each, and each consumed its mem.dat.
  EXPECT_EQ(memberMessages, 2);
  EXPECT_EQ(file->Served(), 2);
}

INSTANTIATE_TEST_SUITE_P(StringTypes, PascalCallerTest,
                         ::testing::Values("qkrn_caller.exe", "qkrn_caller_ansi.exe"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Delphi2009AndLater"
                                                              : "Delphi7And2007");
                         });

}  // namespace
