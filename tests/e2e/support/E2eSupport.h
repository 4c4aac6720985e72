// What the end-to-end tests share: the real qkRN.dll loaded by LoadLibrary,
// the log file its logging library writes, the registry the host publishes
// in, and stand-in helper windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HelperHost.h"

namespace e2e {

// Directory of the test executable, with a trailing backslash. qkRN.dll,
// qkWrtLog.dll and the host live there too.
std::string ExeDir();

// The library, loaded for the object's life.
class QkLib {
 public:
  QkLib();
  ~QkLib();
  QkLib(const QkLib&) = delete;
  QkLib& operator=(const QkLib&) = delete;
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  void Unload();
  void Load();
  // An export by name, cast to the caller's prototype.
  template <class F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }
  // Calls a one-record export by name.
  int32_t Call(const char* name, void* record) const;

 private:
  HMODULE module_ = nullptr;
};

// The library's log, as written by the stand-in logging library: lines after
// the mark, without the time stamp and line end the stand-in adds.
class LogFile {
 public:
  static std::string Path();  // <exe dir>qkpluglog\qkrn.log
  void Mark();
  std::vector<std::string> Lines() const;  // since the mark
  // Lines since the mark with the "[tid]" prefix of this thread taken off;
  // lines of other threads are dropped.
  std::vector<std::string> OwnLines() const;

 private:
  uint64_t mark_ = 0;
};

// "[<this thread's id>]" + text.
std::string Own(const std::string& text);

// HKCU Software\Brivane\qkrn: the published handle values.
void ClearHandles();
// Text of a handle value as the library would log it.
std::string HandleText(HWND w);

// HKLM Software\Brivane\qkrnEx: the reply mailbox.
void ClearReplies();
bool ReplyExists(const std::string& name);
// Values in the mailbox, of any name (0 when the key is missing).
int ReplyCount();
void WriteReply(const std::string& name, const std::string& text, DWORD type = REG_SZ);

// Reads a whole file, or "" when missing.
std::string ReadFileBytes(const std::string& path);

// Stand-in host windows, started for the object's life.
class Host {
 public:
  explicit Host(qkhost::HostOptions options = {});
  ~Host();
  qkhost::HelperHost& operator*() { return host_; }
  qkhost::HelperHost* operator->() { return &host_; }
  bool started() const { return started_; }

 private:
  qkhost::HelperHost host_;
  bool started_ = false;
};

}  // namespace e2e
