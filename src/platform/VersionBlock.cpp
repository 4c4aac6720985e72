#include "platform/VersionBlock.h"

#include <cstring>

namespace qk::platform {

namespace {

// VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO"
// in UTF-16 with its NUL, padding to a 32-bit boundary, then the value:
// VS_FIXEDFILEINFO, 13 DWORDs, the signature first and the file version
// words third and fourth.
constexpr size_t kKeyOffset = 6;
constexpr char kKey[] = "VS_VERSION_INFO";
constexpr size_t kKeyBytes = sizeof kKey * 2;  // with the NUL
constexpr size_t kValueOffset = (kKeyOffset + kKeyBytes + 3) & ~size_t{3};
constexpr size_t kFixedInfoSize = 13 * 4;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

uint16_t Word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Dword(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool FixedFileVersion(const void* block, size_t size, uint32_t* versionMs, uint32_t* versionLs) {
  if (block == nullptr || size < kValueOffset + kFixedInfoSize) return false;
  const auto* b = static_cast<const unsigned char*>(block);
  const size_t length = Word(b);
  if (length < kValueOffset + kFixedInfoSize || length > size) return false;
  if (Word(b + 2) < kFixedInfoSize) return false;
  for (size_t i = 0; i < sizeof kKey; ++i) {
    if (Word(b + kKeyOffset + 2 * i) != static_cast<unsigned char>(kKey[i])) return false;
  }
  const unsigned char* fixed = b + kValueOffset;
  if (Dword(fixed) != kFixedInfoSignature) return false;
  *versionMs = Dword(fixed + 8);
  *versionLs = Dword(fixed + 12);
  return true;
}

}  // namespace qk::platform
