#include "qkRN/Forwarding.h"

#include <cstring>
#include <string>

namespace qk {

namespace {

// A text field's bytes up to its first NUL, never past the field: a full
// field has no NUL and ends where the field ends.
std::string FieldText(const unsigned char* record, std::size_t offset, std::size_t width) {
  const unsigned char* at = record + offset;
  const void* nul = std::memchr(at, 0, width);
  std::size_t length = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - at)
                           : width;
  return std::string(reinterpret_cast<const char*>(at), length);
}

const char* FlagText(unsigned char flag) { return flag != 0 ? text::kIsOpenTrue : text::kIsOpenFalse; }

// The receipt line and the row's record lines. Without a record only the
// receipt is written; the IsOpen receipts then end after "IsOpen=".
void WriteOpeningLines(const ForwardRow& row, const unsigned char* record) {
  switch (row.lines) {
    case RecordLines::None:
      Log(row.receipt);
      return;
    case RecordLines::CardNumber:
      Log(row.receipt);
      if (record)
        Log(text::kCardLine + FieldText(record, offsetof(QkrnCardRecord, scard),
                                        sizeof(QkrnCardRecord::scard)));
      return;
    case RecordLines::ScanServer:
      if (!record) {
        Log(row.receipt);
        return;
      }
      Log(row.receipt + std::string(FlagText(record[offsetof(QkrnScanServerRecord, IsOpen)])));
      Log(text::kServerIpLine + FieldText(record, offsetof(QkrnScanServerRecord, ServerIP),
                                          sizeof(QkrnScanServerRecord::ServerIP)));
      return;
    case RecordLines::PoliceCenter:
      if (!record) {
        Log(row.receipt);
        return;
      }
      Log(row.receipt + std::string(FlagText(record[offsetof(QkrnPoliceCenterRecord, IsOpen)])));
      Log(text::kPoliceIp +
          FieldText(record, offsetof(QkrnPoliceCenterRecord, IP), sizeof(QkrnPoliceCenterRecord::IP)) +
          text::kPolicePort +
          FieldText(record, offsetof(QkrnPoliceCenterRecord, Port),
                    sizeof(QkrnPoliceCenterRecord::Port)) +
          text::kPoliceAreaCode +
          FieldText(record, offsetof(QkrnPoliceCenterRecord, AreaCode),
                    sizeof(QkrnPoliceCenterRecord::AreaCode)));
      return;
  }
}

}  // namespace

int32_t Forward(const ForwardRow& row, const void* record) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(record);
  return RunExport(
      row.name, row.gate, 0, record != nullptr, [&] { WriteOpeningLines(row, bytes); },
      [&](uint32_t& result, CallNote& note) {
        if (row.result == ForwardResult::AnswerWord) {
          SendByRule(row.target, row.code, record, row.size, row.waitMs, result, note);
          return;
        }
        // The helper's word is dropped; only a send that completed gives a
        // status, so a failure after the send leaves 0, never the word.
        uint32_t dropped = 0;
        SendOutcome out =
            SendByRule(row.target, row.code, record, row.size, row.waitMs, dropped, note);
        if (out.sent) result = static_cast<uint32_t>(out.status);
      });
}

}  // namespace qk

// The exports, in the table's order. Their ordinals are in qkRN.def.
QK_FORWARD_EXPORT(BrushCardInfoToQK, QkrnCardRecord)
QK_FORWARD_EXPORT(NonlicetUserInfoToQK, QkrnNonlicetUserRecord)
QK_FORWARD_EXPORT(SMControl, QkrnControlRecord)
QK_FORWARD_EXPORT(AddMember, QkrnAddMemberRecord)
QK_FORWARD_EXPORT(ActivationCard, QkrnCardRecord)
QK_FORWARD_EXPORT(GetOnline, QkrnOnlineRecord)
QK_FORWARD_EXPORT(GetSomeThing, QkrnSomeThingRecord)
QK_FORWARD_EXPORT(BrushSecond, QkrnBrushSecondRecord)
QK_FORWARD_EXPORT(qkhcbAddCharge, QkrnChargeRecord)
QK_FORWARD_EXPORT(AppUpMachine, QkrnAppUpRecord)
QK_FORWARD_EXPORT(AppDownMachine, QkrnCardRecord)
QK_FORWARD_EXPORT(SetScanServerIP, QkrnScanServerRecord)
QK_FORWARD_EXPORT(AIOBrushCard, QkrnCardRecord)
QK_FORWARD_EXPORT(AIOBrushSecond, QkrnAioSecondRecord)
QK_FORWARD_EXPORT(SetPoliceCenterInfo, QkrnPoliceCenterRecord)
