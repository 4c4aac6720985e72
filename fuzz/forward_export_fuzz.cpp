// libFuzzer target: the fifteen forwarding exports and RegisterToQK, called
// as the caller calls them, on the fake platform. The input chooses the
// export, the record's bytes (or no record), the registration flag, the
// handle key (missing, there, refused) and the CslHnd and SvrHnd values (of
// any type and bytes, a window's handle in decimal or hex, the values that
// name no window), the helper windows and their answers, a value that
// changes between the size query and the read, and one failing platform
// call. Whatever it chooses:
// - the record comes back unchanged and nothing around it is touched;
// - at most one copy-data message goes out, none past a closed gate or
//   without a record, and it carries the export's code, wait and flags, the
//   record's bytes and one zero byte, to a window above 32 that a value or
//   a class lookup of the row's side gave, never to 65535 or 4294967295
//   (a broadcast);
// - the result is the helper's answer word (the send status for the two
//   kiosk exports) of a message handled in time, else 0;
// - RegisterToQK sets the flag when it sent, and its flag line says so;
// - the closing line comes last with the result; nothing is left open.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "export_harness.h"
#include "qkRN/Forwarding.h"
#include "qkRN/TextToInt.h"
#include "qkrn.h"

using namespace qkfuzz;

namespace {

using Export = int32_t (*)(const void*);
struct Entry {
  const char* name;
  Export call;
};
#define QK_ENTRY(Name, Record) \
  Entry { #Name, [](const void* r) { return Name(static_cast<const Record*>(r)); } }
const Entry kExports[] = {
    QK_ENTRY(BrushCardInfoToQK, QkrnCardRecord),
    QK_ENTRY(NonlicetUserInfoToQK, QkrnNonlicetUserRecord),
    QK_ENTRY(SMControl, QkrnControlRecord),
    QK_ENTRY(AddMember, QkrnAddMemberRecord),
    QK_ENTRY(ActivationCard, QkrnCardRecord),
    QK_ENTRY(GetOnline, QkrnOnlineRecord),
    QK_ENTRY(GetSomeThing, QkrnSomeThingRecord),
    QK_ENTRY(BrushSecond, QkrnBrushSecondRecord),
    QK_ENTRY(qkhcbAddCharge, QkrnChargeRecord),
    QK_ENTRY(AppUpMachine, QkrnAppUpRecord),
    QK_ENTRY(AppDownMachine, QkrnCardRecord),
    QK_ENTRY(SetScanServerIP, QkrnScanServerRecord),
    QK_ENTRY(AIOBrushCard, QkrnCardRecord),
    QK_ENTRY(AIOBrushSecond, QkrnAioSecondRecord),
    QK_ENTRY(SetPoliceCenterInfo, QkrnPoliceCenterRecord),
};
#undef QK_ENTRY
static_assert(std::size(kExports) == qk::kForwardRowCount, "one entry per forwarding row");

// The row for RegisterToQK, which runs the same frame with its own values.
constexpr qk::ForwardRow kRegisterRow = {
    "RegisterToQK",          qk::kCodeRegister,          qk::kRegisterRecordSize,
    qk::kWaitShort,          qk::Target::CashierThenServer, qk::Gate::Ungated,
    qk::text::kRegisterReceipt, qk::RecordLines::None,  qk::ForwardResult::AnswerWord};

struct Window {
  uint32_t handle = 0;
  bool cashierClass = false;
  bool serverClass = false;
};

// What the handle value names: a window of ours by number, or any text.
std::string HandleText(FuzzedDataProvider& in, const std::vector<Window>& windows) {
  static const char* const kSpecial[] = {"0",         "32",        "33",   "65535", "4294967295",
                                         "$FFFFFFFF", "-1",        "$FFFF", " 33",  "0x21",
                                         "2147483648", "-2147483648", ""};
  const int mode = in.ConsumeIntegralInRange<int>(0, 3);
  if (mode <= 1 && !windows.empty()) {
    uint32_t h = windows[in.ConsumeIntegralInRange<size_t>(0, windows.size() - 1)].handle;
    if (mode == 0) return std::to_string(h);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%X", h);
    return hex;
  }
  if (mode == 2) return kSpecial[in.ConsumeIntegralInRange<size_t>(0, std::size(kSpecial) - 1)];
  return in.ConsumeRandomLengthString(24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ScriptedFake fake;
  Session session(fake);

  const size_t which = in.ConsumeIntegralInRange<size_t>(0, qk::kForwardRowCount);
  const bool isRegister = which == qk::kForwardRowCount;
  const qk::ForwardRow& row = isRegister ? kRegisterRow : qk::kForwardTable[which];
  if (!isRegister && std::string(kExports[which].name) != row.name) Fail("export table order");

  const bool registered = in.ConsumeBool();
  if (registered) qk::SetRegistered();
  const bool nullRecord = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const std::string record = FuzzBlock(in, row.size);

  // Helper windows, with their answers.
  struct Delivery {
    uint32_t window;
    bool handled;
    uint32_t answer;
  };
  std::vector<Delivery> deliveries;
  std::vector<Window> windows;
  const int windowCount = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < windowCount; ++i) {
    const int cls = in.ConsumeIntegralInRange<int>(0, 2);
    const bool handled = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    const uint32_t answer = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                             : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint32_t lastError = in.ConsumeBool() ? 0u : 1460u;
    Window w;
    w.cashierClass = cls == 0;
    w.serverClass = cls == 1;
    const char* className = cls == 0 ? qk::kCashierClass : cls == 1 ? qk::kServerClass : "TfrmOther";
    w.handle = fake.AddWindow(className, [&deliveries, handled, answer, lastError](const SentMessage& m) {
      deliveries.push_back({m.window, handled, answer});
      return Reply{handled, answer, handled ? 0u : lastError};
    });
    windows.push_back(w);
  }

  // The handle key and its two values; every text either value held.
  std::set<uint32_t> cashierValues, serverValues;
  const int keyState = in.ConsumeIntegralInRange<int>(0, 3);  // 0 missing, 1 refused, else there
  if (keyState != 0) {
    fake.CreateKey(RegRoot::CurrentUser, qk::kHandleKey);
    if (keyState == 1) fake.DenyKey(RegRoot::CurrentUser, qk::kHandleKey);
  }
  auto note = [&](const char* name, const RegValue& v) {
    if (!IsTextType(v.type)) return;
    (std::strcmp(name, qk::kCashierValue) == 0 ? cashierValues : serverValues)
        .insert(static_cast<uint32_t>(qk::TextToInt32Or0(ValueText(v))));
  };
  for (const char* name : {qk::kCashierValue, qk::kServerValue}) {
    if (keyState == 0 || !in.ConsumeBool()) continue;
    RegValue v = FuzzValue(in, HandleText(in, windows));
    note(name, v);
    fake.SetValue(RegRoot::CurrentUser, qk::kHandleKey, name, v);
  }
  // A value that changes between two queries of it.
  const int changeAt = in.ConsumeIntegralInRange<int>(0, 4);
  if (changeAt > 0) {
    const char* name = in.ConsumeBool() ? qk::kCashierValue : qk::kServerValue;
    RegValue v = FuzzValue(in, HandleText(in, windows));
    note(name, v);
    fake.before = [&fake, changeAt, name, v](Call kind, int n) {
      if (kind == Call::QueryValue && n == changeAt)
        fake.SetValue(RegRoot::CurrentUser, qk::kHandleKey, name, v);
    };
  }
  // A value of 0 (or none) leads to the first window of the class.
  for (const Window& w : windows) {
    if (w.cashierClass) cashierValues.insert(w.handle);
    if (w.serverClass) serverValues.insert(w.handle);
  }
  FuzzFault(in, fake);

  Guarded caller(record);
  const void* arg = nullRecord ? nullptr : caller.data();
  const int32_t result = isRegister ? RegisterToQK(arg) : kExports[which].call(arg);

  Check(caller.GuardsIntact(), "bytes around the record written");
  Check(caller.bytes() == record, "the record was changed");

  std::vector<const SentMessage*> copies;
  for (const SentMessage& m : fake.sent) {
    Check(m.message == qk::platform::kWmCopyData, "a message other than copy-data");
    copies.push_back(&m);
  }
  Check(copies.size() <= 1, "more than one message");
  Check(fake.CountOf(Call::SendCopyData) <= 1, "more than one send");
  const bool gateShut = row.gate == qk::Gate::Gated && !registered;
  if (nullRecord || gateShut) {
    Check(fake.CountOf(Call::SendCopyData) == 0, "sent without a record or past a closed gate");
    Check(fake.CountOf(Call::FindWindow) == 0 && fake.CountOf(Call::OpenKey) == 0,
          "looked up a window without a record or past a closed gate");
  }
  if (gateShut && !nullRecord) Check(HasLine(fake, qk::text::kGateRefused), "no gate line");
  if (!copies.empty()) {
    const SentMessage& m = *copies.front();
    Check(m.code == static_cast<uint32_t>(row.code), "wrong helper code");
    Check(m.bytes == record + std::string(1, '\0'), "wrong data block");
    Check(m.flags == qk::platform::kSmtoAbortIfHung, "wrong send flags");
    Check(m.timeoutMs == row.waitMs, "wrong wait");
    Check(m.window > qk::kMaxNoWindow, "sent to a value of 32 or less");
    Check(m.window != 65535u && m.window != 0xFFFFFFFFu, "sent to a broadcast handle");
    const bool cashierSide = row.target != qk::Target::Server && cashierValues.count(m.window);
    const bool serverSide = row.target != qk::Target::Cashier && serverValues.count(m.window);
    Check(cashierSide || serverSide, "sent to a window the row's lookups did not give");
  }

  // The receipt and the record's lines, as the caller's bytes give them.
  auto field = [&](size_t at, size_t width) {
    std::string t = record.substr(at, width);
    return t.substr(0, t.find('\0'));
  };
  auto hasNul = [&](size_t at, size_t width) { return record.find('\0', at) < at + width; };
  std::vector<std::string> opening;
  std::string receipt = row.receipt;
  if (!nullRecord) {
    switch (row.lines) {
      case qk::RecordLines::None:
        break;
      case qk::RecordLines::CardNumber:
        opening.push_back(qk::text::kCardLine + field(0, QKRN_CARD_NUMBER_SIZE));
        break;
      case qk::RecordLines::ScanServer:
        receipt += record[128] != 0 ? qk::text::kIsOpenTrue : qk::text::kIsOpenFalse;
        opening.push_back(qk::text::kServerIpLine + field(0, 128));
        break;
      case qk::RecordLines::PoliceCenter:
        receipt += record[53] != 0 ? qk::text::kIsOpenTrue : qk::text::kIsOpenFalse;
        // A field full without its NUL is shown as the library chooses.
        if (hasNul(0, 32) && hasNul(32, 12) && hasNul(44, 9))
          opening.push_back(qk::text::kPoliceIp + field(0, 32) + qk::text::kPolicePort +
                            field(32, 12) + qk::text::kPoliceAreaCode + field(44, 9));
        else
          opening.push_back("");
        break;
    }
  }
  opening.insert(opening.begin(), receipt);
  Check(fake.lines.size() > opening.size(), "too few lines");
  for (size_t i = 0; i < opening.size(); ++i) {
    const std::string& l = fake.lines[i];
    const size_t at = l.find(']');
    Check(at != std::string::npos, "a line without its thread id");
    if (!opening[i].empty() || i == 0)
      Check(l.compare(at + 1, std::string::npos, opening[i]) == 0, "receipt or record line");
  }

  uint32_t want = 0;
  for (const Delivery& d : deliveries)
    if (d.handled) want = row.result == qk::ForwardResult::AnswerWord ? d.answer : 1u;
  Check(static_cast<uint32_t>(result) == want, "result is not the handled message's answer");

  if (isRegister) {
    const bool sent = fake.CountOf(Call::SendCopyData) > 0;
    Check(qk::IsRegistered() == (registered || sent), "registration flag");
    if (!nullRecord) {
      Check(fake.lines.size() >= 2, "no flag line");
      const std::string flag = std::string(qk::text::kRegFlag) + (qk::IsRegistered() ? "-1" : "0");
      const std::string& l = fake.lines[fake.lines.size() - 2];
      Check(l.size() >= flag.size() && l.compare(l.size() - flag.size(), flag.size(), flag) == 0,
            "flag line");
    }
  } else {
    Check(qk::IsRegistered() == registered, "a forwarding export changed the flag");
  }
  CheckEnd(fake, result);
  return 0;
}
