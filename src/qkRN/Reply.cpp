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

bool Mailbox::Open() {
  if (key_) return true;
  // A failed open leaves the handle as it was: none.
  return platform::Current().OpenKey(platform::RegRoot::LocalMachine, kReplyKey,
                                     platform::kKeyAllAccess, key_.put()) == platform::kErrorSuccess;
}

bool Mailbox::Reopen() {
  key_.reset();
  return Open();
}

bool Mailbox::Take(const std::string& name, std::string& reply) noexcept {
  try {
    if (!Open()) return false;
    platform::Platform& p = platform::Current();
    // One handle for the test, the read and the delete. A value of another
    // type is not ours to take: it stays where it is.
    std::string text;
    long error = 0;
    RegText got = ReadRegText(key_.get(), name.c_str(), &text, kReplyFirstRead, &error);
    if (got != RegText::Ok && error == platform::kErrorKeyDeleted && Reopen())
      got = ReadRegText(key_.get(), name.c_str(), &text, kReplyFirstRead);
    if (got != RegText::Ok) return false;
    std::string decoded = Base64Decode(text);
    reply.swap(decoded);
    // Each reply is taken once. A failed delete leaves the value, not the
    // answer, behind.
    p.DeleteValue(key_.get(), name.c_str());
    return true;
  } catch (...) {
    // Out of memory or a failing platform: nothing taken.
    return false;
  }
}

void Mailbox::Remove(const std::string& name) noexcept {
  try {
    if (!Open()) return;
    platform::Platform& p = platform::Current();
    // A missing value is the usual case.
    if (p.DeleteValue(key_.get(), name.c_str()) == platform::kErrorKeyDeleted && Reopen())
      p.DeleteValue(key_.get(), name.c_str());
  } catch (...) {
  }
}

bool ReadReply(const std::string& name, std::string& reply) noexcept {
  Mailbox box;
  return box.Take(name, reply);
}

void RemoveReply(const std::string& name) noexcept {
  Mailbox box;
  box.Remove(name);
}

}  // namespace qk
