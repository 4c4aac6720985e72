// The rows of the exports that are not one-way: RegisterToQK, the three
// queries with replies and GetMember. Like the forwarding table they hold
// what the exports send, where and how long they wait; the exports take
// their values from here, and the export reference (docs/exports.md) is
// written from these rows too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qkRN/Frame.h"
#include "qkrn.h"
#include "uGlobal/uGlobal.h"

namespace qk {

// What an export sends by a target rule, and how: the row of RegisterToQK
// (the registration record, passed through unread; each send sets the
// process-wide registration flag), and the first part of a query's row.
struct SendRow {
  const char* name;
  int32_t code;
  uint32_t size;
  uint32_t waitMs;
  Target target;
  Gate gate;
};
inline constexpr SendRow kRegisterRow = {"RegisterToQK",  kCodeRegister,
                                         kRegisterRecordSize, kWaitShort,
                                         Target::CashierThenServer, Gate::Ungated};

// What a query's answer word means.
enum class QueryAnswer : uint8_t {
  Word,         // GetActivation: returned as it is; the reply is read after any delivered send
  ReplyLength,  // qkhcbGetSomeStr, GetDATAttr: the reply's length; the result once it is copied
};

// A query: the token goes into the record at tokenOffset, the reply comes
// back under replyPrefix + token in the mailbox.
struct QueryRow : SendRow {
  const char* replyPrefix;
  uint32_t tokenOffset;
  QueryAnswer answer;
};

inline constexpr QueryRow kActivationRow = {
    {"GetActivation", kCodeGetActivation, kActivationRecordSize, kWaitLong, Target::Cashier,
     Gate::Gated},
    kReplyPrefixActivation,
    offsetof(QkrnActivationRecord, sCardID),
    QueryAnswer::Word};
inline constexpr QueryRow kSomeStrRow = {
    {"qkhcbGetSomeStr", kCodeGetSomeStr, kSomeStrBufferSize, kWaitMedium,
     Target::CashierThenServer, Gate::Ungated},
    kReplyPrefixSomeStr,
    offsetof(QkrnTextQueryBuffer, answer),
    QueryAnswer::ReplyLength};
inline constexpr QueryRow kDatAttrRow = {
    {"GetDATAttr", kCodeGetDATAttr, kDatAttrBufferSize, kWaitLong, Target::CashierThenServer,
     Gate::Ungated},
    kReplyPrefixDatAttr,
    offsetof(QkrnAttrBuffer, slots),
    QueryAnswer::ReplyLength};
inline constexpr QueryRow kQueryTable[] = {kActivationRow, kSomeStrRow, kDatAttrRow};

// GetMember: no record but a buffer, its capacity and the length; a private
// message instead of a copy-data send, to the side the server marker
// chooses; the list in the member file beside the caller's executable.
struct MemberRow {
  const char* name;
  int32_t message;
  uint32_t waitMs;
  Gate gate;
  uint32_t start;  // the result before the helper answers
  const char* fileName;
  const char* markerName;
};
inline constexpr MemberRow kMemberRow = {"GetMember", kMsgGetMember,   kWaitShort,       Gate::Gated,
                                         QKRN_MEMBER_NONE, kMemberFileName, kServerMarkerName};

}  // namespace qk
