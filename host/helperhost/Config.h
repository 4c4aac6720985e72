// The stand-in host's configuration file: one "key = value" a line, blank
// lines and lines starting with # ignored. The file is UTF-8; reply and
// member texts are turned into GBK, the host's code page.
//
//   windows = cashier server    which helper windows to open (cashier, server)
//   publish = cashier server    whose handles to publish in the registry
//                               (default: the windows opened)
//   answer = WORD               answer word for every code without its own
//   answer.CODE = WORD          answer word for one helper code (2552: GetMember)
//   delay.CODE = MS             wait before answering that code
//   reply.2545 = TEXT           reply text left for GetActivation (a comma list)
//   reply.2549 = TEXT           reply text for qkhcbGetSomeStr
//   reply.2551 = TEXT           reply text for GetDATAttr (a comma list)
//   member = TEXT               member text written to mem.dat for GetMember
//   member.dir = DIR            where mem.dat goes (default: beside the host)
//
// Host faults, to check `qkCaller check-host` against (each is what a host
// must not do):
//   publish-as = decimal|hex    the handles' text (hex: bare digits, "1003A")
//   reply-wrap = N              break the replies' Base64 with CR LF every N characters
//   reply-late = MS             write each reply MS after answering, not before
//   reply-length = right|wrong  2549 and 2551 answer the reply's length, or one more
//   member.hold = yes|no        keep mem.dat open after answering 0
//   member.key = TEXT           scramble mem.dat with another key than the default
//   record = FILE               append one line per message received to FILE
//   print = yes|no              one line per message on standard output
//   seconds = N                 stop after N seconds (0: run until stopped)
//   stop-file = FILE            stop as soon as FILE exists (it is deleted)
//
// Numbers are decimal or 0x hexadecimal. Values are taken as written after
// the "=" with the spaces around them removed; nothing else is unquoted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "HelperHost.h"
#include "MemberFile.h"
#include "Replies.h"

namespace qkhost {

struct HostConfig {
  HostOptions options;  // which windows to open and publish
  uint32_t defaultAnswer = 0;
  uint32_t defaultDelayMs = 0;
  std::map<uint32_t, uint32_t> answers;   // by helper code
  std::map<uint32_t, uint32_t> delaysMs;  // by helper code
  std::map<uint32_t, std::string> replies;  // GBK text by helper code
  bool haveMember = false;
  std::string member;     // GBK text
  std::string memberDir;  // empty: the host's own folder
  bool memberHold = false;
  std::string memberKey;  // empty: the default key
  size_t replyWrap = 0;
  uint32_t replyLateMs = 0;
  bool replyLengthWrong = false;
  std::string recordFile;
  bool print = true;
  unsigned seconds = 0;
  std::string stopFile;

  Rule DefaultRule() const { return Rule{defaultAnswer, defaultDelayMs}; }
  // The rule of every code that has an answer or a delay of its own.
  std::map<uint32_t, Rule> Rules() const;
};

// The private message of GetMember.
constexpr uint32_t kMemberMessage = 2552;

// Codes whose replies the host can leave in the reply mailbox.
bool IsReplyCode(uint32_t code);

// Parses configuration text into `out` (which keeps its values for keys
// that are absent). False with a message naming the line on error.
bool ParseConfig(const std::string& text, HostConfig* out, std::string* error);
bool LoadConfig(const std::string& path, HostConfig* out, std::string* error);

// What a configuration puts on a host before it starts: the answer rules,
// the replies of the three queries (a code without a reply text leaves
// nothing and answers by its rule) and the member file.
struct Installed {
  std::shared_ptr<ReplyDesk> replies;     // null: no reply texts configured
  std::shared_ptr<MemberFile> memberFile;  // null: no member text configured
};
Installed InstallConfig(HelperHost& host, const HostConfig& config);

}  // namespace qkhost
