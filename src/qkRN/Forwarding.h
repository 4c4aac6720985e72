// The one-way exports: each hands the caller's record, unchanged, to one
// helper window and returns one word. They differ only in their row of the
// forwarding table below; one routine runs every row on the export frame.
//
// A new one-way export is a new row here, a prototype in qkrn.h, a line
// QK_FORWARD_EXPORT(Name, RecordType) in Forwarding.cpp and its ordinal in
// qkRN.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "qkRN/Frame.h"
#include "qkrn.h"
#include "uGlobal/uGlobal.h"

namespace qk {

// Which fields of the record the export writes to the log.
enum class RecordLines : uint8_t {
  None,          // the record is passed through unread
  CardNumber,    // "scard:" with the card number
  ScanServer,    // IsOpen in the receipt, then "ServerIP:"
  PoliceCenter,  // IsOpen in the receipt, then the police-centre line
};

// What the export returns.
enum class ForwardResult : uint8_t {
  AnswerWord,  // the helper's answer (0 when not handled in time)
  SendStatus,  // the send's own result: nonzero when handled in time
};

struct ForwardRow {
  const char* name;  // the export's name
  int32_t code;      // helper code (the copy-data data code)
  uint32_t size;     // record size; size + 1 bytes go on the wire
  uint32_t waitMs;   // longest wait for the helper's answer
  Target target;
  Gate gate;
  const char* receipt;  // the first line; the IsOpen rows append the flag text
  RecordLines lines;
  ForwardResult result;
};

// Ordered by helper code.
inline constexpr ForwardRow kForwardTable[] = {
    {"BrushCardInfoToQK", kCodeBrushCard, QKRN_CARD_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kCardReceipt, RecordLines::CardNumber, ForwardResult::AnswerWord},
    {"NonlicetUserInfoToQK", kCodeNonlicetUser, QKRN_NONLICET_USER_SIZE, kWaitShort,
     Target::Cashier, Gate::Gated, text::kNonlicetReceipt, RecordLines::None,
     ForwardResult::AnswerWord},
    {"SMControl", kCodeSMControl, QKRN_CONTROL_SIZE, kWaitShort, Target::CashierThenServer,
     Gate::Gated, text::kControlReceipt, RecordLines::None, ForwardResult::AnswerWord},
    {"AddMember", kCodeAddMember, QKRN_ADD_MEMBER_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kCardReceipt, RecordLines::None, ForwardResult::AnswerWord},
    {"ActivationCard", kCodeActivationCard, QKRN_CARD_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kCardReceipt, RecordLines::CardNumber, ForwardResult::AnswerWord},
    {"GetOnline", kCodeGetOnline, QKRN_ONLINE_SIZE, kWaitMedium, Target::Cashier, Gate::Gated,
     text::kOnlineReceipt, RecordLines::None, ForwardResult::AnswerWord},
    {"GetSomeThing", kCodeGetSomeThing, QKRN_SOME_THING_SIZE, kWaitMedium,
     Target::CashierThenServer, Gate::Ungated, text::kSomeThingReceipt, RecordLines::None,
     ForwardResult::AnswerWord},
    {"BrushSecond", kCodeBrushSecond, QKRN_BRUSH_SECOND_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kCardReceipt, RecordLines::None, ForwardResult::AnswerWord},
    {"qkhcbAddCharge", kCodeAddCharge, QKRN_CHARGE_SIZE, kWaitMedium, Target::CashierThenServer,
     Gate::Ungated, text::kChargeReceipt, RecordLines::None, ForwardResult::AnswerWord},
    {"AppUpMachine", kCodeAppUpMachine, QKRN_APPUP_SIZE, kWaitShort, Target::Server,
     Gate::Gated, text::kUpMachineReceipt, RecordLines::CardNumber, ForwardResult::AnswerWord},
    {"AppDownMachine", kCodeAppDownMachine, QKRN_CARD_SIZE, kWaitShort, Target::Server,
     Gate::Gated, text::kDownMachineReceipt, RecordLines::CardNumber,
     ForwardResult::AnswerWord},
    {"SetScanServerIP", kCodeSetScanServerIP, QKRN_SCAN_SERVER_SIZE, kWaitShort, Target::Server,
     Gate::Gated, text::kScanServerReceipt, RecordLines::ScanServer, ForwardResult::AnswerWord},
    {"AIOBrushCard", kCodeAIOBrushCard, QKRN_CARD_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kAioCardReceipt, RecordLines::CardNumber, ForwardResult::SendStatus},
    {"AIOBrushSecond", kCodeAIOBrushSecond, QKRN_AIO_SECOND_SIZE, kWaitShort, Target::Cashier,
     Gate::Gated, text::kAioSecondReceipt, RecordLines::CardNumber, ForwardResult::SendStatus},
    {"SetPoliceCenterInfo", kCodeSetPoliceCenterInfo, QKRN_POLICE_CENTER_SIZE, kWaitShort,
     Target::Server, Gate::Gated, text::kPoliceCenterReceipt, RecordLines::PoliceCenter,
     ForwardResult::AnswerWord},
};
inline constexpr std::size_t kForwardRowCount = std::size(kForwardTable);

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The row of an export, by name. Used in constant expressions only: a name
// without a row stops the build.
constexpr std::size_t ForwardRowIndex(const char* name) {
  for (std::size_t i = 0; i < kForwardRowCount; ++i)
    if (SameName(kForwardTable[i].name, name)) return i;
  throw "no forwarding row of that name";
}

// Runs one row on the export frame: receipt and record lines, gate, target
// rule and one send at most, closing line. A null record gets its receipt
// and closing lines and nothing else; no byte of it is read.
int32_t Forward(const ForwardRow& row, const void* record) noexcept;

}  // namespace qk

// One exported function that runs its row of the forwarding table.
#define QK_FORWARD_EXPORT(Name, Record)                                  \
  extern "C" int32_t QKRN_CALL Name(const Record* record) {              \
    constexpr std::size_t row = ::qk::ForwardRowIndex(#Name);            \
    return ::qk::Forward(::qk::kForwardTable[row], record);              \
  }
