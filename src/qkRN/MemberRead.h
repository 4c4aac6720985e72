// Reading mem.dat: the whole file in one buffer, and the scrambled text in
// it. GetMember reads the file this way; so does anything that checks what
// the host wrote.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qk {

// A failure of the file service while reading, with the system's text.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file in one buffer of its size plus one byte, all zero before
// the read: a short read leaves zeros, which end the text. Throws FileError
// (or std::bad_alloc).
std::string ReadWholeFile(platform::Handle file);

// The scrambled text: up to the first NUL, without the bytes of value 32 or
// less at either end.
std::string_view TrimmedMemberText(const std::string& buffer);

}  // namespace qk
