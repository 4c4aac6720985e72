// The host's side of the three queries with replies: before answering
// 2545 (GetActivation), 2549 (qkhcbGetSomeStr) or 2551 (GetDATAttr), the
// host finds the caller's reply token in the record (a NUL-terminated text at
// offset 31, 512 or 0), and leaves the Base64 text of its reply as a REG_SZ
// value named prefix + token under HKLM Software\Brivane\qkrnEx (creating
// the key). The library reads the value and deletes it.
//
// The answer word: for 2549 and 2551 the reply's length in bytes, for 2545
// a configured word; or a configured word for any code, or a length that
// does not match (length + 1); and the host can leave no reply at all.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HelperHost.h"

namespace qkhost {

constexpr uint32_t kCodeActivation = 2545;
constexpr uint32_t kCodeSomeStr = 2549;
constexpr uint32_t kCodeDatAttr = 2551;

enum class ReplyAnswer {
  Natural,   // 2549, 2551: the reply's byte length; 2545: `word`
  Word,      // `word`, whatever the reply
  Mismatch,  // the reply's byte length + 1
};

struct ReplyOptions {
  // The reply text as the caller is to get it (GBK bytes; may hold NULs).
  std::string text;
  // When set, the reply for one token (to give each caller its own).
  std::function<std::string(const std::string& token)> textFor;
  ReplyAnswer answer = ReplyAnswer::Natural;
  uint32_t word = 0;
  bool write = true;  // false: leave no reply value
  // Host faults, for the host check to find:
  // break the Base64 text with CR LF after every wrapAt characters (0: one line);
  size_t wrapAt = 0;
  // write the reply value this many ms after answering, not before (0: before).
  uint32_t lateMs = 0;
};

// "GetActInfo", "GetSomeStrRst", "GetDATAttrRst"; null for other codes.
const char* ReplyPrefix(uint32_t code);
// Where the token lies in the record: 31, 512, 0.
size_t ReplyTokenOffset(uint32_t code);
// The NUL-terminated token at the code's offset, never read past the data.
std::string TokenIn(uint32_t code, const uint8_t* data, size_t size);
// Writes `base64` as REG_SZ value `name` under HKLM Software\Brivane\qkrnEx,
// creating the key. False when the registry refuses.
bool WriteReplyValue(const std::string& name, const std::string& base64);

// The state behind the installed handlers; shared with them, so it lives as
// long as either.
class ReplyDesk {
 public:
  ReplyDesk() = default;
  ~ReplyDesk();  // waits for replies still to be written late
  ReplyDesk(const ReplyDesk&) = delete;
  ReplyDesk& operator=(const ReplyDesk&) = delete;
  void Set(uint32_t code, ReplyOptions options);
  ReplyOptions Options(uint32_t code) const;
  // Times a code was answered, and the token it saw last.
  int Served(uint32_t code) const;
  std::string LastToken(uint32_t code) const;

  // What the handler does with one message; returns the answer word.
  uint32_t Answer(const Received& r);

 private:
  mutable std::mutex lock_;
  std::map<uint32_t, ReplyOptions> options_;
  std::map<uint32_t, int> served_;
  std::map<uint32_t, std::string> lastToken_;
  std::vector<std::thread> late_;
};

// Base64 text with CR LF after every `width` characters (0: unchanged).
std::string WrapLines(const std::string& text, size_t width);

// Installs the handlers of 2545, 2549 and 2551 on host, with the given
// replies (codes absent: an empty reply, answered naturally).
std::shared_ptr<ReplyDesk> InstallReplies(HelperHost& host,
                                          std::map<uint32_t, ReplyOptions> replies = {});

}  // namespace qkhost
