#include "qkRN/MemberRead.h"

#include <cstring>
#include <limits>
#include <new>

namespace qk {

FileBytes ReadWholeFile(platform::Handle file) {
  platform::Platform& p = platform::Current();
  uint64_t size = 0;
  long rc = p.FileSize(file, &size);
  if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
  if (size >= std::numeric_limits<size_t>::max()) throw std::bad_alloc();
  FileBytes bytes;
  bytes.data.reset(new char[static_cast<size_t>(size) + (size == 0 ? 1 : 0)]);
  size_t got = 0;
  while (got < size) {
    uint64_t left = size - got;
    uint32_t want = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    uint32_t n = 0;
    rc = p.ReadFile(file, bytes.data.get() + got, want, &n);
    if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
    if (n == 0 || n > want) break;  // a short file ends where the reading stopped
    got += n;
  }
  bytes.size = got;
  return bytes;
}

std::string_view TrimmedMemberText(const FileBytes& bytes) {
  std::string_view v(bytes.data.get(), bytes.size);
  if (const void* nul = std::memchr(v.data(), 0, v.size()))
    v = v.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - v.data()));
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
  return v.substr(b, e - b);
}

}  // namespace qk
