/*
 * Both scans start at the first byte, since only the bytes before it tell whether a byte is a
 * trail byte.
 */
#include "uGlobal/AnsiText.h"

#include "platform/platform.h"

namespace qk {

bool PlatformLeadByte(unsigned char byte) {
  return byte >= 0x80 && platform::Current().IsLeadByte(byte);
}

size_t CutLength(std::string_view text, size_t limit, LeadByteTest isLead) {
  if (text.size() <= limit) return text.size();
  size_t i = 0;
  while (i < limit) {
    if (isLead != nullptr && isLead(static_cast<unsigned char>(text[i]))) {
      if (i + 1 == limit) return i;  // its trail byte lies past the cut
      i += 2;
    } else {
      ++i;
    }
  }
  // Steps of two cannot overshoot: a lead byte at limit - 1 has already returned.
  return limit;
}

size_t FileNameStart(std::string_view path, LeadByteTest isLead) {
  size_t start = 0;
  size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    if (c == '\\' || c == ':') {
      start = i + 1;
      // A lead byte that ends the path has no partner and counts as one byte.
      ++i;
    } else if (i + 1 < path.size() && isLead != nullptr && isLead(static_cast<unsigned char>(c))) {
      i += 2;  // a double-byte character, whatever its trail byte
    } else {
      ++i;
    }
  }
  return start;
}

}  // namespace qk
