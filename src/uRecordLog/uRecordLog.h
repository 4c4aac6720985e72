// Log channels: a name bound to the write routine that the host's logging
// library hands out for that channel's file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/SystemLock.h"
#include "platform/platform.h"

namespace qk {

// The process-wide channel table. Sorted by name (case-insensitive, user
// locale); equal names allowed, the newest first; every operation under one
// re-entrant system lock (a critical section). The table does not own the
// routines.
class TLogList {
 public:
  TLogList() = default;
  ~TLogList();  // Destroy
  TLogList(const TLogList&) = delete;
  TLogList& operator=(const TLogList&) = delete;

  void Add(const std::string& name, platform::WriteRoutine routine);
  platform::WriteRoutine Find(const std::string& name);
  void Remove(const std::string& name);
  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }

  size_t Count();  // for tests

 private:
  // Index of the first entry not less than name (so the first of equal names).
  size_t LowerBound(const std::string& name);

  std::vector<std::pair<std::string, platform::WriteRoutine>> entries_;
  platform::SystemLock lock_;
};

// The process-wide table; null before the log unit starts and after it ends.
extern TLogList* LogList;

// Log unit start and end (process attach, process detach). At process
// termination the log unit is not ended: the table and its lock are left as
// they are (see ProcessDetach in qkRN/Frame.h).
void InitLogUnit();
void FinalLogUnit();

void OpenLog(const std::string& channel);
void WriteLog(const std::string& channel, const std::string& message);
void CloseLog(const std::string& channel);
// "a.b.c.d" from the module's fixed file version; empty when unknown.
std::string GetFileVersionText(const std::string& path);

// Directory part of a path: up to and including its last '\' or ':', found
// by characters in the ANSI code page (a trail byte 0x5C is no backslash).
std::string DirectoryOf(const std::string& path);

// A channel's log file: beside the module, in qkpluglog, the channel's name
// and ".log".
std::string LogFilePath(const std::string& modulePath, const std::string& channel);

}  // namespace qk
