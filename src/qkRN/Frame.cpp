#include "qkRN/Frame.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "qkRN/HandleKey.h"
#include "uRecordLog/uRecordLog.h"

namespace qk {

namespace {
std::atomic<bool> g_registered{false};

uint32_t FindHelperWindow(const char* valueName, const char* label, const char* className) {
  const uint32_t value = ReadHandleValue(valueName);
  Log(std::string(label) + U32(value));
  if (value == 0) return platform::Current().FindWindowByClass(className);
  return value;
}
}  // namespace

void Log(const std::string& message) { WriteLog(kChannel, message); }

bool IsRegistered() { return g_registered.load(); }
void SetRegistered() { g_registered.store(true); }
void ClearRegistered() { g_registered.store(false); }

uint32_t FindCashierWindow() {
  return FindHelperWindow(kCashierValue, text::kCashierRegistry, kCashierClass);
}
uint32_t FindServerWindow() {
  return FindHelperWindow(kServerValue, text::kServerRegistry, kServerClass);
}

int32_t SendToHelper(uint32_t window, int32_t code, const void* record, int32_t size,
                     int32_t timeoutMs, uint32_t& answer, uint32_t flags, uint32_t* lastErrorOut) {
  platform::Platform& p = platform::Current();
  Log(std::string(text::kSending) + std::to_string(code));
  uint32_t length = size > 0 ? static_cast<uint32_t>(size) : 0u;
  std::vector<unsigned char> block(static_cast<size_t>(length) + 1, 0);
  if (length > 0) std::memcpy(block.data(), record, length);
  int32_t result = p.SendCopyData(window, static_cast<uint32_t>(code), block.data(), length + 1,
                                  flags, static_cast<uint32_t>(timeoutMs), &answer);
  // Taken at once: the logging library may change it while writing the line.
  uint32_t lastError = p.GetLastError();
  if (lastErrorOut != nullptr) *lastErrorOut = lastError;
  // The send has happened and the answer word may hold the helper's answer:
  // its outcome must reach the caller even when these lines cannot be
  // written (out of memory), or a caller would act on half of it.
  try {
    Log(std::string(text::kSendResult) + std::to_string(result));
    Log(std::string(text::kLastError) + U32(lastError));
  } catch (...) {
  }
  return result;
}

void LogCashierLookup(uint32_t handle) { Log(std::string(text::kCashierLookup) + U32(handle)); }
void LogServerLookup(uint32_t handle) { Log(std::string(text::kServerLookup) + U32(handle)); }

SendOutcome SendByRuleFrom(Target rule, uint32_t cashier, int32_t code, const void* record,
                           uint32_t size, uint32_t timeoutMs, uint32_t& answer, CallNote& note) {
  SendOutcome out;
  auto send = [&](uint32_t window) {
    out.sent = true;
    uint32_t lastError = 0;
    out.status = SendToHelper(window, code, record, static_cast<int32_t>(size),
                              static_cast<int32_t>(timeoutMs), answer, platform::kSmtoAbortIfHung,
                              &lastError);
    note.Sent(window, code, out.status, lastError);
  };
  if (rule != Target::Server) {
    LogCashierLookup(cashier);
    if (IsWindowValue(cashier)) {
      send(cashier);
      return out;
    }
    if (rule == Target::Cashier) return out;
  }
  uint32_t server = FindServerWindow();
  LogServerLookup(server);
  if (IsWindowValue(server)) send(server);
  return out;
}

SendOutcome SendByRule(Target rule, int32_t code, const void* record, uint32_t size,
                       uint32_t timeoutMs, uint32_t& answer, CallNote& note) {
  uint32_t cashier = rule == Target::Server ? 0 : FindCashierWindow();
  return SendByRuleFrom(rule, cashier, code, record, size, timeoutMs, answer, note);
}

void LibraryStart() {
  // Memory management needs no switch here: the C++ runtime's heap is
  // thread-safe from the start.
  ClearRegistered();
  KeepHandleKey();
  StartCallStatus();
  OpenLog(kChannel);
  DetachHandler(1);
}

void DetachHandler(uint32_t reason) {
  if (reason == 0) {
    CloseLog(kChannel);
    CloseHandleKey();
    StopCallStatus();
  }
}

void ProcessDetach(bool processEnding) {
  // When the process ends, the system has already stopped every other
  // thread, perhaps one inside the channel table's lock or the handle key's:
  // taking either could wait forever. Nothing needs closing or freeing then;
  // the process is going.
  if (processEnding) return;
  DetachHandler(0);
  FinalLogUnit();
}

}  // namespace qk
