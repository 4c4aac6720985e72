/*
 * Loads an open file into memory in bounded requests, then narrows it to a view of its text
 * without copying.
 */
#include "qkRN/MemberRead.h"

#include <new>

namespace qk {

std::string ReadWholeFile(platform::Handle file) {
  platform::Platform& p = platform::Current();
  uint64_t size = 0;
  long rc = p.FileSize(file, &size);
  if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
  std::string buffer;
  // Tested before the cast and the + 1, so that neither can wrap.
  if (size >= buffer.max_size()) throw std::bad_alloc();
  buffer.assign(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  while (got < size) {
    uint64_t left = size - got;
    // With full reads, 0x50000000 bytes take two requests: 0x40000000, then 0x10000000.
    uint32_t want = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    uint32_t n = 0;
    rc = p.ReadFile(file, &buffer[got], want, &n);
    if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
    // A count above want is never added, so got stays within the buffer.
    if (n == 0 || n > want) break;
    got += n;
  }
  return buffer;
}

std::string_view TrimmedMemberText(const std::string& buffer) {
  std::string_view v(buffer.data(), buffer.size());
  v = v.substr(0, v.find('\0'));
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
  // Points into buffer, which must outlive it; blanks alone give an empty view.
  return v.substr(b, e - b);
}

}  // namespace qk
