/*
 * Holds the table of exports, the scripted host they talk to, and the results to expect from them.
 * A test takes a Row from Rows(), calls StageWorld to put windows, registry keys and a message
 * handler into the fake platform, and then calls the export through the row's invoke pointer with
 * a CallerBuffer. The handler answers by helper code and leaves reply texts under names built from
 * the request's own token. CleanResult derives the expected result from the same Row and World, so
 * a changed answer in the handler needs the matching change there.
 */
#include "load_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Base64/Base64.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"
#include "uRecordLog/uRecordLog.h"

namespace loadtest {

using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::RegRoot;

namespace {

// Recovers an export's parameter type from its function pointer type. The general template has no
// body, so an export that does not take exactly one argument fails to compile in One instead of
// being called wrongly.
template <class F>
struct FirstArg;
template <class R, class A>
struct FirstArg<R (*)(A)> {
  using type = A;
};

// A one-record export, whatever its record type.
template <auto F>
int32_t One(unsigned char* record, int32_t, int32_t*) {
  using P = typename FirstArg<decltype(F)>::type;
  // The step through void* lets the byte buffer become whatever record pointer the export
  // declares. Nothing here checks the length, so the row's size must cover that record.
  return F(static_cast<P>(static_cast<void*>(record)));
}

// GetMember takes three arguments and so cannot go through One; this wrapper has the Invoke
// signature and passes them on.
int32_t Member(unsigned char* buffer, int32_t capacity, int32_t* length) {
  return GetMember(buffer, capacity, length);
}

// The handle key is created under CurrentUser and the reply key under LocalMachine; StageWorld
// pairs each path with its root.
constexpr const char* kHandleKey = "Software\\Brivane\\qkrn";
constexpr const char* kReplyKey = "Software\\Brivane\\qkrnEx";

// The token the library put into a request: decimal digits up to a NUL.
std::string TokenAt(const std::string& bytes, size_t offset) {
  // An offset at or past the end gives an empty token, and a token without a NUL runs to the end
  // of the message.
  std::string t;
  for (size_t i = offset; i < bytes.size() && bytes[i] != '\0'; ++i) t += bytes[i];
  return t;
}

}  // namespace

// Eighteen comma-separated fields, most of them carrying their own index, so that a swapped field
// shows up in a comparison.
const char* const kActivationReply =
    "0,card-1,item2,item3,4,$5,id-6,7,item8,item9,item10,item11,item12,13,item14,15,slot0,slot1";
// Its length, 12, is both the host's answer word and the result expected when the reply is left.
const char* const kSomeStrReply = "hello, world";
// 18 bytes, with a quoted field holding a space and an empty field between two commas.
const char* const kDatAttrReply = "alpha,\"b c\",,delta";
const char* const kMemberText = "1001,Zhang;1002,Li;1003,Wang";

// From the export tables: name, call, kind, helper code, record size,
// target, gated, result kind, starting result.
const std::vector<Row>& Rows() {
  // Built on the first call and shared after that. The order gives the indexes that RowName takes.
  static const std::vector<Row> rows = {
      {"RegisterToQK", &One<&RegisterToQK>, Kind::Register, 2539, 491, Rule::CashierThenServer, false, false, 0},
      {"BrushCardInfoToQK", &One<&BrushCardInfoToQK>, Kind::OneWay, 2540, 167, Rule::Cashier, true, false, 0},
      {"NonlicetUserInfoToQK", &One<&NonlicetUserInfoToQK>, Kind::OneWay, 2541, 307, Rule::Cashier, true, false, 0},
      {"SMControl", &One<&SMControl>, Kind::OneWay, 2542, 35, Rule::CashierThenServer, true, false, 0},
      {"AddMember", &One<&AddMember>, Kind::OneWay, 2543, 167, Rule::Cashier, true, false, 0},
      {"ActivationCard", &One<&ActivationCard>, Kind::OneWay, 2544, 167, Rule::Cashier, true, false, 0},
      {"GetActivation", &One<&GetActivation>, Kind::Activation, 2545, 1804, Rule::Cashier, true, false, 0},
      {"GetOnline", &One<&GetOnline>, Kind::OneWay, 2546, 31, Rule::Cashier, true, false, 0},
      {"GetSomeThing", &One<&GetSomeThing>, Kind::OneWay, 2547, 516, Rule::CashierThenServer, false, false, 0},
      {"BrushSecond", &One<&BrushSecond>, Kind::OneWay, 2548, 751, Rule::Cashier, true, false, 0},
      {"qkhcbGetSomeStr", &One<&qkhcbGetSomeStr>, Kind::SomeStr, 2549, 772, Rule::CashierThenServer, false, false, 0},
      {"qkhcbAddCharge", &One<&qkhcbAddCharge>, Kind::OneWay, 2550, 208, Rule::CashierThenServer, false, false, 0},
      {"GetDATAttr", &One<&GetDATAttr>, Kind::DatAttr, 2551, 1014, Rule::CashierThenServer, false, false, 0},
      {"GetMember", &Member, Kind::Member, 2552, 64, Rule::MemberSide, true, false, 1},
      {"AppUpMachine", &One<&AppUpMachine>, Kind::OneWay, 2553, 214, Rule::Server, true, false, 0},
      {"AppDownMachine", &One<&AppDownMachine>, Kind::OneWay, 2554, 167, Rule::Server, true, false, 0},
      {"SetScanServerIP", &One<&SetScanServerIP>, Kind::OneWay, 2555, 129, Rule::Server, true, false, 0},
      {"AIOBrushCard", &One<&AIOBrushCard>, Kind::OneWay, 2569, 167, Rule::Cashier, true, true, 0},
      {"AIOBrushSecond", &One<&AIOBrushSecond>, Kind::OneWay, 2570, 751, Rule::Cashier, true, true, 0},
      {"SetPoliceCenterInfo", &One<&SetPoliceCenterInfo>, Kind::OneWay, 2571, 54, Rule::Server, true, false, 0},
  };
  return rows;
}

std::string RowName(size_t index) { return Rows()[index].name; }

// The default World gives "Registry_Reply". The names array follows the order of Handles, so a new
// enumerator needs its entry at the same place. The two answer words are not part of the name:
// worlds that differ in nothing else get equal names.
std::string WorldName(const World& w) {
  static const char* const names[] = {"Registry", "ClassOnly", "NoKey", "None"};
  std::string s = names[static_cast<int>(w.handles)];
  s += w.reply ? "_Reply" : "_NoReply";
  if (!w.registered) s += "_Unregistered";
  return s;
}

void StageWorld(FakePlatform& fake, const World& w, HostLog& log) {
  fake.CreateKey(RegRoot::LocalMachine, kReplyKey);
  if (w.handles != Handles::NoKey && w.handles != Handles::None)
    fake.CreateKey(RegRoot::CurrentUser, kHandleKey);
  if (w.handles == Handles::None) return;
  FakePlatform* f = &fake;
  HostLog* seen = &log;
  // Worked out here, once, so fake.exePath must be set before StageWorld is called.
  const std::string memberPath = qk::DirectoryOf(fake.exePath) + "mem.dat";
  // Both windows share this handler, so the log adds up messages to either one. The World is
  // copied in, and later changes to the caller's World have no effect.
  auto handler = [f, seen, w, memberPath](const SentMessage& m) -> Reply {
    ++seen->messages;
    seen->keysOpenAtSend = std::max(seen->keysOpenAtSend, f->strayKeys());
    seen->filesOpenAtSend = std::max(seen->filesOpenAtSend, f->openFiles());
    // The value name is the prefix followed by the request's token: token 42 gives "GetActInfo42".
    // The text's length is logged even when the world leaves no reply.
    auto leave = [&](const char* prefix, size_t tokenAt, const std::string& text) {
      seen->replyBytes = text.size();
      if (w.reply)
        f->SetText(RegRoot::LocalMachine, kReplyKey, prefix + TokenAt(m.bytes, tokenAt),
                   qk::Base64Encode(text));
    };
    if (m.message != qk::platform::kWmCopyData) {  // the member list
      if (w.reply) f->SetFile(memberPath, qk::ScrambleWithSeed(kMemberText, "", 0x5A));
      return Reply{true, 0, 0};
    }
    // The second argument of leave is where the token starts in that request's bytes: 31, 512 or
    // 0.
    switch (m.code) {
      case 2545:
        leave("GetActInfo", 31, kActivationReply);
        return Reply{true, w.activationAnswer, 0};
      case 2549:
        leave("GetSomeStrRst", 512, kSomeStrReply);
        // The answer word is the text's length whether or not the reply was left; without one
        // CleanResult still expects 0.
        return Reply{true, static_cast<uint32_t>(std::strlen(kSomeStrReply)), 0};
      case 2551:
        leave("GetDATAttrRst", 0, kDatAttrReply);
        return Reply{true, static_cast<uint32_t>(std::strlen(kDatAttrReply)), 0};
      default:
        return Reply{true, w.answer, 0};
    }
  };
  uint32_t cashier = fake.AddWindow("TfrmHelperCon", handler);
  uint32_t server = fake.AddWindow("TfrmHelperSvr", handler);
  // The handles are published as decimal text, and they exist only once AddWindow has returned
  // them.
  if (w.handles == Handles::Registry) {
    fake.SetText(RegRoot::CurrentUser, kHandleKey, "CslHnd", std::to_string(cashier));
    fake.SetText(RegRoot::CurrentUser, kHandleKey, "SvrHnd", std::to_string(server));
  }
}

// The gate is checked first, then the windows. Either one gives row.start, which is 1 for
// GetMember and 0 for the other rows.
uint32_t CleanResult(const Row& row, const World& w) {
  if (row.gated && !w.registered) return row.start;
  if (w.handles == Handles::None) return row.start;
  switch (row.kind) {
    case Kind::Register:
    case Kind::OneWay:
      // With the default world a plain one-way row returns the answer word 7, while the two AIO
      // rows return the send status 1.
      return row.sendStatus ? 1u : w.answer;
    case Kind::Activation:
      return w.activationAnswer;
    case Kind::SomeStr:
      return w.reply ? static_cast<uint32_t>(std::strlen(kSomeStrReply)) : 0u;
    case Kind::DatAttr:
      return w.reply ? static_cast<uint32_t>(std::strlen(kDatAttrReply)) : 0u;
    case Kind::Member:
      return w.reply ? 0u : 1u;
  }
  return 0;
}

// Fills the record with A to Z over and over, then puts in the NULs that lie inside it: a 35-byte
// record gets the one at 12, a 54-byte record those at 12, 40 and 50.
CallerBuffer::CallerBuffer(uint32_t n) : size(n) {
  data = static_cast<unsigned char*>(std::malloc(n));
  for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>('A' + i % 26);
  // Text fields of the records end inside their fields: card numbers,
  // ServerIP, the police centre's texts, the activation record's labels.
  for (uint32_t at : {12u, 40u, 50u, 150u})
    if (at < n) data[at] = 0;
  // A heap block of its own, so that a write past the four bytes is seen as well.
  length = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
  *length = static_cast<int32_t>(0xdeadbeef);
}

CallerBuffer::~CallerBuffer() {
  std::free(data);
  std::free(length);
}

}  // namespace loadtest
