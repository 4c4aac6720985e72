#include "qkRN/Reply.h"

#include <vector>

#include "Base64/Base64.h"
#include "platform/handles.h"
#include "uGlobal/uGlobal.h"

namespace qk {

std::string ReplyToken() {
  platform::Platform& p = platform::Current();
  uint32_t thread = p.ThreadId();
  uint32_t process = p.ProcessId();
  return std::to_string(thread) + std::to_string(process);
}

namespace {
bool IsText(uint32_t type) { return type == platform::kRegSz || type == platform::kRegExpandSz; }
}  // namespace

bool ReadReply(const std::string& name, std::string& reply) noexcept {
  bool result = false;
  try {
    platform::Platform& p = platform::Current();
    platform::UniqueRegKey key;
    if (p.OpenKey(platform::RegRoot::LocalMachine, kReplyKey, platform::kKeyAllAccess,
                  key.put()) != platform::kErrorSuccess)
      return false;
    // Is it there? Type and size only.
    uint32_t type = platform::kRegNone, size = 0;
    if (p.QueryValue(key.get(), name.c_str(), &type, nullptr, &size) != platform::kErrorSuccess)
      return false;
    std::string text;
    if (size > 0) {
      std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
      uint32_t got = size;
      if (p.QueryValue(key.get(), name.c_str(), &type, data.data(), &got) !=
          platform::kErrorSuccess)
        return false;  // a failed read, or the value grew under us
      if (!IsText(type)) return false;  // a number or binary value stays where it is
      if (got > size) got = size;
      text.assign(data.data(), got);
      size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);  // the text up to its first NUL
    }
    std::string decoded = Base64Decode(text);
    reply.swap(decoded);
    result = true;
    // Each reply is taken once. A failed delete leaves the value, not the
    // answer, behind.
    p.DeleteValue(key.get(), name.c_str());
  } catch (...) {
    // Out of memory or a failing platform: the result as it stood.
  }
  return result;
}

}  // namespace qk
