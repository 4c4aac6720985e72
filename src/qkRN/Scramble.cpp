#include "qkRN/Scramble.h"

#include <array>

#include "platform/platform.h"

namespace qk {

namespace {

// Hex digit values, -1 for every other byte.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}
constexpr std::array<int8_t, 256> kHex = MakeHexTable();
constexpr char kDigits[] = "0123456789ABCDEF";

// The key in use and its cycle length: the key passed, or the default key
// with a cycle of 0 (only its first character is ever used).
struct Key {
  const unsigned char* bytes;
  size_t cycle;
  explicit Key(std::string_view k)
      : bytes(reinterpret_cast<const unsigned char*>(k.empty() ? kDefaultMemberKey : k.data())),
        cycle(k.size()) {}
  bool Constant() const { return cycle <= 1; }
};

[[noreturn]] void Fail(std::string_view text, size_t start, size_t count) {
  std::string group = "$";
  if (count > 0) group.append(text.substr(start, count));
  throw ConvertError(std::move(group), start + 1);
}

// One group of one or two characters read as a hex number; start is 0-based.
unsigned ReadGroup(std::string_view text, size_t start, size_t count) {
  if (count == 0) Fail(text, start, 0);
  unsigned v = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = kHex[static_cast<unsigned char>(text[start + i])];
    if (d < 0) Fail(text, start, count);
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

inline unsigned char Plain(unsigned t, unsigned chain) {
  return static_cast<unsigned char>(t > chain ? t - chain : t + 255 - chain);
}

}  // namespace

ConvertError::ConvertError(std::string group, size_t position)
    : std::runtime_error("'" + group + "' is not a valid integer value"),
      group_(std::move(group)),
      position_(position) {}

uint8_t SeedFromCounter(uint64_t counter) {
  // One step of a 64-bit mixing generator; its top byte is the draw, so
  // counters that differ in their low bits alone still give unrelated seeds.
  uint64_t z = counter + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<uint8_t>(z >> 56);
}

uint8_t ClockSeed() { return SeedFromCounter(platform::Current().PerfCounter()); }

std::string ScrambleWithSeed(std::string_view plain, std::string_view key, uint8_t seed) {
  const Key k(key);
  std::string out;
  out.resize(2 + 2 * plain.size());
  char* o = &out[0];
  *o++ = kDigits[seed >> 4];
  *o++ = kDigits[seed & 15];
  unsigned chain = seed;
  size_t pos = 0;  // 0-based key position of the byte before
  const auto* s = reinterpret_cast<const unsigned char*>(plain.data());
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned m = (s[i] + chain) % 255;
    unsigned char kb;
    if (k.Constant()) {
      kb = k.bytes[0];
    } else {
      kb = k.bytes[pos];
      if (++pos == k.cycle) pos = 0;
    }
    unsigned x = m ^ kb;
    *o++ = kDigits[x >> 4];
    *o++ = kDigits[x & 15];
    chain = x;
  }
  return out;
}

std::string UnscrambleText(std::string_view text, std::string_view key) {
  const Key k(key);
  const size_t len = text.size();
  // The seed, then the first group: both are always read, whole or not.
  unsigned chain = ReadGroup(text, 0, len < 2 ? len : 2);
  unsigned first = ReadGroup(text, 2, len <= 2 ? 0 : (len == 3 ? 1 : 2));

  std::string out;
  out.resize(UnscrambledSize(len));
  auto* o = reinterpret_cast<unsigned char*>(&out[0]);
  size_t pos = 0;  // 0-based key position
  auto nextKey = [&]() -> unsigned {
    if (k.Constant()) return k.bytes[0];
    unsigned kb = k.bytes[pos];
    if (++pos == k.cycle) pos = 0;
    return kb;
  };
  *o++ = Plain(first ^ nextKey(), chain);
  chain = first;

  // Then every further whole pair; an odd last character is left over.
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const size_t pairs = out.size() - 1;
  size_t at = 4;
  if (k.Constant()) {
    const unsigned kb = k.bytes[0];
    for (size_t i = 0; i < pairs; ++i, at += 2) {
      int hi = kHex[t[at]], lo = kHex[t[at + 1]];
      if ((hi | lo) < 0) Fail(text, at, 2);
      unsigned x = static_cast<unsigned>(hi << 4 | lo);
      *o++ = Plain(x ^ kb, chain);
      chain = x;
    }
  } else {
    for (size_t i = 0; i < pairs; ++i, at += 2) {
      int hi = kHex[t[at]], lo = kHex[t[at + 1]];
      if ((hi | lo) < 0) Fail(text, at, 2);
      unsigned x = static_cast<unsigned>(hi << 4 | lo);
      *o++ = Plain(x ^ nextKey(), chain);
      chain = x;
    }
  }
  return out;
}

std::string ScrambleText(std::string_view text, std::string_view key, bool scramble,
                         const SeedSource& seed) {
  if (!scramble) return UnscrambleText(text, key);
  return ScrambleWithSeed(text, key, seed ? seed() : ClockSeed());
}

}  // namespace qk
