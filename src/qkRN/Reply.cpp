#include "qkRN/Reply.h"

#include "Base64/Base64.h"
#include "platform/handles.h"
#include "qkRN/RegText.h"
#include "uGlobal/uGlobal.h"

namespace qk {

std::string ReplyToken() {
  platform::Platform& p = platform::Current();
  uint32_t thread = p.ThreadId();
  uint32_t process = p.ProcessId();
  return std::to_string(thread) + std::to_string(process);
}

bool ReadReply(const std::string& name, std::string& reply) noexcept {
  bool result = false;
  try {
    platform::Platform& p = platform::Current();
    platform::UniqueRegKey key;
    if (p.OpenKey(platform::RegRoot::LocalMachine, kReplyKey, platform::kKeyAllAccess,
                  key.put()) != platform::kErrorSuccess)
      return false;
    // One handle for the test, the read and the delete. A value of another
    // type is not ours to take: it stays where it is.
    std::string text;
    if (ReadRegText(key.get(), name.c_str(), &text) != RegText::Ok) return false;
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

void RemoveReply(const std::string& name) noexcept {
  try {
    platform::Platform& p = platform::Current();
    platform::UniqueRegKey key;
    if (p.OpenKey(platform::RegRoot::LocalMachine, kReplyKey, platform::kKeyAllAccess,
                  key.put()) != platform::kErrorSuccess)
      return;
    p.DeleteValue(key.get(), name.c_str());  // a missing value is the usual case
  } catch (...) {
  }
}

}  // namespace qk
