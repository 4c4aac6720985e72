/*
 * Queries a registry value into a stack buffer and turns to the heap only when the system reports
 * more data. Both reads end in TextOf, which checks the type and cuts at the first zero. The
 * caller's string is written there alone, so other results leave it untouched.
 */
#include "qkRN/RegText.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qk {

namespace {
bool IsText(uint32_t type) { return type == platform::kRegSz || type == platform::kRegExpandSz; }

// A value that grows between the queries gets this many sized reads.
constexpr int kSizedReads = 4;

RegText TextOf(uint32_t type, const char* data, uint32_t size, std::string* text) {
  // Tested before the type, so a value without data gives Ok and empty text whatever its type.
  if (size == 0) {
    text->clear();
    return RegText::Ok;
  }
  if (!IsText(type)) return RegText::NotText;
  std::string_view value(data, size);
  // Stored strings may lack a terminator: find then gives npos and substr keeps all size bytes.
  value = value.substr(0, value.find('\0'));
  text->assign(value.data(), value.size());
  return RegText::Ok;
}
}  // namespace

RegText ReadRegText(platform::Handle key, const char* name, std::string* text, size_t firstRead,
                    long* error) {
  platform::Platform& p = platform::Current();
  long unused = 0;
  long& failed = error != nullptr ? *error : unused;
  failed = platform::kErrorSuccess;
  char first[kReplyFirstRead];
  uint32_t type = platform::kRegNone;
  uint32_t size = static_cast<uint32_t>(std::min(firstRead, sizeof first));
  long rc = p.QueryValue(key, name, &type, first, &size);
  if (rc == platform::kErrorSuccess) return TextOf(type, first, size, text);
  if (rc != platform::kErrorMoreData) {
    failed = rc;
    return RegText::Missing;
  }
  // Too large for the first buffer: size is what the system needs now.
  std::vector<char> data;
  for (int i = 0; i < kSizedReads; ++i) {
    data.resize(size);
    uint32_t got = size;
    rc = p.QueryValue(key, name, &type, data.data(), &got);
    if (rc == platform::kErrorSuccess) return TextOf(type, data.data(), std::min(got, size), text);
    // Without a larger size, another round would repeat the same read.
    if (rc != platform::kErrorMoreData || got <= size) {
      failed = rc;
      return RegText::Failed;
    }
    // If 5000 bytes were offered and 6000 are needed, the next round resizes to 6000.
    size = got;  // it grew meanwhile
  }
  return RegText::Failed;
}

}  // namespace qk
