/*
 * Turns Base64 text into bytes and back, and reports where a text departs from the strict form.
 * Decoder and checker classify characters through the same ValueOf, so they agree on what is
 * skipped. Decoding never consults the checker, so a caller who wants strictness has to ask for it
 * separately.
 */
#include "Base64/Base64.h"

namespace qk {

namespace {
constexpr uint8_t kPad = 255;   // '=' in a group
constexpr uint8_t kSkip = 254;  // not of the alphabet: stepped over

constexpr const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint8_t ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  return kSkip;
}
}  // namespace

size_t Base64DecodeBuffer(const char* source, uint8_t* dest, size_t length) {
  if (source == nullptr || dest == nullptr || length / 4 == 0) return 0;
  // Every group is made of four characters of the text, so the groups found
  // never exceed length / 4 and the output never exceeds its room.
  size_t written = 0;
  uint8_t s[4];
  int have = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t v = ValueOf(static_cast<unsigned char>(source[i]));
    if (v == kSkip) continue;
    s[have++] = v;
    if (have < 4) continue;
    have = 0;
    // For "QUI=" the values are 16, 20, 8 and the pad: 16 << 2 | 20 >> 4 gives 65, the low byte of
    // 20 << 4 | 8 >> 2 gives 66, and the pad ends the group at two bytes.
    dest[written++] = static_cast<uint8_t>((s[0] << 2) | (s[1] >> 4));
    if (s[2] == kPad) continue;
    dest[written++] = static_cast<uint8_t>((s[1] << 4) | (s[2] >> 2));
    if (s[3] == kPad) continue;
    dest[written++] = static_cast<uint8_t>((s[2] << 6) | s[3]);
  }
  return written;
}

std::string Base64Decode(std::string_view encoded) {
  std::string out((encoded.size() / 4) * 3, '\0');
  if (out.empty()) return out;
  size_t n = Base64DecodeBuffer(encoded.data(), reinterpret_cast<uint8_t*>(&out[0]),
                                encoded.size());
  out.resize(n);
  return out;
}

Base64Strictness CheckBase64Strict(std::string_view text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t v = ValueOf(static_cast<unsigned char>(text[i]));
    if (v == kSkip) return {Base64Flaw::Skipped, i + 1};
    // A pad passes in the last place, or in the last but one if another follows: "QQ==" is
    // accepted, "QQ=A" is flagged at position 3.
    if (v == kPad && !(i + 1 == n || (i + 2 == n && text[n - 1] == '=')))
      return {Base64Flaw::Pad, i + 1};
  }
  if (n % 4 != 0) return {Base64Flaw::Length, n / 4 * 4 + 1};
  return {};
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Going through unsigned char keeps a byte of 128 or more from sign-extending over its
  // neighbours in the 24-bit word.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    // A lone byte 65 gives the digits 16 and 16, so "QQ=="; zero bits fill up the second digit.
    uint32_t v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace qk
