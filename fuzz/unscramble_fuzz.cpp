// libFuzzer target: unscrambling any text with any key. The first input
// byte chooses the key's length (0 to 15, taken from the bytes after it);
// the rest is the text. Beyond running clean under ASan and UBSan:
// - only the conversion failure leaves the routine, naming a group that
//   stands in the text at the position it gives;
// - a text that unscrambles gives the number of bytes its length promises;
// - scrambling that output again with the text's own seed gives back every
//   group whose key-free value is not 255, in capitals;
// - the vector path, the byte-at-a-time path and the two-step form (check,
//   then unscramble into a buffer of exactly the plain size) agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qkRN/Scramble.h"

namespace {
// The name shows in the debugger; the trap makes libFuzzer keep the input.
[[noreturn]] void Fail(const char* what) {
  (void)what;
  __builtin_trap();
}

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}
unsigned Pair(std::string_view s, size_t at) { return HexValue(s[at]) * 16 + HexValue(s[at + 1]); }

// One path's outcome as comparable text: the bytes, or the failure.
std::string Outcome(std::string_view text, std::string_view key, bool twoStep) {
  try {
    if (!twoStep) return "ok" + qk::UnscrambleText(text, key);
    const size_t n = qk::CheckScrambledText(text);
    std::string out(n, '\0');
    qk::UnscrambleCheckedInto(text, key, reinterpret_cast<unsigned char*>(&out[0]));
    return "ok" + out;
  } catch (const qk::ConvertError& e) {
    return "fail" + e.group() + std::to_string(e.position());
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t keyLen = data[0] & 15;
  if (size < 1 + keyLen) return 0;
  const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLen);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLen), size - 1 - keyLen);

  {
    const std::string vector = Outcome(text, key, false);
    if (Outcome(text, key, true) != vector) Fail("two-step form");
    qk::UseVectorPath(false);
    const bool same = Outcome(text, key, false) == vector && Outcome(text, key, true) == vector;
    qk::UseVectorPath(true);
    if (!same) Fail("byte-at-a-time path");
  }

  std::string plain;
  try {
    plain = qk::UnscrambleText(text, key);
  } catch (const qk::ConvertError& e) {
    const std::string& g = e.group();
    if (g.empty() || g[0] != '$' || g.size() > 3) Fail("group form");
    // The seed starts at 1, the groups after it at 3, 5, ...; a missing
    // group is named where it would start.
    const size_t at = e.position();
    if (at == 0 || (at != 1 && at % 2 == 0)) Fail("position");
    if (g.size() == 1) {
      if (at - 1 < text.size() && !(at == 1 && text.empty())) Fail("missing group inside the text");
    } else if (at - 1 >= text.size() || text.substr(at - 1, g.size() - 1) != std::string_view(g).substr(1)) {
      Fail("group text");
    }
    if (std::string(e.what()) != ("'" + g + "' is not a valid integer value").c_str()) Fail("message");
    return 0;
  }
  if (text.size() < 3) Fail("short text accepted");
  if (plain.size() != qk::UnscrambledSize(text.size())) Fail("size");

  // Again the other way, with the text's seed: every group comes back but
  // those whose value with the key taken off was 255 (it becomes 0).
  if (text.size() >= 4) {
    const auto seed = static_cast<uint8_t>(Pair(text, 0));
    const std::string again = qk::ScrambleWithSeed(plain, key, seed);
    if (again.size() != 2 + 2 * plain.size()) Fail("scrambled size");
    const std::string_view k = key.empty() ? std::string_view(qk::kDefaultMemberKey, 1) : key;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (again[2 + 2 * i] >= 'a' || again[3 + 2 * i] >= 'a') Fail("small letters");
      const unsigned x = Pair(text, 2 + 2 * i);
      const auto kb = static_cast<unsigned char>(k[i % k.size()]);
      if ((x ^ kb) == 255) {
        // 255 reads back as plain 0 or 255 and scrambles to the key byte;
        // the chains part from here on.
        if (Pair(again, 2 + 2 * i) != kb) Fail("round trip at 255");
        break;
      }
      if (Pair(again, 2 + 2 * i) != x) Fail("round trip");
    }
  }
  return 0;
}
