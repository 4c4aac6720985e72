/*
 * Turns a received query into a registry reply and an answer word. InstallReplies fills one shared
 * desk and routes three message codes to Answer, which cuts the token out of the record, builds
 * the Base64 text, writes it at once or leaves that to a thread, and then works out the word to
 * return. Handlers and callers share the desk's maps under one mutex, which is not held during
 * textFor or a registry write.
 */
#include "Replies.h"

#include <cstring>

#include "Base64/Base64.h"

namespace qkhost {

namespace {
constexpr const char* kMailboxKey = "Software\\Brivane\\qkrnEx";
}  // namespace

const char* ReplyPrefix(uint32_t code) {
  switch (code) {
    case kCodeActivation: return "GetActInfo";
    case kCodeSomeStr: return "GetSomeStrRst";
    case kCodeDatAttr: return "GetDATAttrRst";
    default: return nullptr;
  }
}

size_t ReplyTokenOffset(uint32_t code) {
  switch (code) {
    case kCodeActivation: return 31;
    case kCodeSomeStr: return 512;
    default: return 0;
  }
}

std::string TokenIn(uint32_t code, const uint8_t* data, size_t size) {
  size_t at = ReplyTokenOffset(code);
  if (data == nullptr || at >= size) return std::string();
  const void* nul = std::memchr(data + at, 0, size - at);
  // An index from the start of data, not from the token. A 515-byte record of code 2549 with no
  // NUL from 512 on gives end 515 and a 3-byte token.
  size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  return std::string(reinterpret_cast<const char*>(data) + at, end - at);
}

bool WriteReplyValue(const std::string& name, const std::string& base64) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMailboxKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size counts the closing NUL, as REG_SZ data should.
  LONG rc = ::RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(base64.c_str()),
                             static_cast<DWORD>(base64.size() + 1));
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

std::string WrapLines(const std::string& text, size_t width) {
  // A width of 0 would keep the loop below from advancing.
  if (width == 0) return text;
  std::string out;
  for (size_t at = 0; at < text.size(); at += width) {
    if (at > 0) out += "\r\n";
    // substr shortens the last piece: 10 characters at width 4 give 4, 4 and 2, with no break at
    // the end.
    out += text.substr(at, width);
  }
  return out;
}

ReplyDesk::~ReplyDesk() {
  // Destroying a thread that is still joinable would end the process.
  for (std::thread& t : late_)
    if (t.joinable()) t.join();
}

void ReplyDesk::Set(uint32_t code, ReplyOptions options) {
  std::lock_guard<std::mutex> g(lock_);
  options_[code] = std::move(options);
}

ReplyOptions ReplyDesk::Options(uint32_t code) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = options_.find(code);
  return it != options_.end() ? it->second : ReplyOptions{};
}

int ReplyDesk::Served(uint32_t code) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = served_.find(code);
  return it != served_.end() ? it->second : 0;
}

std::string ReplyDesk::LastToken(uint32_t code) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = lastToken_.find(code);
  return it != lastToken_.end() ? it->second : std::string();
}

uint32_t ReplyDesk::Answer(const Received& r) {
  // Works on a copy, so a Set during this call affects later messages only.
  ReplyOptions o = Options(r.code);
  std::string token = TokenIn(r.code, r.bytes.data(), r.bytes.size());
  std::string text = o.textFor ? o.textFor(token) : o.text;
  const char* prefix = ReplyPrefix(r.code);
  std::thread late;
  if (o.write && prefix != nullptr) {
    std::string name = prefix + token;
    std::string base64 = WrapLines(qk::Base64Encode(text), o.wrapAt);
    if (o.lateMs == 0) {
      WriteReplyValue(name, base64);
    } else {
      const uint32_t ms = o.lateMs;
      // Captures copies, because Answer returns before the thread writes.
      late = std::thread([name, base64, ms] {
        ::Sleep(ms);
        WriteReplyValue(name, base64);
      });
    }
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    ++served_[r.code];
    lastToken_[r.code] = token;
    if (late.joinable()) late_.push_back(std::move(late));
  }
  // Counts the plain text, not its Base64 form: "abc" gives 3, or 4 for Mismatch.
  uint32_t length = static_cast<uint32_t>(text.size());
  switch (o.answer) {
    case ReplyAnswer::Word: return o.word;
    case ReplyAnswer::Mismatch: return length + 1;
    case ReplyAnswer::Natural: break;
  }
  return r.code == kCodeActivation ? o.word : length;
}

std::shared_ptr<ReplyDesk> InstallReplies(HelperHost& host,
                                          std::map<uint32_t, ReplyOptions> replies) {
  auto desk = std::make_shared<ReplyDesk>();
  // Filled before any handler is set, so the first message already finds its options.
  for (auto& kv : replies) desk->Set(kv.first, std::move(kv.second));
  for (uint32_t code : {kCodeActivation, kCodeSomeStr, kCodeDatAttr})
    host.SetHandler(code, [desk](const Received& r) { return desk->Answer(r); });
  return desk;
}

}  // namespace qkhost
