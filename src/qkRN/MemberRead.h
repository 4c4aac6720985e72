// Reading mem.dat: the whole file in one buffer, and the scrambled text in
// it. GetMember reads the file this way; so does anything that checks what
// the host wrote.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/platform.h"

namespace qk {

// A failure of the file service while reading, with the system's text.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file's bytes, read into one buffer of the file's size and never
// cleared first: only the bytes read are looked at.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;  // bytes read
};

// The whole file; a short file ends where the reading stopped. Throws
// FileError (or std::bad_alloc).
FileBytes ReadWholeFile(platform::Handle file);

// The scrambled text: up to the first NUL, without the bytes of value 32 or
// less at either end.
std::string_view TrimmedMemberText(const FileBytes& bytes);

}  // namespace qk
