/*
 * Reads the host's settings from text and puts them on a HelperHost. LoadConfig reads the whole
 * file and hands it to ParseConfig, which takes it line by line and writes each setting straight
 * into the caller's HostConfig, so defaults stand for absent keys and a later line overrides an
 * earlier one for the same key. InstallConfig then turns the filled HostConfig into answer rules,
 * reply handling and the member file; it neither opens windows nor starts the host.
 */
#include "Config.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qkhost {

namespace {

// The carriage return counts as a blank because files are read in binary, so a CR LF line still
// carries its CR here. Text of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Takes the whole string or nothing, and leaves *v alone on failure. Base 0 lets strtoull read the
// 0x prefix: "0x9f1" gives 2545.
bool Number(const std::string& s, uint32_t* v) {
  // strtoull accepts a sign itself and negates in unsigned arithmetic, so a large enough negative
  // text could come out as a small valid number.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  unsigned long long n = std::strtoull(s.c_str(), &end, 0);
  // Leftover characters such as the "ms" of "50ms" are refused. A number too big for 64 bits comes
  // back as the largest value, so the range test catches it too.
  if (*end != '\0' || n > 0xffffffffull) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

// Goes through UTF-16, since Windows has no direct conversion between two code pages. Each step
// calls once for the length and once for the data: a Chinese character of three UTF-8 bytes
// becomes one wide character, then two GBK bytes. Lengths are passed explicitly, so no terminator
// is counted. If a conversion fails the result is empty.
std::string ToGbk(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
  int m = ::WideCharToMultiByte(936, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0) ::WideCharToMultiByte(936, 0, w.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// "cashier server", "cashier, server", "both", "none".
bool Sides(const std::string& v, bool* cashier, bool* server) {
  // Commas become spaces so that the stream splits on both alike. Words add up, and an empty value
  // means the same as "none". Both outputs are cleared before the words are read, so a bad word
  // leaves them changed.
  std::string words = v;
  for (char& c : words)
    if (c == ',') c = ' ';
  std::istringstream in(words);
  std::string w;
  *cashier = *server = false;
  while (in >> w) {
    if (w == "cashier") *cashier = true;
    else if (w == "server") *server = true;
    else if (w == "both") *cashier = *server = true;
    else if (w != "none") return false;
  }
  return true;
}

}  // namespace

// Merges the two maps, as a code may have only an answer or only a delay; the default fills the
// other half. With answer.2545 = 7 and delay.2545 = 500, the first loop sets {7, 0} and the second
// replaces it by {7, 500}.
std::map<uint32_t, Rule> HostConfig::Rules() const {
  std::map<uint32_t, Rule> rules;
  for (const auto& a : answers) rules[a.first] = Rule{a.second, defaultDelayMs};
  for (const auto& d : delaysMs) {
    auto it = answers.find(d.first);
    rules[d.first] = Rule{it != answers.end() ? it->second : defaultAnswer, d.second};
  }
  return rules;
}

bool IsReplyCode(uint32_t code) { return code == 2545 || code == 2549 || code == 2551; }

// Stops at the first bad line. Settings from the lines before it are already in *out then, so a
// caller that gets false should not use *out as a whole configuration.
bool ParseConfig(const std::string& text, HostConfig* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  bool publishGiven = false;
  for (int no = 1; std::getline(in, line); ++no) {
    // Some editors put a UTF-8 byte order mark first; left in place it would become part of the
    // first key.
    if (no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = line.substr(3);
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first "=" divides the line, so a value may contain more of them: "member = a=b" has
    // the value "a=b".
    size_t eq = t.find('=');
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(no) + ": " + why;
      return false;
    };
    if (eq == std::string::npos) return fail("\"key = value\" expected");
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    // Without a dot, find gives npos and the head is the whole key.
    std::string head = key.substr(0, key.find('.'));
    uint32_t code = 0, n = 0;
    bool hasCode = key.find('.') != std::string::npos;
    // The parts after "member." are words, not helper codes, and are matched by full name below.
    if (hasCode && head != "member" && !Number(key.substr(key.find('.') + 1), &code))
      return fail("\"" + key + "\": a helper code is expected after the dot");
    if (key == "windows") {
      if (!Sides(value, &out->options.cashier, &out->options.server))
        return fail("windows: cashier, server, both or none");
      // Publishing follows the opened windows until a publish line is seen. The flag makes the
      // order of the two lines irrelevant: "publish = none" still holds if "windows = both" comes
      // after it.
      if (!publishGiven) {
        out->options.publishCashier = out->options.cashier;
        out->options.publishServer = out->options.server;
      }
    } else if (key == "publish") {
      if (!Sides(value, &out->options.publishCashier, &out->options.publishServer))
        return fail("publish: cashier, server, both or none");
      publishGiven = true;
    } else if (key == "answer" || (head == "answer" && hasCode)) {
      // The conditional picks the target to assign to: the code's own entry, made if absent, or
      // the default.
      if (!Number(value, &n)) return fail("\"" + value + "\" is no 32-bit number");
      (hasCode ? out->answers[code] : out->defaultAnswer) = n;
    } else if (key == "delay" || (head == "delay" && hasCode)) {
      if (!Number(value, &n) || n > 600000) return fail("delay: milliseconds, at most 600000");
      (hasCode ? out->delaysMs[code] : out->defaultDelayMs) = n;
    } else if (head == "reply" && hasCode) {
      if (!IsReplyCode(code)) return fail("replies exist for 2545, 2549 and 2551 only");
      out->replies[code] = ToGbk(value);
    } else if (key == "member") {
      out->haveMember = true;
      out->member = ToGbk(value);
    } else if (key == "member.dir") {
      out->memberDir = value;
    } else if (key == "member.hold") {
      if (value != "yes" && value != "no") return fail("member.hold: yes or no");
      out->memberHold = value == "yes";
    } else if (key == "member.key") {
      out->memberKey = value;
    } else if (key == "publish-as") {
      if (value != "decimal" && value != "hex") return fail("publish-as: decimal or hex");
      out->options.publishHex = value == "hex";
    } else if (key == "reply-wrap") {
      if (!Number(value, &n)) return fail("reply-wrap: a number of characters");
      out->replyWrap = n;
    } else if (key == "reply-late") {
      if (!Number(value, &n) || n > 60000) return fail("reply-late: milliseconds, at most 60000");
      out->replyLateMs = n;
    } else if (key == "reply-length") {
      if (value != "right" && value != "wrong") return fail("reply-length: right or wrong");
      out->replyLengthWrong = value == "wrong";
    } else if (key == "record") {
      out->recordFile = value;
    } else if (key == "print") {
      if (value != "yes" && value != "no") return fail("print: yes or no");
      out->print = value == "yes";
    } else if (key == "seconds") {
      if (!Number(value, &n)) return fail("seconds: a number");
      out->seconds = n;
    } else if (key == "stop-file") {
      out->stopFile = value;
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  return true;
}

bool LoadConfig(const std::string& path, HostConfig* out, std::string* error) {
  // Binary mode keeps the bytes as they are; Trim deals with the line ends.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  if (!ParseConfig(s.str(), out, error)) {
    *error = path + ", " + *error;
    return false;
  }
  return true;
}

// Sets the plain rules first; the handlers installed after them replace only a rule's answer, so
// configured delays still hold for those codes.
Installed InstallConfig(HelperHost& host, const HostConfig& config) {
  Installed out;
  host.SetDefaultRule(config.DefaultRule());
  for (const auto& kv : config.Rules()) host.SetRule(kv.first, kv.second);
  // One reply text is enough to bring all three codes under the desk. Those without a text are set
  // to write nothing and to answer the same word their rule would give.
  if (!config.replies.empty()) {
    std::map<uint32_t, ReplyOptions> desk;
    for (uint32_t code : {kCodeActivation, kCodeSomeStr, kCodeDatAttr}) {
      ReplyOptions o;
      auto text = config.replies.find(code);
      auto own = config.answers.find(code);
      o.word = own != config.answers.end() ? own->second : config.defaultAnswer;
      if (text == config.replies.end()) {
        o.write = false;
        o.answer = ReplyAnswer::Word;
      } else {
        o.text = text->second;
        // 2549 and 2551 answer the reply's length unless told a word.
        o.answer = own != config.answers.end() ? ReplyAnswer::Word
                   : config.replyLengthWrong && code != kCodeActivation ? ReplyAnswer::Mismatch
                                                                         : ReplyAnswer::Natural;
        o.wrapAt = config.replyWrap;
        o.lateMs = config.replyLateMs;
      }
      desk[code] = o;
    }
    out.replies = InstallReplies(host, desk);
  }
  // Tests the flag and not the text, so an empty "member =" line still installs a member file.
  if (config.haveMember) {
    MemberFileOptions m;
    m.text = config.member;
    m.directory = config.memberDir;
    m.holdOpen = config.memberHold;
    m.key = config.memberKey;
    auto own = config.answers.find(kMemberMessage);
    // The default answer is deliberately not used here: a nonzero word makes MemberFile::Answer
    // return before it writes the file, so only an answer given for this code may do that.
    m.answer = own != config.answers.end() ? own->second : 0;
    out.memberFile = InstallMemberFile(host, m);
  }
  return out;
}

}  // namespace qkhost
