// Reading a qkrn.log: its lines grouped into calls, by thread, from an
// export's receipt line to its closing line "返回:", with what each call
// found, sent and returned. Portable: the texts it looks for are the
// library's own (uGlobal), compared as the GBK bytes the log holds.
//
// The lines go in one at a time (CallAssembler) and each call comes out as
// it closes, so a file of any size is read in one pass with only the open
// calls held (one per thread, and a bounded number of them).
#pragma once

#include <cstdint>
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
  int64_t Day() const { return ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000); }
};

// "YYYY-MM-DD HH:MM:SS[.mmm]" (also "/" between the date's parts),
// "YYYY-MM-DD", or "HH:MM[:SS[.mmm]]". Anything else: not valid.
Stamp ParseStamp(std::string_view text);
// A date and time from their parts (month 1..12).
Stamp MakeStamp(int year, int month, int day, int hour, int minute, int second, int ms);
// "YYYY-MM-DD HH:MM:SS.mmm", "YYYY-MM-DD HH:MM" or "HH:MM" and so on.
std::string StampText(const Stamp& s, bool seconds = true, bool millis = true);

// One line of the file as the logging library wrote it: whatever it puts in
// front (a time stamp), then "[", the thread id, "]" and the message. The
// views point into the line handed in.
struct LineView {
  size_t number = 0;  // 1-based line number in the file
  std::string_view raw, prefix, message;
  bool hasThread = false;
  uint32_t tid = 0;
  // The prefix read as a time stamp, when first asked for: most lines'
  // times are never needed.
  const Stamp& Time() const {
    if (!timeRead_) {
      if (!prefix.empty()) time_ = ParseStamp(prefix);
      timeRead_ = true;
    }
    return time_;
  }

 private:
  mutable Stamp time_;
  mutable bool timeRead_ = false;
};
LineView ParseLineView(std::string_view raw, size_t number);

// The same, with its own copies of the texts.
struct LogLine {
  size_t number = 0;
  std::string raw;     // the whole line, without its line end
  std::string prefix;  // the text before "[", trimmed (the time stamp)
  Stamp time;          // prefix read as a time stamp
  bool hasThread = false;
  uint32_t tid = 0;
  std::string message;  // after "]"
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
const char* FailureName(Failure f);  // English, as the tests and scripts know it
constexpr int kFailureKinds = 6;

// The exports whose receipt lines the reader knows, as bits of a mask.
size_t ExportRowCount();
const char* ExportRowName(size_t row);
// The row's bit, or 0 for a name that is none.
uint32_t ExportBit(std::string_view name);

struct Call {
  size_t firstLine = 0;
  size_t lastLine = 0;
  uint32_t tid = 0;
  Stamp start, end;
  std::string startText;  // the receipt line's time stamp as written
  // The exports whose receipt this is (bits of ExportBit); narrowed by the
  // card number line and by the helper code sent. One name when the log
  // tells which.
  uint32_t candidates = 0;
  int32_t code = 0;  // helper code: sent, or the one all candidates share
  bool haveCode = false;
  int lookups = 0;       // lookup lines seen
  uint32_t window = 0;   // the window chosen (above 32), or 0
  bool refused = false;
  bool sent = false;     // "向Qikon发送数据:" seen
  bool haveSendResult = false;
  int32_t sendResult = 0;
  bool haveLastError = false;
  uint32_t lastError = 0;
  std::string memberError;  // after "GetMember Error: "
  bool finished = false;
  bool heldTooLong = false;  // given up as unfinished: too many calls open
  uint32_t result = 0;
  std::string lastMessage;  // the call's last line (at most kKeptText bytes)
  // The card and ID numbers the record carried, as logged ("scard:",
  // "sCardID:", "cbIDCard:", "sIDCard:"); at most kKeptCards of them.
  std::vector<std::string> cards;
  Failure failure = Failure::None;

  static constexpr size_t kKeptText = 240;
  static constexpr size_t kKeptCards = 4;

  std::string ExportName() const;  // candidates joined by "|"
  bool MayBe(std::string_view exportName) const;
  bool IsFailure() const { return failure != Failure::None; }
  // Duration in milliseconds, or -1 when the stamps do not tell.
  int64_t DurationMs() const;
};

struct Banner {
  size_t line = 0;
  std::string when;  // its time stamp as written
  Stamp time;
  uint32_t tid = 0;
  std::string path;     // the library's file
  std::string version;  // its file version, may be empty
};

// The published handle of one helper window, as a lookup read it, differing
// from the one read before: the host's program was started anew.
struct HandleChange {
  size_t line = 0;
  Stamp time;
  bool server = false;  // SvrHnd, else CslHnd
  uint32_t before = 0, after = 0;
};

// What the assembler hands out, in the order the file gives it.
class LogEvents {
 public:
  virtual ~LogEvents() = default;
  virtual void OnCall(const Call&) {}
  // A line outside any call (a banner is also passed to OnBanner).
  virtual void OnOutside(const LineView&) {}
  virtual void OnBanner(const Banner&) {}
  virtual void OnHandleChange(const HandleChange&) {}
};

class CallAssembler {
 public:
  // At most maxOpen calls are held open at once; one more and the one open
  // longest is given up as unfinished.
  explicit CallAssembler(LogEvents& events, size_t maxOpen = 1024);
  void Line(const LineView& l);
  // The file ends: every call still open is unfinished.
  void End();
  // Lines that are the library's: banners, receipts and lines of a call.
  uint64_t Recognised() const { return recognised_; }
  uint64_t HeldTooLong() const { return heldTooLong_; }
  // Time stamps read that are of a form ParseStamp does not know.
  uint64_t OddStamps() const { return oddStamps_; }
  const std::string& FirstOddStamp() const { return firstOddStamp_; }

 private:
  struct Open {
    Call call;
    bool second = true;  // the next line is the call's second
  };
  void Close(size_t at);
  const Stamp& TimeOf(const LineView& l);
  LogEvents& events_;
  size_t maxOpen_;
  std::vector<Open> open_;  // few: one per thread in a call
  uint32_t lastHandle_[2] = {0, 0};
  uint64_t recognised_ = 0;
  uint64_t heldTooLong_ = 0;
  uint64_t oddStamps_ = 0;
  std::string firstOddStamp_;
};

// A whole log in memory: for tests and small logs.
struct LogRead {
  std::vector<Call> calls;  // in the order of their receipt lines
  std::vector<Banner> banners;
  std::vector<HandleChange> handleChanges;
  std::vector<size_t> outside;  // line numbers of the lines outside calls
  uint64_t recognised = 0;
};
LogRead ReadLog(std::string_view text);

}  // namespace qkdiag
