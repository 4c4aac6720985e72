// The exports whose answers come back through the reply mailbox:
// GetActivation (the activation record, rewritten from a comma list),
// qkhcbGetSomeStr (one text into the answer area) and GetDATAttr (ten
// attribute texts into ten slots).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "qkRN/ActivationLayout.h"
#include "qkRN/CommaList.h"
#include "qkRN/ExportRows.h"
#include "qkRN/Frame.h"
#include "qkRN/Reply.h"
#include "qkRN/TextToInt.h"
#include "qkrn.h"
#include "uGlobal/AnsiText.h"

using namespace qk;

namespace {

static_assert(sizeof(QkrnActivationRecord) == kActivationRecordSize, "activation record size");
static_assert(sizeof(QkrnTextQueryBuffer) == kSomeStrBufferSize, "text query buffer size");
static_assert(sizeof(QkrnAttrBuffer) == kDatAttrBufferSize, "attribute buffer size");

// The text of a fixed-width field: up to its first NUL, at most width bytes.
std::string FieldText(const unsigned char* p, size_t width) {
  const void* nul = std::memchr(p, 0, width);
  size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The token's digits and a NUL.
void PutToken(unsigned char* at, const std::string& token) {
  std::memcpy(at, token.data(), token.size());
  at[token.size()] = 0;
}

// At most `limit` bytes of the item, cut between characters, then a NUL.
void PutText(unsigned char* at, const std::string& item, size_t limit) {
  const size_t n = CutLength(item, limit);
  std::memcpy(at, item.data(), n);
  at[n] = 0;
}

void PutInt32(unsigned char* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// ---- the activation record

constexpr bool FieldsFit() {
  for (const ReplyField& f : kActivationItemFields) {
    if (f.kind == FieldKind::Int && f.width != 4) return false;
    // A full text's NUL falls on the next byte, which must be the record's.
    if (f.kind == FieldKind::Text && f.offset + f.width >= kActivationRecordSize) return false;
  }
  return true;
}
static_assert(FieldsFit(), "every field and its NUL lie inside the record");

// Back to the caller's first field alone: everything else zero. A text that
// fills the field runs on into the token after it (digits, never a NUL), so
// it is cut at 31 bytes, between characters.
void ReduceActivation(unsigned char* record) {
  unsigned char first[31];
  const void* nul = std::memchr(record, 0, sizeof first);
  size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - record)
                            : CutLength(std::string_view(reinterpret_cast<const char*>(record),
                                                         sizeof first + 1),
                                        sizeof first);
  std::memcpy(first, record, n);
  std::memset(record, 0, kActivationRecordSize);
  std::memcpy(record, first, n);  // its NUL is already there, at n (31 at most)
}

void FillActivation(unsigned char* record, const std::vector<std::string>& items) {
  if (items.size() < 2) return;  // item 0 is not used: nothing to fill
  for (size_t k = 1; k <= 15 && k < items.size(); ++k) {
    const ReplyField& f = kActivationItemFields[k - 1];
    if (f.kind == FieldKind::Int)
      PutInt32(record + f.offset, TextToInt32Or0(items[k]));
    else
      PutText(record + f.offset, items[k], f.width);
  }
  // Slot j takes item 16 + j, written only when that item exists.
  for (size_t j = 0; j < kActivationSlots && kActivationFirstSlotItem + j < items.size(); ++j)
    PutText(record + offsetof(QkrnActivationRecord, slots) + j * kActivationSlotSize,
            items[kActivationFirstSlotItem + j], kActivationSlotText);
}

// The answer area holds at most this many reply bytes and their NUL.
constexpr size_t kAnswerOffset = offsetof(QkrnTextQueryBuffer, answer);
constexpr size_t kAnswerText = QKRN_TEXT_QUERY_ANSWER_SIZE - 1;
constexpr size_t kAttrSlots = QKRN_ATTR_SLOTS;
constexpr size_t kAttrSlotSize = QKRN_ATTR_SLOT_SIZE;
constexpr size_t kAttrSlotText = kAttrSlotSize - 1;

}  // namespace

extern "C" int32_t QKRN_CALL GetActivation(QkrnActivationRecord* record) {
  auto* bytes = reinterpret_cast<unsigned char*>(record);
  return RunExport(
      kActivationRow.name, kActivationRow.gate, 0, record != nullptr, [] { Log(text::kActivationReceipt); },
      [&](uint32_t& result, CallNote& note) {
        uint32_t cashier = FindCashierWindow();
        Log(std::string(text::kLabelSCardID) +
            FieldText(bytes + offsetof(QkrnActivationRecord, sCardID), 31));
        Log(std::string(text::kLabelCbIDCard) +
            FieldText(bytes + offsetof(QkrnActivationRecord, cbIDCard), 31));
        Log(std::string(text::kLabelSIDCard) +
            FieldText(bytes + offsetof(QkrnActivationRecord, sIDCard), 31));
        const std::string token = ReplyToken();
        PutToken(bytes + kActivationRow.tokenOffset, token);
        const std::string name = kActivationRow.replyPrefix + token;
        // Only the reply to this request is ours. The call's one mailbox
        // handle stays open across the send.
        Mailbox mailbox;
        mailbox.Remove(name);
        SendOutcome out;
        try {
          out = SendByRuleFrom(kActivationRow.target, cashier, kActivationRow.code, bytes,
                               kActivationRow.size, kActivationRow.waitMs, result, note);
        } catch (...) {
          // Whatever became of the send, the record goes back reduced; the
          // request may have gone out, so it counts as one that failed.
          out.sent = true;
          out.status = 0;
        }
        ReduceActivation(bytes);
        if (out.status == 0) {
          // Nothing was delivered: a value under the name now is not the
          // answer to this request (a late reply of it at most). Taken out
          // unread, so that nothing piles up in the mailbox.
          if (out.sent) mailbox.Remove(name);
          return;
        }
        // Answered, but the record is filled only from a reply of two
        // items or more: anything less leaves it reduced.
        note.outcome = Outcome::NoReply;
        std::string reply;
        if (!mailbox.Take(name, reply)) return;
        const std::vector<std::string> items = SplitCommaList(reply);
        FillActivation(bytes, items);
        if (items.size() >= 2) note.outcome = Outcome::Answered;
        // The answer word stays the result, however many items came.
      });
}

extern "C" int32_t QKRN_CALL qkhcbGetSomeStr(QkrnTextQueryBuffer* buffer) {
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  return RunExport(
      kSomeStrRow.name, kSomeStrRow.gate, 0, buffer != nullptr, [] { Log(text::kSomeStrReceipt); },
      [&](uint32_t& result, CallNote& note) {
        uint32_t cashier = FindCashierWindow();
        const std::string token = ReplyToken();
        PutToken(bytes + kSomeStrRow.tokenOffset, token);
        const std::string name = kSomeStrRow.replyPrefix + token;
        // Only the reply to this request is ours. The call's one mailbox
        // handle stays open across the send.
        Mailbox mailbox;
        mailbox.Remove(name);
        // The answer word is the reply's expected length, not yet the
        // result: that is set only once the reply has been copied.
        uint32_t answer = 0;
        SendOutcome out;
        try {
          out = SendByRuleFrom(kSomeStrRow.target, cashier, kSomeStrRow.code, bytes,
                               kSomeStrRow.size, kSomeStrRow.waitMs, answer, note);
        } catch (...) {
          // A failed log line after the send: the answer as it came.
          out.sent = true;
        }
        if (answer == 0) {
          // No reply expected: a value there now is none of ours; taken
          // out unread.
          if (out.sent) mailbox.Remove(name);
          return;
        }
        // The helper said a reply of n bytes is there; the call is answered
        // only once it has been copied.
        note.outcome = Outcome::NoReply;
        const uint32_t n = answer;
        std::string reply;
        if (!mailbox.Take(name, reply)) return;
        if (reply.size() != n) return;  // taken out of the mailbox, but not ours
        // A reply longer than the answer area can hold is refused whole
        // rather than cut: the caller would take a cut text for the answer.
        if (n > kAnswerText) return;
        std::memcpy(bytes + kAnswerOffset, reply.data(), n);
        bytes[kAnswerOffset + n] = 0;
        result = n;
        note.outcome = Outcome::Answered;
      });
}

extern "C" int32_t QKRN_CALL GetDATAttr(QkrnAttrBuffer* buffer) {
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  return RunExport(
      kDatAttrRow.name, kDatAttrRow.gate, 0, buffer != nullptr, [] { Log(text::kDatAttrReceipt); },
      [&](uint32_t& result, CallNote& note) {
        uint32_t cashier = FindCashierWindow();
        const std::string token = ReplyToken();
        PutToken(bytes + kDatAttrRow.tokenOffset, token);
        const std::string name = kDatAttrRow.replyPrefix + token;
        // Only the reply to this request is ours. The call's one mailbox
        // handle stays open across the send.
        Mailbox mailbox;
        mailbox.Remove(name);
        uint32_t answer = 0;  // the reply's expected length
        SendOutcome out;
        try {
          out = SendByRuleFrom(kDatAttrRow.target, cashier, kDatAttrRow.code, bytes,
                               kDatAttrRow.size, kDatAttrRow.waitMs, answer, note);
        } catch (...) {
          // The slots are emptied whatever became of the send.
          out.sent = true;
        }
        for (size_t i = 0; i < kAttrSlots; ++i) bytes[i * kAttrSlotSize] = 0;
        if (answer == 0) {
          if (out.sent) mailbox.Remove(name);  // none of ours: taken out unread
          return;
        }
        note.outcome = Outcome::NoReply;  // until the slots are filled from it
        const uint32_t n = answer;
        std::string reply;
        if (!mailbox.Take(name, reply)) return;
        if (reply.size() != n) return;
        std::vector<std::string> items = SplitCommaList(reply);  // up to the first NUL
        for (size_t i = 0; i < kAttrSlots; ++i) {
          unsigned char* slot = bytes + i * kAttrSlotSize;
          if (i < items.size())
            PutText(slot, items[i], kAttrSlotText);  // longer items are cut at 100
          else
            slot[0] = 0;
        }
        result = n;
        note.outcome = Outcome::Answered;
      });
}
