// The version resource of a module as it lies in the image (a VS_VERSIONINFO
// block): the fixed file information at its start, read without the
// system's version library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk::platform {

// The file version words (most and least significant 32 bits) of the fixed
// file information at the start of a version block of `size` bytes. False
// when the block is cut short, names another key, holds no fixed file
// information or a wrong signature; nothing is read past `size`.
bool FixedFileVersion(const void* block, size_t size, uint32_t* versionMs, uint32_t* versionLs);

}  // namespace qk::platform
