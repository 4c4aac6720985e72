#include "qkRN/Scramble.h"

#include <array>
#include <atomic>

#include "platform/platform.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#include <emmintrin.h>
#define QK_HAVE_SSE2_CODE 1
#if defined(__SSE2__)
#define QK_SSE2_FN
#else
// The library is built for any i686: only these functions use SSE2, and
// only after the processor said it has it.
#define QK_SSE2_FN __attribute__((target("sse2")))
#endif
#if defined(__i386__)
// A 32-bit Windows caller (MSVC, Delphi) keeps the stack aligned to 4 bytes
// only, and the compiler spills SSE2 values to 16-byte aligned stack slots:
// the SSE2 functions entered from plain code align their own frames.
#define QK_SSE2_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QK_SSE2_ENTRY
#endif
#endif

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

// t - chain, or t - chain + 255 when t is not above chain; without a branch,
// which random text would mispredict half the time.
inline unsigned char Plain(unsigned t, unsigned chain) {
  return static_cast<unsigned char>(t - chain - static_cast<unsigned>(t <= chain));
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

// ---- unscrambling
//
// For a text of four characters or more every group is a whole pair: the
// seed at 0, then the pairs at 2, 4, ... up to an odd last character, which
// is left over. With x[0] the seed and x[j] the pair at 2j, plain byte i is
// Plain(x[i+1] XOR key byte i, x[i]): a function of the text alone, so the
// bytes can be made sixteen at a time.

namespace {

// The processor's answer on SSE2, asked once; then whether tests turned
// the vector path off.
bool CpuHasSse2() {
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  return true;
#elif defined(__GNUC__) && defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return ((d >> 26) & 1u) != 0;
#else
  return false;
#endif
}
bool HaveSse2() {
  static const bool have = CpuHasSse2();
  return have;
}
std::atomic<bool> g_vectorOff{false};
bool Vector() { return HaveSse2() && !g_vectorOff.load(std::memory_order_relaxed); }

// The key byte of plain byte i, for any i: the key repeated, so that
// sixteen of them are one load from stream + (i mod cycle).
class KeyStream {
 public:
  explicit KeyStream(const Key& k) : key_(k) {
    if (!k.Constant()) {
      stream_.resize(k.cycle + 16);
      for (size_t i = 0; i < stream_.size(); ++i) stream_[i] = static_cast<char>(k.bytes[i % k.cycle]);
    }
  }
  bool Constant() const { return key_.Constant(); }
  unsigned First() const { return key_.bytes[0]; }
  size_t Cycle() const { return key_.cycle; }
  const unsigned char* At(size_t pos) const {
    return reinterpret_cast<const unsigned char*>(stream_.data()) + pos;
  }

 private:
  const Key& key_;
  std::string stream_;
};

// Two characters, the first in the low byte, to their pair's value, or
// kNotAPair when either is no hex digit: one load per plain byte. Made on
// first use (128 KiB), once per process.
constexpr uint16_t kNotAPair = 0x100;
const uint16_t* PairTable() {
  static const uint16_t* const table = [] {
    static uint16_t t[65536];
    for (unsigned i = 0; i < 65536; ++i) {
      const int hi = kHex[i & 0xFF], lo = kHex[i >> 8];
      t[i] = (hi | lo) < 0 ? kNotAPair : static_cast<uint16_t>(hi << 4 | lo);
    }
    return t;
  }();
  return table;
}

// Plain bytes first..pairs-1 one at a time; chain is x[first], keyPos the
// key position of byte first. With kCheck, false when a digit did not
// read (the bytes written are then of no use).
template <bool kCheck>
bool BodyScalar(const unsigned char* t, size_t first, size_t pairs, unsigned chain,
                const KeyStream& key, size_t keyPos, unsigned char* out) {
  const uint16_t* pair = PairTable();
  unsigned bad = 0;
  const unsigned char* at = t + 2 + 2 * first;
  if (key.Constant()) {
    const unsigned kb = key.First();
    for (size_t i = first; i < pairs; ++i, at += 2) {
      const unsigned x = pair[at[0] | at[1] << 8];
      if (kCheck) bad |= x;
      out[i] = Plain((x ^ kb) & 0xFFu, chain & 0xFFu);
      chain = x;
    }
  } else {
    const unsigned char* kb = key.At(0);
    const size_t cycle = key.Cycle();
    for (size_t i = first; i < pairs; ++i, at += 2) {
      const unsigned x = pair[at[0] | at[1] << 8];
      if (kCheck) bad |= x;
      out[i] = Plain((x ^ kb[keyPos]) & 0xFFu, chain & 0xFFu);
      if (++keyPos == cycle) keyPos = 0;
      chain = x;
    }
  }
  return (bad & kNotAPair) == 0;
}

// The index of the first of count characters from text that is no hex
// digit, or count.
size_t FirstNonHexScalar(const unsigned char* t, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (kHex[t[i]] < 0) return i;
  return count;
}

#if defined(QK_HAVE_SSE2_CODE)

// Sixteen characters to their digit values; lanes that hold no hex digit
// clear their bits in ok.
QK_SSE2_FN inline __m128i Digits(__m128i c, __m128i& ok) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(5)), a);
  ok = _mm_and_si128(ok, _mm_or_si128(isDigit, isLetter));
  return _mm_or_si128(_mm_and_si128(isDigit, d),
                      _mm_and_si128(isLetter, _mm_add_epi8(a, _mm_set1_epi8(10))));
}

// Thirty-two characters (sixteen pairs) to sixteen byte values.
QK_SSE2_FN inline __m128i Pairs(const unsigned char* at, __m128i& ok) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i v0 = Digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), ok);
  const __m128i v1 = Digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), ok);
  // Each 16-bit lane holds the high digit in its low byte, the low digit in
  // its high byte.
  const __m128i w0 = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v0, 4), _mm_srli_epi16(v0, 8)), lowByte);
  const __m128i w1 = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v1, 4), _mm_srli_epi16(v1, 8)), lowByte);
  return _mm_packus_epi16(w0, w1);
}

// As BodyScalar from byte 0, sixteen at a time, the rest one at a time.
template <bool kCheck>
QK_SSE2_FN QK_SSE2_ENTRY bool BodyVector(const unsigned char* t, size_t pairs, const KeyStream& key,
                           unsigned char* out) {
  __m128i ok = _mm_set1_epi8(-1);
  const unsigned seed = (static_cast<unsigned>(kHex[t[0]]) << 4 | static_cast<unsigned>(kHex[t[1]])) & 0xFFu;
  __m128i carry = _mm_cvtsi32_si128(static_cast<int>(seed));  // x[i] of the block's first byte
  const __m128i constantKey = _mm_set1_epi8(static_cast<char>(key.First()));
  const size_t cycle = key.Cycle();
  size_t keyPos = 0;
  size_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m128i x = Pairs(t + 2 + 2 * i, ok);  // x[i+1 .. i+16]
    const __m128i prev = _mm_or_si128(_mm_slli_si128(x, 1), carry);
    __m128i k = constantKey;
    if (!key.Constant()) {
      k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.At(keyPos)));
      keyPos = (keyPos + 16) % cycle;
    }
    const __m128i v = _mm_xor_si128(x, k);
    // v - prev, one less where v is not above prev (the modulus 255).
    const __m128i notAbove = _mm_cmpeq_epi8(_mm_max_epu8(v, prev), prev);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi8(_mm_sub_epi8(v, prev), notAbove));
    carry = _mm_srli_si128(x, 15);
  }
  const unsigned chain = static_cast<unsigned>(_mm_cvtsi128_si32(carry)) & 0xFFu;
  bool good = BodyScalar<kCheck>(t, i, pairs, chain, key, keyPos, out);
  if (kCheck) {
    good &= _mm_movemask_epi8(ok) == 0xFFFF;
    good &= kHex[t[0]] >= 0 && kHex[t[1]] >= 0;
  }
  return good;
}

QK_SSE2_FN QK_SSE2_ENTRY size_t FirstNonHexVector(const unsigned char* t, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m128i ok = _mm_set1_epi8(-1);
    Digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), ok);
    Digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 16)), ok);
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
  }
  return i + FirstNonHexScalar(t + i, count - i);
}

#endif  // QK_HAVE_SSE2_CODE

size_t FirstNonHex(const unsigned char* t, size_t count) {
#if defined(QK_HAVE_SSE2_CODE)
  if (Vector()) return FirstNonHexVector(t, count);
#endif
  return FirstNonHexScalar(t, count);
}

template <bool kCheck>
bool Body(const unsigned char* t, size_t pairs, const KeyStream& key, unsigned char* out) {
#if defined(QK_HAVE_SSE2_CODE)
  if (Vector()) return BodyVector<kCheck>(t, pairs, key, out);
#endif
  const int hi = kHex[t[0]], lo = kHex[t[1]];
  const unsigned seed = (static_cast<unsigned>(hi) << 4 | static_cast<unsigned>(lo)) & 0xFFu;
  return BodyScalar<kCheck>(t, 0, pairs, seed, key, 0, out) && (hi | lo) >= 0;
}

// Throws for the first pair of a text of four characters or more that has
// a character that is no hex digit; returns when there is none.
void ThrowAtFirstBadPair(std::string_view text) {
  const size_t used = 2 + 2 * UnscrambledSize(text.size());
  const size_t bad = FirstNonHex(reinterpret_cast<const unsigned char*>(text.data()), used);
  if (bad < used) Fail(text, bad & ~size_t{1}, 2);
}

// Texts of fewer than four characters: the seed and the first group, whole
// or not, are read one by one; one byte comes of them.
unsigned char ShortText(std::string_view text, const Key& k) {
  const size_t len = text.size();
  unsigned chain = ReadGroup(text, 0, len < 2 ? len : 2);
  unsigned first = ReadGroup(text, 2, len <= 2 ? 0 : 1);
  return Plain(first ^ k.bytes[0], chain);
}

}  // namespace

bool VectorPathAvailable() {
#if defined(QK_HAVE_SSE2_CODE)
  return HaveSse2();
#else
  return false;
#endif
}

void UseVectorPath(bool on) { g_vectorOff.store(!on); }

size_t CheckScrambledText(std::string_view text) {
  if (text.size() < 4) {
    ShortText(text, Key(std::string_view()));
    return 1;
  }
  ThrowAtFirstBadPair(text);
  return UnscrambledSize(text.size());
}

void UnscrambleCheckedInto(std::string_view text, std::string_view key, unsigned char* out) {
  const Key k(key);
  if (text.size() < 4) {
    out[0] = ShortText(text, k);
    return;
  }
  const KeyStream stream(k);
  Body<false>(reinterpret_cast<const unsigned char*>(text.data()), UnscrambledSize(text.size()),
              stream, out);
}

std::string UnscrambleText(std::string_view text, std::string_view key) {
  const Key k(key);
  if (text.size() < 4) return std::string(1, static_cast<char>(ShortText(text, k)));
  std::string out;
  out.resize(UnscrambledSize(text.size()));
  const KeyStream stream(k);
  if (!Body<true>(reinterpret_cast<const unsigned char*>(text.data()), out.size(), stream,
                  reinterpret_cast<unsigned char*>(&out[0])))
    ThrowAtFirstBadPair(text);
  return out;
}

std::string ScrambleText(std::string_view text, std::string_view key, bool scramble,
                         const SeedSource& seed) {
  if (!scramble) return UnscrambleText(text, key);
  return ScrambleWithSeed(text, key, seed ? seed() : ClockSeed());
}

}  // namespace qk
