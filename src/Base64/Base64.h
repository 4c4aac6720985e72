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

// Standard encoding with padding, no line breaks (for the host stand-in and
// tests).
std::string Base64Encode(std::string_view bytes);

}  // namespace qk
