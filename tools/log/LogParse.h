// Reading a qkrn.log: its lines grouped into calls, by thread, from an
// export's receipt line to its closing line "返回:", with what each call
// found, sent and returned. Portable: the texts it looks for are the
// library's own (uGlobal), compared as the GBK bytes the log holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qkdiag {

// A point in time as the log's time stamps give it: milliseconds since
// 0000-03-01 when the stamp has a date, else since midnight.
struct Stamp {
  bool valid = false;
  bool hasDate = false;
  int64_t ms = 0;
  int64_t TimeOfDay() const { return ((ms % 86400000) + 86400000) % 86400000; }
};

// "YYYY-MM-DD HH:MM:SS[.mmm]" (also "/" between the date's parts),
// "YYYY-MM-DD", or "HH:MM[:SS[.mmm]]". Anything else: not valid.
Stamp ParseStamp(std::string_view text);

// One line of the file as the logging library wrote it: whatever it puts in
// front (a time stamp), then "[", the thread id, "]" and the message.
struct LogLine {
  size_t number = 0;     // 1-based line number in the file
  std::string raw;       // the whole line, without its line end
  std::string prefix;    // the text before "[", trimmed (the time stamp)
  Stamp time;            // prefix read as a time stamp
  bool hasThread = false;
  uint32_t tid = 0;
  std::string message;   // after "]"
};

LogLine ParseLine(std::string_view raw, size_t number);
// Lines split at LF, a CR before it dropped; no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

enum class Failure {
  None,
  NoWindow,    // every handle looked at was 32 or less
  Refused,     // the registration gate: not registered
  Failed,      // the send failed, or GetMember reported an error
  TimedOut,    // the send failed with 1460 (the wait ran out)
  Unfinished,  // the log ends (or the thread starts anew) before "返回:"
};
const char* FailureName(Failure f);
constexpr int kFailureKinds = 6;

struct Call {
  size_t firstLine = 0;
  size_t lastLine = 0;
  uint32_t tid = 0;
  Stamp start, end;
  std::string startText;  // the receipt line's time stamp as written
  // The exports whose receipt this is; narrowed by the card number line and
  // by the helper code sent. One name when the log tells which.
  std::vector<std::string> candidates;
  int32_t code = 0;  // helper code: sent, or the one all candidates share
  bool haveCode = false;
  int lookups = 0;          // lookup lines seen
  uint32_t window = 0;      // the window chosen (above 32), or 0
  bool refused = false;
  bool sent = false;        // "向Qikon发送数据:" seen
  bool haveSendResult = false;
  int32_t sendResult = 0;
  bool haveLastError = false;
  uint32_t lastError = 0;
  std::string memberError;  // after "GetMember Error: "
  bool finished = false;
  uint32_t result = 0;
  std::string lastMessage;  // the call's last line, for an unfinished call
  Failure failure = Failure::None;

  std::string ExportName() const;  // candidates joined by "|"
  bool IsFailure() const { return failure != Failure::None; }
  // Duration in milliseconds, or -1 when the stamps do not tell.
  int64_t DurationMs() const;
};

struct Banner {
  size_t line = 0;
  std::string when;  // its time stamp as written
  uint32_t tid = 0;
  std::string path;     // the library's file
  std::string version;  // its file version, may be empty
};

// The file in its order: each entry a call (at its receipt line) or a line
// outside any call.
struct Entry {
  bool isCall = false;
  size_t index = 0;  // into calls or lines
};

struct LogRead {
  std::vector<LogLine> lines;
  std::vector<Call> calls;
  std::vector<Banner> banners;
  std::vector<Entry> order;
};

LogRead ReadLog(std::string_view text);

// What to show.
struct LogFilter {
  bool failuresOnly = false;  // calls that failed, timed out, found no window,
                              // were refused, or did not finish
  std::string exportName;     // only calls that may be of this export
  bool haveSince = false;
  Stamp since;
};
bool Shown(const Call& c, const LogFilter& f);

// How the printout turns texts: GBK log bytes into the terminal's text, and
// a system error code into the system's words for it.
struct Wording {
  std::function<std::string(const std::string&)> fromLog;
  std::function<std::string(uint32_t)> systemText;
};

// The last error's name: 0 OK, 1460 timed out, 1400 invalid window handle,
// 5 access denied, otherwise the system's text.
std::string LastErrorName(uint32_t code, const Wording& w);

// One line for a call (no line end).
std::string FormatCall(const Call& c, const Wording& w);

struct Summary {
  size_t calls = 0;
  std::vector<std::pair<std::string, size_t>> perExport;  // in first-seen order
  size_t failures[kFailureKinds] = {};
  bool haveDurations = false;
  int64_t medianMs = 0;
  int64_t slowestMs = 0;
  const Call* slowest = nullptr;
};
Summary Summarise(const std::vector<const Call*>& calls);

// The whole printout: the calls and other lines in file order, then the
// summary over the calls shown and the library loads.
std::string FormatLog(const LogRead& log, const LogFilter& filter, const Wording& w);

}  // namespace qkdiag
