#include "qkRN/RegText.h"

#include <vector>

namespace qk {

namespace {
bool IsText(uint32_t type) { return type == platform::kRegSz || type == platform::kRegExpandSz; }
}  // namespace

RegText ReadRegText(platform::Handle key, const char* name, std::string* text) {
  platform::Platform& p = platform::Current();
  uint32_t type = platform::kRegNone, size = 0;
  if (p.QueryValue(key, name, &type, nullptr, &size) != platform::kErrorSuccess)
    return RegText::Missing;
  if (size == 0) {
    text->clear();
    return RegText::Ok;
  }
  if (!IsText(type)) return RegText::NotText;
  std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
  uint32_t got = size;
  if (p.QueryValue(key, name, &type, data.data(), &got) != platform::kErrorSuccess)
    return RegText::Failed;
  if (!IsText(type)) return RegText::NotText;
  if (got > size) got = size;
  std::string_view value(data.data(), got);
  value = value.substr(0, value.find('\0'));
  text->assign(value.data(), value.size());
  return RegText::Ok;
}

}  // namespace qk
