// A log file read in fixed-size chunks, once, front to back: its lines
// handed to a CallAssembler as they are found, with what the reader noticed
// about the file on the way (its encoding, odd bytes, cut or long lines).
// Memory does not grow with the file: one chunk and one line at most.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "LogParse.h"

namespace qkdiag {

// Where the bytes come from: the file (ReadFile with 64-bit offsets on
// Windows) or, in the tests, a string.
class LogSource {
 public:
  virtual ~LogSource() = default;
  virtual uint64_t Size() = 0;
  // Up to n bytes from offset at; false on a read error.
  virtual bool ReadAt(uint64_t at, char* buf, size_t n, size_t* got) = 0;
  // The system's error code of the last failure.
  virtual uint32_t LastError() { return 0; }
};

class StringSource : public LogSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  uint64_t Size() override { return text_.size(); }
  bool ReadAt(uint64_t at, char* buf, size_t n, size_t* got) override;

 private:
  std::string text_;
};

struct StreamLimits {
  size_t chunkBytes = 1 << 20;
  size_t maxLineBytes = 64 * 1024;  // past it a line is cut (and said so)
  size_t maxOpenCalls = 1024;
};

// What was noticed while reading.
struct FileFacts {
  uint64_t bytes = 0;
  uint64_t lines = 0;
  bool utf8Bom = false;   // read as UTF-8 and turned into GBK line by line
  bool utf16Bom = false;  // not read: a UTF-16 file
  uint64_t nulBytes = 0;
  uint64_t controlBytes = 0;  // other control bytes than tab, CR, LF
  uint64_t longLines = 0;     // cut at maxLineBytes
  uint64_t firstLongLine = 0;
  uint64_t longestLine = 0;   // in bytes
  bool endsInLeadByte = false;  // the last line ends in half a character
  uint64_t threadLines = 0;     // lines with "[thread]"
  uint64_t oddStamps = 0;       // of those, with a prefix that reads as no time stamp
  std::string firstOddStamp;    // its prefix (GBK, at most 64 bytes)
  std::string firstLine;        // its first 80 bytes
  uint64_t recognised = 0;      // lines of the library's log
  uint64_t heldTooLong = 0;     // calls given up on (too many open at once)
  bool readError = false;
  uint32_t error = 0;
};

// UTF-8 to GBK, for a file saved as UTF-8 with a BOM.
using ToGbk = std::function<std::string(std::string_view)>;

// Reads the whole source into the assembler's events; false on a read error
// (facts.error holds the code).
bool StreamLog(LogSource& src, LogEvents& events, const StreamLimits& limits, const ToGbk& toGbk,
               FileFacts* facts);

// The last dated time stamp of the file, looked for from its end backwards
// (at most maxScan bytes): the log's last day.
Stamp LastDatedStamp(LogSource& src, uint64_t maxScan = 4 << 20);

// A GBK line for showing: whole double-byte characters kept, control bytes
// and bytes that start or end no character as \xNN (a run of more than four
// NUL bytes as \x00*COUNT), at most maxBytes of the line.
std::string EscapeGbk(std::string_view gbk, size_t maxBytes = 4096);
// The same, appended to out.
void AppendEscapedGbk(std::string& out, std::string_view gbk, size_t maxBytes = 4096);

}  // namespace qkdiag
