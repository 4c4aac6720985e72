/*
 * Runs up to two hidden windows, each created, served and destroyed on its own thread. Start
 * launches the threads and publishes the handles; messages then reach WndProc, which finds the
 * HelperHost through the window's user data and passes them to Handle to be recorded and answered.
 * Rules, handlers and the record are shared between the window threads and callers, and lock_
 * guards them. Stop withdraws the published values, asks the windows to close and joins the
 * threads.
 */
#include "HelperHost.h"

#include <cstdio>
#include <sstream>

namespace qkhost {

namespace {
// Both arrays are indexed by the value of Side, as are windows_ and threads_.
const char* const kClasses[2] = {"TfrmHelperCon", "TfrmHelperSvr"};
const char* const kValues[2] = {"CslHnd", "SvrHnd"};
constexpr UINT kPrivateGetMember = 2552;
constexpr const char* kKey = "Software\\Brivane\\qkrn";
}  // namespace

const char* SideName(Side s) { return s == Side::Cashier ? "cashier" : "server"; }

// Joining here matters: destroying a std::thread that is still joinable ends the process.
HelperHost::~HelperHost() { Stop(); }

// Opens the key or creates it if absent. A registry error is not reported to the caller.
void HelperHost::PublishRaw(const char* valueName, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
    ::RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
  }
}

// The size of a REG_SZ value includes its terminating null, so "1234" is stored as 5 bytes.
void HelperHost::PublishValue(const char* valueName, const std::string& text) {
  PublishRaw(valueName, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// Opens without creating, so a missing key stays missing. The key itself is left in place.
void HelperHost::UnpublishValue(const char* valueName) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    ::RegDeleteValueA(key, valueName);
    ::RegCloseKey(key);
  }
}

// The options are stored before any thread starts, because Handle reads them on the window threads
// and Stop needs them to know what to withdraw. When the second window fails, the first keeps
// running until Stop or the destructor.
bool HelperHost::Start(const HostOptions& options) {
  options_ = options;
  const bool want[2] = {options.cashier, options.server};
  const bool publish[2] = {options.publishCashier, options.publishServer};
  for (int i = 0; i < 2; ++i) {
    if (!want[i]) continue;
    // RunWindow fills windows_[i] before it sets this event, so after the wait the entry tells
    // whether creation worked.
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    threads_[i] = std::thread([this, i, ready] { RunWindow(static_cast<Side>(i), ready); });
    ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
    if (windows_[i] == nullptr) return false;
    if (publish[i]) {
      // Window handles carry only 32 significant bits, even in a 64-bit process. The handle
      // 0x1003A is published as "65594", or as "1003A" with publishHex.
      const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(windows_[i]));
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(value));
      PublishValue(kValues[i], options.publishHex ? std::string(hex) : std::to_string(value));
    }
  }
  return true;
}

// May be called again, or without a Start: null windows and unjoinable threads are skipped. The
// value is withdrawn before the close is posted, so that readers stop finding the handle first.
// The close is posted because only the thread that created a window can destroy it.
void HelperHost::Stop() {
  for (int i = 0; i < 2; ++i) {
    if (windows_[i] != nullptr) {
      if ((i == 0 && options_.publishCashier) || (i == 1 && options_.publishServer))
        UnpublishValue(kValues[i]);
      ::PostMessageA(windows_[i], WM_CLOSE, 0, 0);
    }
    // Outside the window test, since a thread whose window could not be created has ended but must
    // still be joined.
    if (threads_[i].joinable()) threads_[i].join();
    windows_[i] = nullptr;
  }
}

void HelperHost::RunWindow(Side side, HANDLE ready) {
  int i = static_cast<int>(side);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &HelperHost::WndProc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.lpszClassName = kClasses[i];
  ::RegisterClassA(&wc);  // may already exist from an earlier start
  HWND w = ::CreateWindowExA(0, kClasses[i], kClasses[i], WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, wc.hInstance, nullptr);
  // The property holds the side plus one, because GetPropA returns null for a missing property and
  // Cashier is 0.
  if (w != nullptr) {
    ::SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetPropA(w, "qkside", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(i + 1)));
  }
  windows_[i] = w;
  ::SetEvent(ready);
  if (w == nullptr) return;
  MSG m;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
  while (::GetMessageA(&m, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&m);
    ::DispatchMessageA(&m);
  }
}

LRESULT CALLBACK HelperHost::WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<HelperHost*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
  // DestroyWindow sends WM_DESTROY before it returns; that branch posts the quit message which
  // ends the loop in RunWindow.
  if (msg == WM_CLOSE) {
    ::DestroyWindow(w);
    return 0;
  }
  if (msg == WM_DESTROY) {
    ::RemovePropA(w, "qkside");
    ::PostQuitMessage(0);
    return 0;
  }
  // The user data is set only after CreateWindowExA returns, so messages sent during creation find
  // a null self and get the default handling.
  if (self != nullptr && (msg == WM_COPYDATA || msg == kPrivateGetMember)) {
    auto side = static_cast<Side>(reinterpret_cast<uintptr_t>(::GetPropA(w, "qkside")) - 1);
    return self->Handle(side, msg, wp, lp);
  }
  return ::DefWindowProcA(w, msg, wp, lp);
}

LRESULT HelperHost::Handle(Side side, UINT msg, WPARAM, LPARAM lp) {
  Received r;
  r.side = side;
  r.message = msg;
  r.threadId = ::GetCurrentThreadId();
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cds != nullptr) {
      r.code = static_cast<uint32_t>(cds->dwData);
      // The block belongs to the sender and is valid only during this message, so the bytes are
      // copied.
      if (cds->lpData != nullptr && cds->cbData > 0) {
        const auto* p = static_cast<const uint8_t*>(cds->lpData);
        r.bytes.assign(p, p + cds->cbData);
      }
    }
  }
  // A private message is looked up by its own number, so it shares its rule and handler with a
  // WM_COPYDATA whose data code is 2552.
  uint32_t key = msg == WM_COPYDATA ? r.code : msg;
  Rule rule;
  Handler handler;
  {
    // The handler is copied out and runs after the lock is released. It can therefore call SetRule
    // or Take without deadlock, and a long delay in one window does not hold up the other.
    std::lock_guard<std::mutex> g(lock_);
    auto it = rules_.find(key);
    rule = it != rules_.end() ? it->second : defaultRule_;
    auto h = handlers_.find(key);
    if (h != handlers_.end()) handler = h->second;
    received_.push_back(r);
  }
  if (options_.print || !options_.recordFile.empty()) {
    std::string line = Describe(r);
    if (options_.print) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    if (!options_.recordFile.empty()) {
      if (FILE* f = std::fopen(options_.recordFile.c_str(), "ab")) {
        std::fprintf(f, "%s\r\n", line.c_str());
        std::fclose(f);
      }
    }
  }
  // The delay comes after the handler, so a handler's work is done before the sender's wait ends:
  // a handler returning 7 under the rule {0, 500} answers 7 after 500 ms.
  uint32_t answer = handler ? handler(r) : rule.answer;
  if (rule.delayMs > 0) ::Sleep(rule.delayMs);
  return static_cast<LRESULT>(answer);
}

void HelperHost::SetRule(uint32_t code, Rule rule) {
  std::lock_guard<std::mutex> g(lock_);
  rules_[code] = rule;
}
void HelperHost::SetDefaultRule(Rule rule) {
  std::lock_guard<std::mutex> g(lock_);
  defaultRule_ = rule;
}
// An empty handler restores the plain rule's answer, as Handle tests it before calling.
void HelperHost::SetHandler(uint32_t code, Handler handler) {
  std::lock_guard<std::mutex> g(lock_);
  handlers_[code] = std::move(handler);
}

std::vector<Received> HelperHost::Received_() const {
  std::lock_guard<std::mutex> g(lock_);
  return received_;
}

std::vector<Received> HelperHost::Take() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Received> out;
  // Swapping under the lock means no message is lost or returned twice between two calls.
  out.swap(received_);
  return out;
}

// Two bytes sent with code 2545 give "cashier code=2545 length=2 bytes=0aff".
std::string HelperHost::Describe(const Received& r) {
  std::ostringstream s;
  s << SideName(r.side) << " ";
  if (r.message == WM_COPYDATA)
    s << "code=" << r.code << " length=" << r.bytes.size();
  else
    s << "message=" << r.message;
  if (!r.bytes.empty()) {
    s << " bytes=";
    // At most 48 bytes are shown, as 96 hex digits and then "..."; the length printed before them
    // is the full one.
    size_t shown = r.bytes.size() < 48 ? r.bytes.size() : 48;
    static const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < shown; ++i) s << hex[r.bytes[i] >> 4] << hex[r.bytes[i] & 15];
    if (shown < r.bytes.size()) s << "...";
  }
  return s.str();
}

}  // namespace qkhost
