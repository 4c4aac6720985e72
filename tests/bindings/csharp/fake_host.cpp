// The library built for Linux as a shared object on the native tier's fake
// platform, with a scripted host, for the C# layer's calls under Mono: the
// exports come from the library's own sources under their own names, and
// this small C API arranges each case (the helper windows, their answers,
// the replies they leave, the member list) and shows what reached the host.
// Call qkfake_reset first: until then no platform is installed.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base64/Base64.h"
#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/Scramble.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace {

using qk::fake::FakePlatform;
using qk::fake::Reply;
using qk::fake::SentMessage;
using qk::platform::RegRoot;

constexpr const char* kExePath = "C:\\RealName\\caller.exe";
constexpr const char* kMemberPath = "C:\\RealName\\mem.dat";
constexpr uint32_t kMemberMessage = qk::kMsgGetMember;
constexpr uint32_t kErrorTimeout = 1460;

enum WindowState : int32_t { kNoWindow = 0, kAnswering = 1, kTimingOut = 2 };

struct Host {
  std::unique_ptr<FakePlatform> fake;
  int32_t state = kNoWindow;
  uint32_t cashier = 0, server = 0;
  std::map<uint32_t, uint32_t> answers;     // by helper code (2552 for GetMember)
  std::map<uint32_t, std::string> replies;  // by query code
  bool haveMembers = false;
  std::string members;
  std::map<uint32_t, std::string> sent;     // the last record of each code
  int32_t sentCount = 0;
};

std::mutex g_lock;
Host g_host;

const char* ReplyPrefix(uint32_t code) {
  switch (code) {
    case qk::kCodeGetActivation: return qk::kReplyPrefixActivation;
    case qk::kCodeGetSomeStr: return qk::kReplyPrefixSomeStr;
    case qk::kCodeGetDATAttr: return qk::kReplyPrefixDatAttr;
    default: return nullptr;
  }
}

// One message to a helper window, as the host answers it.
Reply OnMessage(const SentMessage& m) {
  std::lock_guard<std::mutex> g(g_lock);
  Host& h = g_host;
  uint32_t code = m.message == kMemberMessage ? kMemberMessage : m.code;
  ++h.sentCount;
  if (m.message != kMemberMessage && !m.bytes.empty())
    h.sent[code] = m.bytes.substr(0, m.bytes.size() - 1);  // the library's zero byte off
  if (h.state == kTimingOut) return Reply{false, 0, kErrorTimeout};
  uint32_t answer = h.answers.count(code) ? h.answers[code] : 0;
  if (const char* prefix = ReplyPrefix(code); prefix && h.replies.count(code)) {
    std::string token = std::to_string(h.fake->threadId) + std::to_string(h.fake->processId);
    h.fake->SetText(RegRoot::LocalMachine, qk::kReplyKey, prefix + token,
                    qk::Base64Encode(h.replies[code]));
    // The text and attribute queries answer the length of the reply they
    // left, as the host does.
    if (code != qk::kCodeGetActivation) answer = static_cast<uint32_t>(h.replies[code].size());
  }
  if (code == kMemberMessage && answer == 0 && h.haveMembers)
    h.fake->SetFile(kMemberPath, qk::ScrambleWithSeed(h.members, "", 0x5A));
  return Reply{true, answer, 0};
}

void AddWindows(Host& h) {
  if (h.cashier == 0) h.cashier = h.fake->AddWindow(qk::kCashierClass, OnMessage);
  if (h.server == 0) h.server = h.fake->AddWindow(qk::kServerClass, OnMessage);
}

void RemoveWindows(Host& h) {
  // The fake's window table has no lock of its own: taken here under
  // g_lock, while no call is running (the test calls one at a time).
  if (h.cashier != 0) h.fake->RemoveWindow(h.cashier);
  if (h.server != 0) h.fake->RemoveWindow(h.server);
  h.cashier = h.server = 0;
}

}  // namespace

extern "C" {

// A fresh host: no helper window, nothing registered, no answers, replies or
// member list, an empty mailbox.
void qkfake_reset(void) {
  std::unique_ptr<FakePlatform> old;
  {
    std::lock_guard<std::mutex> g(g_lock);
    old = std::move(g_host.fake);
  }
  // The earlier fake goes as at FreeLibrary: the log channel, the kept
  // handle key and the threads' call statuses closed and freed while it is
  // still installed.
  if (old) qk::ProcessDetach(false);
  old.reset();
  auto fake = std::make_unique<FakePlatform>();
  fake->exePath = kExePath;
  fake->CreateKey(RegRoot::LocalMachine, qk::kReplyKey);
  qk::platform::Install(fake.get());
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_host = Host{};
    g_host.fake = std::move(fake);
  }
  qk::InitLogUnit();
  qk::LibraryStart();
  qk::ClearRegistered();
}

// 0: no helper window; 1: both windows answer; 2: both windows take longer
// than the wait (the send fails with 1460). The windows stay the same
// across 1 and 2, so a registration made with 1 holds.
void qkfake_set_window(int32_t state) {
  std::lock_guard<std::mutex> g(g_lock);
  g_host.state = state;
  if (state == kNoWindow)
    RemoveWindows(g_host);
  else
    AddWindows(g_host);
}

// The answer word for a helper code (2552: GetMember's message); 0 unless set.
void qkfake_answer(int32_t code, int32_t word) {
  std::lock_guard<std::mutex> g(g_lock);
  g_host.answers[static_cast<uint32_t>(code)] = static_cast<uint32_t>(word);
}

// The reply the helper leaves for a query (2545, 2549, 2551) when it answers:
// length bytes of text (GBK); a negative length: none. For 2549 and 2551 the
// answer word is then the reply's length.
void qkfake_reply(int32_t code, const char* text, int32_t length) {
  std::lock_guard<std::mutex> g(g_lock);
  if (length < 0 || text == nullptr)
    g_host.replies.erase(static_cast<uint32_t>(code));
  else
    g_host.replies[static_cast<uint32_t>(code)] = std::string(text, static_cast<size_t>(length));
}

// The member list the host writes as mem.dat when it answers GetMember's
// message with 0; a negative length: none.
void qkfake_member(const char* text, int32_t length) {
  std::lock_guard<std::mutex> g(g_lock);
  g_host.haveMembers = length >= 0 && text != nullptr;
  g_host.members = g_host.haveMembers ? std::string(text, static_cast<size_t>(length)) : "";
}

// The last record sent with a helper code, as it arrived: its size, with up
// to capacity bytes copied; -1 when none was sent.
int32_t qkfake_sent(int32_t code, unsigned char* buffer, int32_t capacity) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_host.sent.find(static_cast<uint32_t>(code));
  if (it == g_host.sent.end()) return -1;
  size_t n = it->second.size();
  if (buffer != nullptr && capacity > 0)
    std::memcpy(buffer, it->second.data(), n < static_cast<size_t>(capacity) ? n : capacity);
  return static_cast<int32_t>(n);
}

// Messages that reached a window since the reset.
int32_t qkfake_sent_count(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_host.sentCount;
}

// Values in the reply mailbox: 0 once every reply was taken.
int32_t qkfake_mailbox_count(void) {
  std::lock_guard<std::mutex> g(g_lock);
  // The fake has no listing; the three names of this process's thread.
  int32_t n = 0;
  std::string token = std::to_string(g_host.fake->threadId) + std::to_string(g_host.fake->processId);
  for (const char* prefix :
       {qk::kReplyPrefixActivation, qk::kReplyPrefixSomeStr, qk::kReplyPrefixDatAttr})
    if (g_host.fake->GetValue(RegRoot::LocalMachine, qk::kReplyKey, prefix + token)) ++n;
  return n;
}

}  // extern "C"
