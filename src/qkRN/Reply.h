// The reply mailbox: answers too large for the answer word are left by the
// helper window as Base64 text in HKLM Software\Brivane\qkrnEx, in a value
// named by a per-query prefix and the calling thread's token.
#pragma once

#include <string>

#include "platform/handles.h"

namespace qk {

// The calling thread's id and then the process's id, both unsigned decimal,
// with nothing between: thread 8 in process 36 gives "836".
std::string ReplyToken();

// The mailbox as one query call uses it: one key handle, opened with full
// access at its first use and kept across the send, serves the removal of an
// earlier value, the read and the delete; it closes when the object goes. A
// key that cannot be opened (not made yet: the host makes it when it first
// writes) is tried again at the next use. When the host deletes the key
// while we hold it, the handle is closed and the key opened once more.
class Mailbox {
 public:
  // As RemoveReply, through the call's handle.
  void Remove(const std::string& name) noexcept;
  // As ReadReply, through the call's handle.
  bool Take(const std::string& name, std::string& reply) noexcept;

 private:
  bool Open();
  bool Reopen();
  platform::UniqueRegKey key_;
};

// Reads the value `name` (prefix and token) from the mailbox, decodes it and
// deletes it, all through one key handle opened with full access. True when
// the value was read: `reply` then holds the decoded bytes, and deletion has
// been attempted (a failed delete does not change the result). False when the
// key or value is missing, access is refused, the value is not text or the
// read fails: `reply` is left as it was and the value stays. Never throws;
// the key is closed on every path.
bool ReadReply(const std::string& name, std::string& reply) noexcept;

// Removes the value `name` from the mailbox unread, whatever its type, if it
// is there: a reply of an earlier call of this thread (one the host wrote
// after that call stopped waiting, or one that call never read) must not be
// taken for the answer to a new request. Never throws; the key is closed on
// every path.
void RemoveReply(const std::string& name) noexcept;

}  // namespace qk
