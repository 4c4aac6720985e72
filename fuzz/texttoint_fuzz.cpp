// The text-to-number rule on any text: a value it accepts prints back to a
// text that converts to the same value, and plain decimal texts agree with
// the C library's conversion.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qkRN/TextToInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t v = 0x5eadbeef;
  bool ok = qk::TextToInt32(text, &v);
  if (!ok && v != 0x5eadbeef) __builtin_trap();  // a failure leaves the value alone
  if (qk::TextToInt32Or0(text) != (ok ? v : 0)) __builtin_trap();
  if (ok) {
    int32_t again = 0;
    if (!qk::TextToInt32(std::to_string(v), &again) || again != v) __builtin_trap();
  }

  // [spaces][sign]digits, nothing else: the C library must agree.
  size_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  size_t start = i;
  if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = i;
  while (i < size && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == size && i > digits) {
    std::string s(text.substr(start));
    errno = 0;
    long long ref = std::strtoll(s.c_str(), nullptr, 10);
    bool fits = errno == 0 && ref >= INT32_MIN && ref <= INT32_MAX;
    if (fits != ok || (ok && ref != v)) __builtin_trap();
  }
  return 0;
}
