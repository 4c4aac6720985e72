/*
 * Reads the text once from left to right: spaces, sign, prefix, then the digit loop of the base
 * that was found. A prefix only chooses the loop; the sign is applied after the digits are read.
 */
#include "qkRN/TextToInt.h"

namespace qk {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool TextToInt32(std::string_view t, int32_t* out) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= t.size()) return false;  // nothing, or a sign or prefix alone
  uint64_t v = 0;
  if (hex) {
    int significant = 0;
    for (; i < t.size(); ++i) {
      int d = HexValue(t[i]);
      if (d < 0) return false;
      // Leading zeros are not counted: "$0000000012" has two significant digits and gives 18.
      if (significant > 0 || d != 0) ++significant;
      if (significant > 8) return false;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    uint32_t bits = static_cast<uint32_t>(v);
    // Unsigned negation wraps: "-$1" becomes 0xFFFFFFFF, read as -1.
    if (negative) bits = 0u - bits;
    *out = static_cast<int32_t>(bits);
    return true;
  }
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
    // Tested after each digit, so v cannot overflow; 2147483648 itself passes here because
    // "-2147483648" is valid.
    if (v > 2147483648ull) return false;
  }
  if (!negative && v > 2147483647ull) return false;
  int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  *out = static_cast<int32_t>(s);
  return true;
}

int32_t TextToInt32Or0(std::string_view text) {
  int32_t v = 0;
  return TextToInt32(text, &v) ? v : 0;
}

}  // namespace qk
