// What every export shares: the log helper, the registration flag, the
// helper-window lookups and the send, the target rules, and the export frame
// (receipt, closing guard, result, gate, closing line).
#pragma once

#include <cstdint>
#include <string>

#include "qkRN/CallStatus.h"
#include "uGlobal/uGlobal.h"

namespace qk {

// One line on channel qkrn.
void Log(const std::string& message);
inline std::string U32(uint32_t v) { return std::to_string(v); }

// The process-wide registration flag: set by RegisterToQK after each of its
// sends, never cleared while loaded.
bool IsRegistered();
void SetRegistered();
void ClearRegistered();  // load only

// Window handle values from the registry (HKCU qkrn, CslHnd / SvrHnd, through
// the key kept open between lookups), or the first window of the helper's
// class when the value is 0. Each logs the registry's value.
uint32_t FindCashierWindow();
uint32_t FindServerWindow();

// One WM_COPYDATA send of record[0..size) and a zero byte, with its three log
// lines. Returns the send's own result; answer receives the helper's reply
// only when the send succeeded. *lastError (when given) receives the
// last error that the "GetLastError:" line shows.
int32_t SendToHelper(uint32_t window, int32_t code, const void* record, int32_t size,
                     int32_t timeoutMs, uint32_t& answer, uint32_t flags,
                     uint32_t* lastError = nullptr);

enum class Target { Cashier, CashierThenServer, Server };
enum class Gate { Gated, Ungated };

// "查找Qikon收银端窗口返回:" / "查找Qikon服务端窗口返回:" with the handle.
void LogCashierLookup(uint32_t handle);
void LogServerLookup(uint32_t handle);
// A value that names one window: above 32, and not one of the two values
// that would broadcast a record to every program's windows.
inline bool IsWindowValue(uint32_t handle) {
  return handle > kMaxNoWindow && handle != kBroadcastHandle && handle != kAllOnesHandle;
}

struct SendOutcome {
  bool sent = false;   // a send was made (to whichever window)
  int32_t status = 0;  // SendToHelper's result, 0 when nothing was sent
};

// Looks up by the rule, logs the lookup lines, sends at most once; the send
// (window, code, how it ended) goes into the call's note as soon as it is
// made.
SendOutcome SendByRule(Target rule, int32_t code, const void* record, uint32_t size,
                       uint32_t timeoutMs, uint32_t& answer, CallNote& note);
// The same, for a call that looked the cashier window up itself, earlier
// (cashier is FindCashierWindow's value; unused by the server rule).
SendOutcome SendByRuleFrom(Target rule, uint32_t cashier, int32_t code, const void* record,
                           uint32_t size, uint32_t timeoutMs, uint32_t& answer, CallNote& note);

// The export frame. pre() writes the receipt and data lines (it must not
// touch a null record); then, with the result at its starting value, the gate
// of a gated export, then body(result, note) unless the record is missing;
// then the closing line "返回:" with the result. Nothing thrown leaves the
// frame. What the call came to is kept as the thread's last call status,
// under the export's name (a literal): a missing record is a bad argument,
// a closed gate not registered, and the body's note says the rest.
template <class Pre, class Body>
int32_t RunExport(const char* name, Gate gate, uint32_t start, bool haveRecord, Pre&& pre,
                  Body&& body) noexcept {
  const CallStart began = BeginCall();
  CallNote note;
  uint32_t result = start;
  try {
    pre();
  } catch (...) {
  }
  try {
    if (!haveRecord) {
      note.outcome = Outcome::BadArgument;
    } else if (gate == Gate::Gated && !IsRegistered()) {
      note.outcome = Outcome::NotRegistered;
      Log(text::kGateRefused);
    } else {
      body(result, note);
    }
  } catch (...) {
    // The closing line shows the result as it stood.
  }
  try {
    Log(std::string(text::kClosing) + U32(result));
  } catch (...) {
  }
  EndCall(began, name, note, result);
  return static_cast<int32_t>(result);
}

// Library start (process attach, after the log unit) and detach handler.
void LibraryStart();
void DetachHandler(uint32_t reason);
// Process detach: on FreeLibrary (processEnding false) the detach handler
// closes channel qkrn and the kept handle key and frees the threads' call
// statuses, and the log unit frees the channel table; at process
// termination (the loader's reserved argument is not null) nothing is done.
void ProcessDetach(bool processEnding);

}  // namespace qk
