// Base64Decode and its worker on any text: the worker writes no more than
// (n / 4) * 3 bytes into an exactly sized block and agrees with the whole
// decode; any bytes survive an encode and decode.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Base64/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string decoded = qk::Base64Decode(std::string_view(text, size));
  const size_t room = (size / 4) * 3;
  if (decoded.size() > room) __builtin_trap();

  std::unique_ptr<uint8_t[]> exact(new uint8_t[room == 0 ? 1 : room]);
  size_t n = qk::Base64DecodeBuffer(text, exact.get(), size);
  if (n != decoded.size() || (n != 0 && std::memcmp(exact.get(), decoded.data(), n) != 0))
    __builtin_trap();

  const std::string bytes(text, size);
  if (qk::Base64Decode(qk::Base64Encode(bytes)) != bytes) __builtin_trap();
  return 0;
}
