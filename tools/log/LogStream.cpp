#include "LogStream.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qkdiag {

bool StringSource::ReadAt(uint64_t at, char* buf, size_t n, size_t* got) {
  *got = 0;
  if (at >= text_.size()) return true;
  const size_t left = static_cast<size_t>(text_.size() - at);
  *got = n < left ? n : left;
  std::memcpy(buf, text_.data() + at, *got);
  return true;
}

namespace {

bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Whether the text ends in a lead byte whose trail byte is missing.
bool EndsInLeadByte(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsLead(b)) {
      if (i + 1 == s.size()) return true;
      i += IsTrail(static_cast<unsigned char>(s[i + 1])) ? 2 : 1;
    } else {
      ++i;
    }
  }
  return false;
}

class LineFeeder {
 public:
  LineFeeder(CallAssembler& a, const StreamLimits& l, const ToGbk& toGbk, FileFacts& f)
      : a_(a), limits_(l), toGbk_(toGbk), f_(f) {}

  // One whole line (without its LF); length is its full length in bytes,
  // which is more than line.size() when it was cut.
  void Line(std::string_view line, uint64_t length, bool last) {
    ++f_.lines;
    if (length > f_.longestLine) f_.longestLine = length;
    if (length > limits_.maxLineBytes) {
      if (f_.longLines++ == 0) f_.firstLongLine = f_.lines;
    }
    if (!line.empty() && line.back() == '\r' && length == line.size()) line.remove_suffix(1);
    // A run of NUL bytes where a line starts is what a write cut off by a
    // power failure leaves; the line after it is read as it is (the bytes
    // are counted in the facts).
    while (!line.empty() && line.front() == '\0') line.remove_prefix(1);
    if (f_.utf8Bom && toGbk_) {
      scratch_ = toGbk_(line);
      line = scratch_;
    }
    if (last && EndsInLeadByte(line)) f_.endsInLeadByte = true;
    if (f_.lines == 1) f_.firstLine.assign(line.substr(0, 80));
    const LineView v = ParseLineView(line, static_cast<size_t>(f_.lines));
    if (v.hasThread) ++f_.threadLines;
    a_.Line(v);
  }

 private:
  CallAssembler& a_;
  const StreamLimits& limits_;
  const ToGbk& toGbk_;
  FileFacts& f_;
  std::string scratch_;
};

// The first line feed in p[0..n), or null: eight bytes at a time (the C
// library's memchr on some systems goes byte by byte).
const char* FindLineFeed(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t x = w ^ (kOnes * '\n');
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  for (; i < n; ++i)
    if (p[i] == '\n') return p + i;
  return nullptr;
}

void CountOddBytes(const char* p, size_t n, FileFacts& f) {
  uint64_t nul = 0, ctl = 0;
  size_t i = 0;
  // Eight bytes at a time: a word with no byte below 0x20 and none 0x7F is
  // stepped over (the line ends make some words look; most do not).
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t low = (w - kOnes * 0x20) & ~w & kHighs;
    const uint64_t x7f = w ^ (kOnes * 0x7F);
    const uint64_t del = (x7f - kOnes) & ~x7f & kHighs;
    if ((low | del) == 0) continue;
    for (size_t k = i; k < i + 8; ++k) {
      const auto b = static_cast<unsigned char>(p[k]);
      nul += b == 0;
      ctl += (b < 0x20 && b != 0 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
    }
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    nul += b == 0;
    ctl += (b < 0x20 && b != 0 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
  }
  f.nulBytes += nul;
  f.controlBytes += ctl;
}

}  // namespace

bool StreamLog(LogSource& src, LogEvents& events, const StreamLimits& limits, const ToGbk& toGbk,
               FileFacts* facts) {
  FileFacts local;
  FileFacts& f = facts ? *facts : local;
  f = FileFacts();
  CallAssembler assembler(events, limits.maxOpenCalls);
  LineFeeder feed(assembler, limits, toGbk, f);
  std::vector<char> chunk(limits.chunkBytes < 1 ? 1 : limits.chunkBytes);
  std::string carry;        // the start of a line that goes on in the next chunk
  uint64_t carryLength = 0;  // its full length, more than carry holds when it is long
  uint64_t at = 0;
  // The byte order mark, if any: UTF-8 is read (and turned into GBK), UTF-16
  // is not.
  char mark[3];
  size_t markGot = 0;
  if (!src.ReadAt(0, mark, sizeof mark, &markGot)) {
    f.readError = true;
    f.error = src.LastError();
  } else if (markGot == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
    f.utf8Bom = true;
    f.bytes = at = 3;
  } else if (markGot >= 2 && ((mark[0] == '\xFF' && mark[1] == '\xFE') || (mark[0] == '\xFE' && mark[1] == '\xFF'))) {
    f.utf16Bom = true;
    f.bytes = src.Size();
  }
  while (!f.readError && !f.utf16Bom) {
    size_t got = 0;
    if (!src.ReadAt(at, chunk.data(), chunk.size(), &got)) {
      f.readError = true;
      f.error = src.LastError();
      break;
    }
    if (got == 0) break;
    f.bytes += got;
    at += got;
    const char* p = chunk.data();
    size_t n = got;
    CountOddBytes(p, n, f);
    while (n > 0) {
      const char* nl = FindLineFeed(p, n);
      const size_t len = nl ? static_cast<size_t>(nl - p) : n;
      if (carryLength == 0 && nl) {
        // A whole line inside the chunk: no copy.
        const size_t keep = len < limits.maxLineBytes ? len : limits.maxLineBytes;
        feed.Line(std::string_view(p, keep), len, false);
      } else {
        // A line that goes on in the next chunk, or the end of one begun in
        // the last: kept up to the bound, counted in full.
        const size_t room = carry.size() < limits.maxLineBytes ? limits.maxLineBytes - carry.size() : 0;
        carry.append(p, len < room ? len : room);
        carryLength += len;
        if (nl) {
          feed.Line(carry, carryLength, false);
          carry.clear();
          carryLength = 0;
        }
      }
      if (!nl) break;
      p = nl + 1;
      n -= len + 1;
    }
  }
  if (!f.utf16Bom && carryLength > 0) feed.Line(carry, carryLength, true);
  assembler.End();
  f.recognised = assembler.Recognised();
  f.heldTooLong = assembler.HeldTooLong();
  f.oddStamps = assembler.OddStamps();
  f.firstOddStamp = assembler.FirstOddStamp();
  return !f.readError;
}

Stamp LastDatedStamp(LogSource& src, uint64_t maxScan) {
  const uint64_t size = src.Size();
  const size_t block = 64 * 1024;
  std::vector<char> buf(block);
  uint64_t end = size;  // lines before this offset are still to look at
  uint64_t scanned = 0;
  while (end > 0 && scanned < maxScan) {
    const uint64_t from = end > block ? end - block : 0;
    size_t got = 0;
    if (!src.ReadAt(from, buf.data(), static_cast<size_t>(end - from), &got) || got == 0) break;
    scanned += got;
    std::string_view s(buf.data(), got);
    // The first piece of a block that does not start the file may be part
    // of a line: it is looked at with the next block.
    size_t stop = 0;
    if (from > 0) {
      const size_t nl = s.find('\n');
      if (nl == std::string_view::npos) {
        end = from;  // one line longer than a block: step over it
        continue;
      }
      stop = nl + 1;
    } else if (s.substr(0, 3) == "\xEF\xBB\xBF") {
      stop = 3;
    }
    size_t lineEnd = s.size();
    while (lineEnd > stop) {
      size_t nl = s.rfind('\n', lineEnd - 1);
      size_t lineStart = (nl == std::string_view::npos || nl < stop) ? stop : nl + 1;
      std::string_view line = s.substr(lineStart, lineEnd - lineStart);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      const LineView v = ParseLineView(line, 0);
      if (v.hasThread && v.Time().valid && v.Time().hasDate) return v.Time();
      if (lineStart == stop) break;
      lineEnd = lineStart - 1;
    }
    end = from + stop;
    if (from == 0) break;
  }
  return Stamp();
}

void AppendEscapedGbk(std::string& out, std::string_view s, size_t maxBytes) {
  const size_t n = s.size() < maxBytes ? s.size() : maxBytes;
  out.reserve(out.size() + n + 16);
  char esc[40];
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0) {
      size_t run = 1;
      while (i + run < s.size() && s[i + run] == '\0') ++run;
      if (run > 4) {
        std::snprintf(esc, sizeof esc, "\\x00*%zu", run);
        out += esc;
        i += run;
        continue;
      }
    }
    if (b >= 0x20 && b < 0x7F) {
      // A run of printable ASCII at once.
      size_t e = i + 1;
      while (e < n && static_cast<unsigned char>(s[e]) >= 0x20 && static_cast<unsigned char>(s[e]) < 0x7F) ++e;
      out.append(s.data() + i, e - i);
      i = e;
    } else if (IsLead(b) && i + 1 < n && IsTrail(static_cast<unsigned char>(s[i + 1]))) {
      out.append(s.data() + i, 2);
      i += 2;
    } else {
      std::snprintf(esc, sizeof esc, "\\x%02x", b);
      out += esc;
      ++i;
    }
  }
  if (i < s.size()) {
    std::snprintf(esc, sizeof esc, "...(+%zu bytes)", s.size() - i);
    out += esc;
  }
}

std::string EscapeGbk(std::string_view s, size_t maxBytes) {
  std::string out;
  AppendEscapedGbk(out, s, maxBytes);
  return out;
}

}  // namespace qkdiag
