// Stand-in for the café host's helper windows: a TfrmHelperCon and/or a
// TfrmHelperSvr top-level window, each on a thread of its own, that publish
// their handles in HKCU Software\Brivane\qkrn (CslHnd / SvrHnd) and answer
// every WM_COPYDATA (and the private message 2552) by a rule per code.
// Everything received is recorded, for tests and for people.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qkhost {

enum class Side { Cashier = 0, Server = 1 };
const char* SideName(Side s);

// One message as a helper window got it.
struct Received {
  Side side = Side::Cashier;
  uint32_t message = 0;  // WM_COPYDATA (74) or the private message number
  uint32_t code = 0;     // data code (0 for a private message)
  std::vector<uint8_t> bytes;  // the data block as received
  DWORD threadId = 0;          // the window's thread
};

// How one helper code is answered.
struct Rule {
  uint32_t answer = 0;
  uint32_t delayMs = 0;  // sleep before answering
};

// A custom answer: runs on the window's thread before the reply; returns the
// answer word. Set per code; takes the place of the plain rule's answer (the
// rule's delay still applies).
using Handler = std::function<uint32_t(const Received&)>;

struct HostOptions {
  bool cashier = true;
  bool server = true;
  bool publishCashier = true;  // write CslHnd
  bool publishServer = true;   // write SvrHnd
  std::string recordFile;      // when set, one line per message is appended here
  bool print = false;          // one line per message on stdout
  // Publish the handles as bare hexadecimal text ("1003A") rather than
  // decimal: a host fault, for the host check to find.
  bool publishHex = false;
};

class HelperHost {
 public:
  HelperHost() = default;
  ~HelperHost();
  HelperHost(const HelperHost&) = delete;
  HelperHost& operator=(const HelperHost&) = delete;

  // Creates the windows and publishes their handles. False when a window
  // could not be created.
  bool Start(const HostOptions& options);
  // Destroys the windows and removes the values it published.
  void Stop();

  void SetRule(uint32_t code, Rule rule);
  void SetDefaultRule(Rule rule);
  void SetHandler(uint32_t code, Handler handler);

  HWND Window(Side side) const { return windows_[static_cast<int>(side)]; }
  uint32_t WindowValue(Side side) const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Window(side)));
  }

  // All messages received so far, in order; Take() also forgets them.
  std::vector<Received> Received_() const;
  std::vector<Received> Take();

  // One readable line for a message: side, code, length and bytes shown.
  static std::string Describe(const Received& r);

  // Registry helpers for tests and tools: the handle values the library reads.
  static void PublishValue(const char* valueName, const std::string& text);
  static void PublishRaw(const char* valueName, DWORD type, const void* data, DWORD size);
  static void UnpublishValue(const char* valueName);

 private:
  static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT Handle(Side side, UINT msg, WPARAM wp, LPARAM lp);
  void RunWindow(Side side, HANDLE ready);

  HostOptions options_;
  HWND windows_[2] = {nullptr, nullptr};
  std::thread threads_[2];
  mutable std::mutex lock_;
  std::map<uint32_t, Rule> rules_;
  std::map<uint32_t, Handler> handlers_;
  Rule defaultRule_;
  std::vector<Received> received_;
};

}  // namespace qkhost
