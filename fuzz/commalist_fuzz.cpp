// The comma-list splitter on any text, with code page 936's lead bytes: it
// reads nothing past the text (the fuzzer's block is exactly sized), its
// items hold no more bytes than the text, and a text quoted as one item
// (quotes doubled) comes back as that one item.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qkRN/CommaList.h"

namespace {
bool IsLeadByte936(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (qk::LeadByteTest lead : {&IsLeadByte936, static_cast<qk::LeadByteTest>(nullptr)}) {
    std::vector<std::string> items = qk::SplitCommaList(text, lead);
    size_t bytes = 0;
    for (const std::string& item : items) bytes += item.size();
    if (bytes > size || items.size() > size + 1) __builtin_trap();
  }

  // Single-byte text: quoting is exact.
  std::string_view upToNul = text.substr(0, text.find('\0'));
  std::string quoted = "\"";
  for (char c : upToNul) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  std::vector<std::string> one = qk::SplitCommaList(quoted, nullptr);
  if (one.size() != 1 || one[0] != upToNul) __builtin_trap();
  return 0;
}
