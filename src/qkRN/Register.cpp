#include "qkRN/ExportRows.h"
#include "qkRN/Frame.h"
#include "qkrn.h"

using namespace qk;

extern "C" int32_t QKRN_CALL RegisterToQK(const void* record) {
  return RunExport(
      kRegisterRow.name, kRegisterRow.gate, 0, record != nullptr, [] { Log(text::kRegisterReceipt); },
      [&](uint32_t& result, CallNote& note) {
        try {
          SendOutcome out = SendByRule(kRegisterRow.target, kRegisterRow.code, record,
                                       kRegisterRow.size, kRegisterRow.waitMs, result, note);
          if (out.sent) SetRegistered();
        } catch (...) {
          // A send may have happened before the failure; the flag line
          // still shows what the flag holds.
        }
        Log(std::string(text::kRegFlag) + (IsRegistered() ? "-1" : "0"));
      });
}
