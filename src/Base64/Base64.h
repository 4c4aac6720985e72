// Base64 text of the standard alphabet (A-Z, a-z, 0-9, '+', '/', '=' as pad),
// as the host leaves its replies in the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qk {

// Decodes source[0..length) into dest, which must have room for
// (length / 4) * 3 bytes; never writes more and reads nothing past length.
// Characters outside the alphabet (line breaks, blanks, bytes of 128 or more)
// are stepped over, so a wrapped encoding decodes like an unwrapped one. The
// remaining characters go in groups of four; one to three left over at the
// end are ignored. Per group: a pad in place 3 gives one byte, a pad in place
// 4 alone gives two, otherwise three; a pad in place 1 or 2 counts as 255 in
// the arithmetic; a pad does not end the input. Returns the bytes written.
size_t Base64DecodeBuffer(const char* source, uint8_t* dest, size_t length);

// The whole text decoded. Never fails.
std::string Base64Decode(std::string_view encoded);

// How a text departs from strict Base64: the alphabet, '=' only as the last
// one or two characters, whole groups of four. The decoder above takes such a
// text too, but steps over what is not of the alphabet, lets a misplaced pad
// into its arithmetic and ignores a short last group.
enum class Base64Flaw {
  None,
  Skipped,  // a character the decoder steps over (not of the alphabet, not '=')
  Pad,      // '=' anywhere but in the last one or two places
  Length,   // one to three characters after the last whole group
};
struct Base64Strictness {
  Base64Flaw flaw = Base64Flaw::None;
  size_t position = 0;  // 1-based: the offending character, or the first one ignored
};
// The first flaw in text order (Length last, as it is found at the end).
Base64Strictness CheckBase64Strict(std::string_view text);

// Standard encoding with padding, no line breaks (for the host stand-in and
// tests).
std::string Base64Encode(std::string_view bytes);

}  // namespace qk
