// `qkCaller log`: the command itself, apart from Windows. What it needs of
// the system (the file, the clock, the output, the conversions) comes in
// through LogEnv, so the native tests run it whole on strings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogStream.h"
#include "LogTexts.h"

namespace qkdiag {

struct LogEnv {
  // Opens a file (path as the system's ANSI text); null with the system's
  // error code when it cannot.
  std::function<std::unique_ptr<LogSource>(const std::string& path, uint32_t* error)> open;
  std::function<bool(const std::string& path, const std::string& bytes, uint32_t* error)> writeFile;
  std::string defaultPath;  // qkpluglog\qkrn.log beside qkRN.dll
  Stamp now;                // the local time
  Lang lang = Lang::En;
  std::function<void(const std::string&)> out, err;  // UTF-8 text
  std::function<std::string(const std::string&)> fromAnsi;  // paths, arguments: ANSI to UTF-8
  std::function<std::string(const std::string&)> fromGbk;   // the log's text: GBK to UTF-8
  ToGbk utf8ToGbk;
  std::function<std::string(uint32_t)> systemText;  // UTF-8
  StreamLimits limits;
};

// Exit status: 0 read, 2 bad argument, 3 the file could not be read (or the
// page written), 4 the file holds no line of the library's log.
constexpr int kLogExitRead = 0, kLogExitUsage = 2, kLogExitNoFile = 3, kLogExitNotLog = 4;

int RunLogCommand(const std::vector<std::string>& args, LogEnv& env);

// "1h", "30m", "2d" in milliseconds; -1 when it is none.
int64_t ParseSpan(const std::string& text);

}  // namespace qkdiag
