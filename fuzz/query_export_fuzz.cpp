// libFuzzer target: GetActivation, qkhcbGetSomeStr and GetDATAttr called as
// the caller calls them, on the fake platform, with a host that reads the
// token from the request and leaves its reply under the name it makes of
// it. The input chooses the export, the record's bytes (or none), the flag,
// thread and process ids up to 0xFFFFFFFF, the helper windows (answer word,
// handled or not), the reply value (any type and bytes, Base64 of fuzzed
// reply bytes, written even when the send fails), a value already there
// before the call, a value that changes between two queries, a mailbox
// whose full access is refused, and one failing platform call. Whatever it
// chooses:
// - nothing outside the record is written;
// - the record is what the caller passed, rewritten only as the export
//   rewrites it, from no reply or from one value the host left under the
//   reply name for this request (a value there before the call only when a
//   failing call kept it); a text cut where a field ends stops one byte
//   short when it would split a double-byte character;
// - a text query's result n comes only with a reply of exactly n bytes
//   copied, after a message answered with n; GetActivation returns the
//   answer word of the message handled in time, else 0;
// - the closing line comes last with the result; nothing is left open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Base64/Base64.h"
#include "export_harness.h"
#include "qkRN/CommaList.h"
#include "qkRN/TextToInt.h"
#include "qkrn.h"

using namespace qkfuzz;

namespace {

enum class Query { Activation, SomeStr, DatAttr };

struct QueryRow {
  Query query;
  uint32_t size;
  uint32_t code;
  size_t tokenAt;  // where the request carries the token
  const char* prefix;
};
const QueryRow kRows[] = {
    {Query::Activation, QKRN_ACTIVATION_SIZE, 2545, 31, "GetActInfo"},
    {Query::SomeStr, QKRN_TEXT_QUERY_SIZE, 2549, 512, "GetSomeStrRst"},
    {Query::DatAttr, QKRN_ATTR_SIZE, 2551, 0, "GetDATAttrRst"},
};

bool Lead(unsigned char b) { return qk::fake::IsLeadByte936(b); }

// The first `limit` bytes of an item; cut by characters, a double-byte
// character whose second byte would be cut off is left out whole.
std::string Cut(const std::string& item, size_t limit, bool byCharacters) {
  if (item.size() <= limit) return item;
  if (!byCharacters) return item.substr(0, limit);
  size_t i = 0;
  while (i < limit) {
    size_t w = (Lead(static_cast<unsigned char>(item[i])) && i + 1 < item.size()) ? 2 : 1;
    if (i + w > limit) break;
    i += w;
  }
  return item.substr(0, i);
}

// True when the text's last character is a lone lead byte.
bool EndsInLoneLead(const std::string& s) {
  size_t i = 0;
  bool lone = false;
  while (i < s.size()) {
    bool lead = Lead(static_cast<unsigned char>(s[i]));
    lone = lead && i + 1 >= s.size();
    i += (lead && i + 1 < s.size()) ? 2 : 1;
  }
  return lone;
}

void PutLE(std::string& r, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>(u >> (8 * i));
}

// ---- the activation record after the call (gate open), from the caller's
// bytes and the reply taken, if any.
struct ItemField {
  size_t offset, width;
  bool text;
};
constexpr ItemField kItems[15] = {
    {31, 31, true},   {62, 19, true},   {81, 51, true},  {132, 4, false}, {136, 4, false},
    {140, 31, true},  {171, 4, false},  {175, 11, true}, {186, 256, true}, {442, 51, true},
    {493, 22, true},  {515, 256, true}, {771, 4, false}, {775, 11, true},  {1800, 4, false},
};
std::string ActivationAfter(const std::string& caller, const std::string* reply, bool byCharacters,
                            bool dropLoneLead) {
  std::string r(QKRN_ACTIVATION_SIZE, '\0');
  std::string first = caller.substr(0, 31);
  const size_t nul = first.find('\0');
  first = first.substr(0, nul);
  // Only a cut drops a lone lead byte; one the caller ended its text with
  // stays as it is.
  if (dropLoneLead && nul == std::string::npos && EndsInLoneLead(first)) first.pop_back();
  r.replace(0, first.size(), first);
  if (reply == nullptr) return r;
  const std::vector<std::string> items = qk::SplitCommaList(*reply, Lead);
  if (items.size() < 2) return r;
  for (size_t k = 1; k <= 15 && k < items.size(); ++k) {
    const ItemField& f = kItems[k - 1];
    if (!f.text) {
      PutLE(r, f.offset, qk::TextToInt32Or0(items[k]));
      continue;
    }
    const std::string kept = Cut(items[k], f.width, byCharacters);
    r.replace(f.offset, kept.size(), kept);
    r[f.offset + kept.size()] = '\0';
  }
  for (size_t j = 0; j < QKRN_ACTIVATION_SLOTS && 16 + j < items.size(); ++j) {
    const size_t at = 786 + j * QKRN_ACTIVATION_SLOT_SIZE;
    const std::string kept = Cut(items[16 + j], QKRN_ACTIVATION_SLOT_SIZE - 1, byCharacters);
    r.replace(at, kept.size(), kept);
    r[at + kept.size()] = '\0';
  }
  return r;
}

// ---- the attribute buffer after the call
std::string AttrAfter(const std::string& caller, const std::string& token, const std::string* reply,
                      bool byCharacters) {
  std::string r = caller;
  r.replace(0, token.size(), token);
  r[token.size()] = '\0';
  for (size_t i = 0; i < QKRN_ATTR_SLOTS; ++i) r[i * QKRN_ATTR_SLOT_SIZE] = '\0';
  if (reply == nullptr) return r;
  const std::vector<std::string> items = qk::SplitCommaList(*reply, Lead);
  for (size_t i = 0; i < QKRN_ATTR_SLOTS && i < items.size(); ++i) {
    const size_t at = i * QKRN_ATTR_SLOT_SIZE;
    const std::string kept = Cut(items[i], QKRN_ATTR_SLOT_SIZE - 1, byCharacters);
    r.replace(at, kept.size(), kept);
    r[at + kept.size()] = '\0';
  }
  return r;
}

// ---- the text query buffer after the call
std::string SomeStrAfter(const std::string& caller, const std::string& token,
                         const std::string* reply) {
  std::string r = caller;
  r.replace(512, token.size(), token);
  r[512 + token.size()] = '\0';
  if (reply == nullptr) return r;
  r.replace(512, reply->size(), *reply);
  r[512 + reply->size()] = '\0';
  return r;
}

std::string TokenOf(uint32_t thread, uint32_t process) {
  return std::to_string(thread) + std::to_string(process);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ScriptedFake fake;
  Session session(fake);

  const QueryRow& row = kRows[in.ConsumeIntegralInRange<size_t>(0, std::size(kRows) - 1)];
  const bool registered = in.ConsumeBool();
  if (registered) qk::SetRegistered();
  const bool nullRecord = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  fake.threadId = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                   : in.ConsumeIntegralInRange<uint32_t>(0, 9);
  fake.processId = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                    : in.ConsumeIntegralInRange<uint32_t>(0, 9);
  const std::string record = FuzzBlock(in, row.size);

  // Every text that stood under a name of the row's prefix, decoded.
  std::vector<std::string> replies;
  const int mailbox = in.ConsumeIntegralInRange<int>(0, 3);  // 0 missing, 1 refused, else there
  if (mailbox != 0) fake.CreateKey(RegRoot::LocalMachine, qk::kReplyKey);
  if (mailbox == 1) fake.DenyKey(RegRoot::LocalMachine, qk::kReplyKey);
  const std::string ownName = row.prefix + TokenOf(fake.threadId, fake.processId);
  std::optional<std::string> earlier;
  if (mailbox != 0 && in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    // A reply left from an earlier call of this thread.
    // The call removes it before its send: it may be the record's
    // source only when a failing call kept it there.
    const std::string old = in.ConsumeRandomLengthString(300);
    const RegValue v = FuzzValue(in, qk::Base64Encode(old));
    if (IsTextType(v.type) || v.data.empty()) earlier = qk::Base64Decode(ValueText(v));
    fake.SetValue(RegRoot::LocalMachine, qk::kReplyKey, ownName, v);
  }

  // Helper windows: a host that answers and leaves its reply under the
  // name it makes from the token in the request.
  struct Delivery {
    bool handled;
    uint32_t answer;
  };
  std::vector<Delivery> deliveries;
  const std::string replyBytes = in.ConsumeRandomLengthString(400);
  const RegValue replyValue = FuzzValue(in, qk::Base64Encode(replyBytes));
  const int replyMode = in.ConsumeIntegralInRange<int>(0, 3);  // 0: none, 3: another name
  if (replyMode != 0 && (IsTextType(replyValue.type) || replyValue.data.empty()))
    replies.push_back(qk::Base64Decode(ValueText(replyValue)));
  std::vector<uint32_t> cashierWindows, serverWindows;
  const int windowCount = in.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < windowCount; ++i) {
    const bool cashier = in.ConsumeBool();
    const bool handled = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    const int answerMode = in.ConsumeIntegralInRange<int>(0, 3);
    const uint32_t answer = answerMode == 0   ? static_cast<uint32_t>(replyBytes.size())
                            : answerMode == 1 ? in.ConsumeIntegral<uint32_t>()
                                              : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint32_t h = fake.AddWindow(cashier ? qk::kCashierClass : qk::kServerClass,
                   [&, handled, answer](const SentMessage& m) {
                     deliveries.push_back({handled, answer});
                     if (replyMode != 0 && m.bytes.size() > row.tokenAt) {
                       std::string token = m.bytes.substr(row.tokenAt);
                       token = token.substr(0, token.find('\0'));
                       std::string name = row.prefix + token;
                       if (replyMode == 3) name += "0";
                       fake.SetValue(RegRoot::LocalMachine, qk::kReplyKey, name, replyValue);
                     }
                     return Reply{handled, answer, handled ? 0u : 1460u};
                   });
    (cashier ? cashierWindows : serverWindows).push_back(h);
  }
  // A reply value that changes between two queries.
  const int changeAt = in.ConsumeIntegralInRange<int>(0, 4);
  if (changeAt > 0 && mailbox != 0) {
    const RegValue other = FuzzValue(in, qk::Base64Encode(in.ConsumeRandomLengthString(300)));
    if (IsTextType(other.type) || other.data.empty()) replies.push_back(qk::Base64Decode(ValueText(other)));
    fake.before = [&fake, changeAt, ownName, other](Call kind, int n) {
      if (kind == Call::QueryValue && n == changeAt)
        fake.SetValue(RegRoot::LocalMachine, qk::kReplyKey, ownName, other);
    };
  }
  FuzzFault(in, fake);

  Guarded caller(record);
  int32_t result = 0;
  switch (row.query) {
    case Query::Activation:
      result = GetActivation(nullRecord ? nullptr : reinterpret_cast<QkrnActivationRecord*>(caller.data()));
      break;
    case Query::SomeStr:
      result = qkhcbGetSomeStr(nullRecord ? nullptr : reinterpret_cast<QkrnTextQueryBuffer*>(caller.data()));
      break;
    case Query::DatAttr:
      result = GetDATAttr(nullRecord ? nullptr : reinterpret_cast<QkrnAttrBuffer*>(caller.data()));
      break;
  }

  Check(caller.GuardsIntact(), "bytes around the record written");
  Check(fake.CountOf(Call::SendCopyData) <= 1, "more than one send");
  const bool gateShut = row.query == Query::Activation && !registered;
  if (nullRecord || gateShut) {
    Check(caller.bytes() == record, "record changed without a record or past a closed gate");
    Check(fake.CountOf(Call::SendCopyData) == 0, "sent without a record or past a closed gate");
    Check(result == 0, "a result without a send");
    CheckEnd(fake, result);
    return 0;
  }
  // The request: the caller's bytes with the token and its NUL in place,
  // to the cashier window, or for the text queries to the server window
  // when there is no cashier window.
  const std::string token = TokenOf(fake.threadId, fake.processId);
  std::string request = record;
  request.replace(row.tokenAt, token.size() + 1, token + std::string(1, '\0'));
  auto isIn = [](const std::vector<uint32_t>& v, uint32_t h) {
    return std::find(v.begin(), v.end(), h) != v.end();
  };
  for (const SentMessage& m : fake.sent) {
    Check(m.code == row.code && m.bytes.size() == row.size + 1 && m.bytes[row.size] == '\0',
          "wrong message");
    Check(m.flags == qk::platform::kSmtoAbortIfHung, "wrong send flags");
    Check(m.timeoutMs == (row.query == Query::SomeStr ? qk::kWaitMedium : qk::kWaitLong), "wrong wait");
    if (!fake.TokenFaulted()) Check(m.bytes.compare(0, row.size, request) == 0, "request is not the record with the token");
    if (row.query == Query::Activation)
      Check(isIn(cashierWindows, m.window), "GetActivation sent to a window other than the cashier's");
    else if (!fake.faultFired())
      Check(isIn(cashierWindows, m.window) || (cashierWindows.empty() && isIn(serverWindows, m.window)),
            "sent to the server window although there is a cashier window");
  }
  // A reply taken is taken once.
  if (result != 0 && row.query != Query::Activation && !fake.faultFired())
    Check(!fake.GetValue(RegRoot::LocalMachine, qk::kReplyKey, ownName).has_value(),
          "a reply copied out stays in the mailbox");
  uint32_t answer = 0;
  bool handled = false;
  for (const Delivery& d : deliveries)
    if (d.handled) answer = d.answer, handled = true;

  const std::string got = caller.bytes();
  // A failed id or lead-byte test changes the token or the split: then only
  // the frame is checked.
  const bool modelled = !fake.TokenFaulted() && fake.Faulted() != Call::IsLeadByte;
  auto anyReply = [&](const std::function<std::string(const std::string*)>& after, bool allowNone,
                      size_t length, bool anyLength) {
    if (allowNone && got == after(nullptr)) return true;
    for (const std::string& r : replies)
      if ((anyLength || r.size() == length) && got == after(&r)) return true;
    if (earlier && fake.faultFired() && (anyLength || earlier->size() == length) && got == after(&*earlier))
      return true;
    return false;
  };

  switch (row.query) {
    case Query::Activation: {
      Check(static_cast<uint32_t>(result) == (handled ? answer : 0u),
            "GetActivation's result is not the answer word");
      Check(got.compare(1796, 4, std::string(4, '\0')) == 0, "reserved bytes not zero");
      if (!modelled) break;
      bool ok = false;
      // Cuts by characters: no text ends in a lone lead byte.
      ok = anyReply([&](const std::string* r) { return ActivationAfter(record, r, true, true); }, true, 0,
                    true);
      Check(ok, "activation record is not the caller's, rewritten from no reply or one reply");
      break;
    }
    case Query::SomeStr: {
      Check(got.compare(0, 512, record, 0, 512) == 0, "request area changed");
      if (result != 0) {
        Check(handled && answer == static_cast<uint32_t>(result), "a result the helper did not answer");
        Check(result > 0 && result <= QKRN_TEXT_QUERY_ANSWER_SIZE - 1, "result longer than the answer area");
      }
      if (!modelled) break;
      Check(anyReply([&](const std::string* r) { return SomeStrAfter(record, token, r); }, result == 0,
                     static_cast<uint32_t>(result), false) &&
                (result != 0 || got == SomeStrAfter(record, token, nullptr)),
            "answer area is not the token, or the reply of the result's length");
      break;
    }
    case Query::DatAttr: {
      Check(got.compare(1010, 4, record, 1010, 4) == 0, "reserved bytes changed");
      if (result != 0) Check(handled && answer == static_cast<uint32_t>(result), "a result the helper did not answer");
      if (!modelled) {
        if (result == 0)
          for (size_t i = 0; i < QKRN_ATTR_SLOTS; ++i)
            Check(got[i * QKRN_ATTR_SLOT_SIZE] == '\0', "a slot not emptied");
        break;
      }
      bool ok = false;
      ok = result == 0 ? got == AttrAfter(record, token, nullptr, true)
                       : anyReply([&](const std::string* r) { return AttrAfter(record, token, r, true); },
                                  false, static_cast<uint32_t>(result), false);
      Check(ok, "attribute slots are not emptied, or filled from the reply of the result's length");
      break;
    }
  }
  CheckEnd(fake, result);
  return 0;
}
