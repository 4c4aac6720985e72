// Texts in the ANSI code page, taken by characters: a lead byte and the
// byte after it are one character. Paths are split, and texts cut, only
// between characters, so the trail byte of a double-byte character (0x5C in
// 乗 or 俓 in code page 936) is never taken for a backslash, and a cut text
// never ends in a lone lead byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace qk {

using LeadByteTest = bool (*)(unsigned char);

// The lead-byte test of the platform in use. A byte below 0x80 is a
// character of its own in every ANSI code page and is answered without
// asking.
bool PlatformLeadByte(unsigned char byte);

// How many bytes of text to keep when it is cut to at most limit bytes:
// the whole text when it fits; otherwise limit, or one less when the byte at
// limit - 1 is the lead byte of a character whose trail byte is cut off.
size_t CutLength(std::string_view text, size_t limit, LeadByteTest isLead = PlatformLeadByte);

// Where a path's file name starts: just after its last backslash or colon
// that is a character of its own; 0 when it has none.
size_t FileNameStart(std::string_view path, LeadByteTest isLead = PlatformLeadByte);

}  // namespace qk
