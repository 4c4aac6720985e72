// qkCaller check-host: asks the host's helper windows what qkRN.dll asks
// them, with records whose token this process chooses, and checks each
// promise of the host's side: the published handles, the answers, the reply
// values and their Base64, the member file. It sends only the queries 2545,
// 2549, 2551 and the message 2552 (never a one-way request), takes every
// reply it asked for out of the mailbox and consumes mem.dat as the library
// does. Every rule comes from the library's own code: the token, the send,
// the registry text read, the text-to-handle and text-to-number rules, the
// Base64 decoder, the comma list, the record layouts and the scrambler.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base64/Base64.h"
#include "Catalogue.h"
#include "Commands.h"
#include "HostRules.h"
#include "HostState.h"
#include "Messages.h"
#include "Output.h"
#include "Usage.h"
#include "Report.h"
#include "platform/handles.h"
#include "platform/win32_platform.h"
#include "qkRN/ActivationLayout.h"
#include "qkRN/CommaList.h"
#include "qkRN/Frame.h"
#include "qkRN/MemberPaths.h"
#include "qkRN/MemberRead.h"
#include "qkRN/RegText.h"
#include "qkRN/Reply.h"
#include "qkRN/Scramble.h"
#include "qkRN/TextToInt.h"
#include "qkrn.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qkcall {

namespace {

namespace pf = qk::platform;
using qkmsg::Format;
using qkmsg::Id;

// How long after an answer a late reply value is looked for.
constexpr uint32_t kLatePauseMs = 300;
// These two names, spelled with their hive, serve the printed lines only; the registry reads go
// through qktools and qk functions that take no path from here.
const std::string kMailboxName = std::string("HKLM\\") + qk::kReplyKey;
const std::string kHandleKeyName = std::string("HKCU\\") + qk::kHandleKey;
// What the check's records carry besides the token, so that a host's own
// log shows where they came from.
constexpr const char* kCheckText = "qkCaller check-host";

using SideInfo = qktools::HelperSide;

// Both sides are checked unless --only picks one. A non-empty error means that no window may be
// asked.
struct Options {
  bool cashier = true;
  bool server = true;
  uint32_t timeoutMs = 0;  // 0: the library's own waits
  bool help = false;
  std::string error;
};

// Reads the words left to right and stops at the first bad one, so the error names that word. A
// help word before it still counts, since RunCheckHost looks at help first. A repeated option
// replaces the earlier one: "--only cashier --only server" checks the server side alone.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelpWord(a)) {
      o.help = true;
    } else if (a == "--only") {
      // The comma operator sets the error and then yields o, so one statement both records the
      // message and returns.
      if (i + 1 >= args.size()) return o.error = Format(Id::kArgOnly, {""}), o;
      const std::string& side = args[++i];
      if (side != "cashier" && side != "server")
        return o.error = Format(Id::kArgOnly, {qkout::FromAnsi(side)}), o;
      // Both flags are set from the one word, which turns the other side off.
      o.cashier = side == "cashier";
      o.server = side == "server";
    } else if (a == "--timeout") {
      uint32_t ms = 0;
      // The order of the tests matters: the digits and the length are checked before std::stoul,
      // which throws on text it cannot convert, and six characters keep the number below a
      // million. 600000 is taken, 600001 and 0 are refused, and so is 0000500 for its seven
      // characters.
      if (i + 1 >= args.size() || !IsDecimalText(args[i + 1]) || args[i + 1].size() > 6 ||
          (ms = static_cast<uint32_t>(std::stoul(args[i + 1]))) == 0 || ms > 600000)
        return o.error = Format(Id::kArgTimeout), o;
      ++i;
      o.timeoutMs = ms;
    } else {
      return o.error = Format(Id::kArgUnknown, {qkout::FromAnsi(a)}), o;
    }
  }
  return o;
}

std::string U(uint64_t v) { return std::to_string(v); }
// Text from the registry, the files and the command line is ANSI and has to pass through FromAnsi
// before it joins a message.
std::string Quoted(const std::string& ansi) { return "\"" + qkout::FromAnsi(ansi) + "\""; }

// Window handles carry 32 significant bits even in a 64-bit process; the step through uintptr_t
// widens the number to pointer size before the cast.
HWND AsWindow(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

// Joins the cut items with "; ". An item 2 of 30 bytes with room for 20 reads "item 2 has 30
// bytes, its field holds 20" when room is "field". An empty list gives empty text, by which the
// callers decide whether a separator is needed before their own addition.
std::string CutList(const std::vector<CutItem>& cut, const char* room) {
  std::string s;
  for (const CutItem& c : cut) {
    if (!s.empty()) s += "; ";
    s += "item " + U(c.item) + " has " + U(c.length) + " bytes, its " + room + " holds " +
         U(c.room);
  }
  return s;
}

// Runs the whole check for one token. Each step writes its verdicts to rep_ and returns little
// else, so a failed step does not end the run; it only keeps back the steps that need its result.
class Checker {
 public:
  explicit Checker(const Options& o) : opt_(o), token_(qk::ReplyToken()) {}

  // Takes each wanted side in turn: first its window, then the queries of kSideChecks. The exit
  // code comes from the verdicts gathered in rep_.
  int Run() {
    qkout::Print("qkCaller check-host: " + Format(Id::kCheckHostHead, {token_}) + "\n");
    for (const SideInfo& s : qktools::kHelperSides) {
      if (s.cashier ? !opt_.cashier : !opt_.server) continue;
      const uint32_t window = CheckWindow(s);
      // ResponsiveLine has already written a Skip line for this side, so its queries are left out
      // without another word.
      if (window == 0) continue;
      for (const SideCheck& c : kSideChecks)
        if (s.cashier || !c.cashierOnly) (this->*c.run)(s, window);
    }
    // Has to come after both sides: they share the token, so a value written late by either can
    // still turn up here.
    CheckMailboxClean();
    qkout::Print("\n" + Format(Id::kCheckHostCounts, {U(static_cast<uint64_t>(rep_.Passes())),
                                                      U(static_cast<uint64_t>(rep_.Failures())),
                                                      U(static_cast<uint64_t>(rep_.Warnings())),
                                                      U(static_cast<uint64_t>(rep_.Skips()))}) +
                 "\n");
    return rep_.ExitCode();
  }

 private:
  // What Ask learned from one query. answered without haveReply is possible: the answer was a
  // length of 0, or no reply could be read. Callers look into reply only when haveReply is true.
  struct Query {
    bool answered = false;
    uint32_t answer = 0;
    bool haveReply = false;
    std::string reply;  // decoded
  };

  static std::string Check(const SideInfo& s, const std::string& what) {
    return std::string(s.name) + " " + what;
  }
  // --timeout can shorten a wait but never lengthen it, or an answer too late for the library
  // would pass. With a library wait of 3000 ms, 500 gives 500, 10000 gives 3000 and 0 gives 3000.
  uint32_t Wait(uint32_t library) const {
    return opt_.timeoutMs != 0 && opt_.timeoutMs < library ? opt_.timeoutMs : library;
  }

  // The answer line of one send; false when none came.
  bool AnswerLine(const SideInfo& s, uint32_t code, uint32_t window, int32_t status,
                  uint32_t answer, uint32_t elapsedMs, uint32_t libraryWait) {
    const std::string check = Check(s, U(code) + " answer");
    const uint32_t wait = Wait(libraryWait);
    // A status of 0 means the send failed, which does not tell a timeout from a hung window, so
    // the window is asked about that separately. The text names the wait really used and, if
    // --timeout shortened it, the library's own as well.
    if (status == 0) {
      const bool hung = ::IsHungAppWindow(AsWindow(window)) != 0;
      rep_.Line(Verdict::Fail, check,
                hung ? "the window is hung: the send gave up at once"
                     : "no answer within " + U(wait) + " ms" +
                           (wait < libraryWait ? " (--timeout; the library waits " +
                                                     U(libraryWait) + " ms)"
                                               : std::string()),
                "answer " + U(code) + " within " + U(libraryWait) +
                    " ms: the library waits no longer, and gives up at once on a hung window");
      return false;
    }
    // Only the arrival of the answer is judged here. What its value means differs from query to
    // query and is left to the caller.
    rep_.Line(Verdict::Pass, check,
              "answer " + U(answer) + " in " + U(elapsedMs) + " ms (the library waits " +
                  U(libraryWait) + " ms)");
    return true;
  }

  // The window lines of one side; the window the library would send to, or
  // 0 when there is none to ask.
  uint32_t CheckWindow(const SideInfo& s) {
    // The state is read once and handed to all three lines, so they judge the same moment.
    // HandleLine comes first because ClassSearchLine needs its verdict.
    const qktools::HelperState h = qktools::ReadHelper(s);
    const bool valueGood = HandleLine(h);
    ClassSearchLine(h, valueGood);
    return ResponsiveLine(h);
  }

  // The published value; true when it names the right window.
  bool HandleLine(const qktools::HelperState& h) {
    const SideInfo& s = *h.side;
    const std::string& text = h.text;
    const uint32_t byClass = h.classSearch;
    // The library's rule: the registry's value by the text-to-handle rule.
    const uint32_t value = h.handle;
    const std::string valueName = std::string(s.value) + " " + Quoted(text);
    // Shared by all failing outcomes below; when the class search found a window, its handle is
    // added as the very number to publish.
    const std::string fix = "publish the window's handle as decimal text in " +
                            std::string(kHandleKeyName) + "\\" + s.value +
                            (byClass != 0 ? " (" + U(byClass) + ")" : std::string());
    // Only a missing value is a mere warning, because the class search can still find the window.
    // A value that is there but unusable is a failure.
    switch (h.read) {
      case qk::RegText::Missing:
        rep_.Line(Verdict::Warn, Check(s, "handle"),
                  std::string("no ") + s.value + " value under " + kHandleKeyName +
                      ": the library falls back to the class search",
                  fix);
        return false;
      case qk::RegText::NotText:
        rep_.Line(Verdict::Fail, Check(s, "handle"),
                  std::string(s.value) + " is a value of type " + U(h.type) +
                      ", not text: the library reads no handle from it",
                  fix);
        return false;
      case qk::RegText::Failed:
        rep_.Line(Verdict::Fail, Check(s, "handle"), std::string(s.value) + " could not be read",
                  fix);
        return false;
      case qk::RegText::Ok:
        break;
    }
    uint32_t hex = 0;
    // Spots a handle published in hexadecimal: the text read as hex must give the window the class
    // search found, while the library's own reading gives another number. For example "10432" is
    // 10432 in decimal but 66610 in hex; if the class search found 66610, the note is added.
    const bool isHex = ReadBareHex(text, &hex) && byClass != 0 && hex == byClass && hex != value;
    const std::string hexNote = isHex ? "; read as hexadecimal it is " + U(hex) + ", the " +
                                            s.cls + " window: the host wrote it in hex"
                                      : std::string();
    const qktools::WindowFacts& w = h.window;
    // The first test that matches gives the one verdict of this line, so the order counts: the
    // form of the text, then values that can name no window, then whether the window exists, its
    // class and its level. The later tests rely on w describing a real window.
    if (!IsDecimalText(text)) {
      rep_.Line(Verdict::Fail, Check(s, "handle"),
                valueName + " is not decimal text (the library reads " + U(value) +
                    (value == 0 ? ", no handle" : "") + ")" + hexNote,
                fix);
    } else if (value <= qk::kMaxNoWindow) {
      rep_.Line(Verdict::Fail, Check(s, "handle"),
                valueName + " is 32 or less: the library takes it for no window" + hexNote, fix);
    } else if (!qk::IsWindowValue(value)) {
      rep_.Line(Verdict::Fail, Check(s, "handle"),
                valueName + " is " + U(value) +
                    ", a value that names no window (65535 and 4294967295 stand for every "
                    "top-level window): the library takes it for no window" + hexNote,
                fix);
    } else if (!w.exists) {
      rep_.Line(Verdict::Fail, Check(s, "handle"), valueName + " names no window" + hexNote, fix);
    } else if (w.className != s.cls) {
      rep_.Line(Verdict::Fail, Check(s, "handle"),
                valueName + " names a window of class " + Quoted(w.className) + ", not " + s.cls,
                fix);
    } else if (!w.topLevel) {
      rep_.Line(Verdict::Fail, Check(s, "handle"), valueName + " names a child window", fix);
    } else {
      // The only way to a true result: ClassSearchLine may then take h.handle as a top-level
      // window of the side's class.
      rep_.Line(Verdict::Pass, Check(s, "handle"),
                valueName + " names a top-level " + s.cls + " window");
      return true;
    }
    return false;
  }

  // Compares the class search with the published value only when that value is good; otherwise
  // HandleLine has already reported it and a mismatch would say the same again.
  void ClassSearchLine(const qktools::HelperState& h, bool valueGood) {
    const SideInfo& s = *h.side;
    const uint32_t byClass = h.classSearch;
    if (byClass == 0) {
      rep_.Line(Verdict::Fail, Check(s, "class search"),
                std::string("no top-level window of class ") + s.cls,
                std::string("open the ") + s.name + "-side helper window, class " + s.cls);
    } else if (valueGood && h.handle != byClass) {
      // HandleLine has shown that the published handle is a top-level window of this class, so a
      // different window from the search means there are at least two of them. Hence the advice to
      // keep one.
      rep_.Line(Verdict::Fail, Check(s, "class search"),
                "finds window " + U(byClass) + ", but " + s.value + " names window " + U(h.handle),
                std::string("keep one ") + s.cls + " window and publish its handle");
    } else {
      rep_.Line(Verdict::Pass, Check(s, "class search"),
                "finds window " + U(byClass) +
                    (valueGood ? std::string(", the one ") + s.value + " names" : std::string()));
    }
  }

  // The window the library sends to, when there is one, and whether it is
  // hung; 0 when there is none to ask.
  uint32_t ResponsiveLine(const qktools::HelperState& h) {
    const SideInfo& s = *h.side;
    const uint32_t target = h.Target();
    // The facts already read are used again when the target is the published handle; a target from
    // elsewhere has to be described first.
    const qktools::WindowFacts w = target == h.handle ? h.window : qktools::DescribeWindow(target);
    if (!w.exists) {
      rep_.Line(Verdict::Skip, Check(s, "requests"),
                "no window to ask: the library's requests would not reach one");
      return 0;
    }
    // A hung window is reported but still returned as the target, so the queries go on and each
    // gets its own answer line.
    if (w.hung) {
      rep_.Line(Verdict::Fail, Check(s, "responsive"),
                "window " + U(target) + " is hung: the library's sends give up at once",
                "keep the helper window's thread reading its messages");
    } else {
      rep_.Line(Verdict::Pass, Check(s, "responsive"), "window " + U(target) + " is not hung");
    }
    return target;
  }

  // One query as the library makes it: the record with the token, one send,
  // then the reply value looked for once, checked, read and deleted.
  Query Ask(const SideInfo& s, uint32_t window, int32_t code, std::vector<unsigned char>& record,
            uint32_t libraryWait, const char* prefix, bool answerIsLength) {
    // The steps follow a fixed order: clear the reply name, send, read the raw text, judge it, let
    // the library decode and delete it, then look for a late value. The caller provides a record
    // that already holds the token, which must be the same one that forms the value's name.
    Query q;
    const std::string name = prefix + token_;
    const std::string c = U(static_cast<uint32_t>(code));
    qk::RemoveReply(name);  // a value from before is not this request's reply
    const DWORD t0 = ::GetTickCount();
    int32_t status = qk::SendToHelper(window, code, record.data(), static_cast<int32_t>(record.size()),
                                      static_cast<int32_t>(Wait(libraryWait)), q.answer,
                                      pf::kSmtoAbortIfHung);
    // The unsigned difference stays right when the tick count wraps past its 32 bits: from
    // 0xFFFFFFF0 to 0x10 it gives 32.
    const DWORD elapsed = ::GetTickCount() - t0;
    if (!AnswerLine(s, static_cast<uint32_t>(code), window, status, q.answer, elapsed, libraryWait)) {
      // The helper may have written its value although the send failed. This path skips LateCheck,
      // so the value is cleared here.
      qk::RemoveReply(name);
      return q;
    }
    q.answered = true;
    std::string text;
    uint32_t type = 0;
    // Reads the value without decoding or deleting it, because the Base64 check needs the
    // characters as the host wrote them.
    const qk::RegText rt = qktools::ReadMailboxValue(name, &text, &type);
    const std::string check = Check(s, c + " reply");
    // For a query that answers with a length, 0 means there is no reply, so a value must not be
    // there. haveReply stays false and the caller stops. 2545 passes false for answerIsLength and
    // goes on to read its reply even after an answer of 0.
    if (answerIsLength && q.answer == 0) {
      if (rt == qk::RegText::Missing) {
        rep_.Line(Verdict::Pass, check, "answer 0 and no reply value left");
      } else {
        rep_.Line(Verdict::Fail, check, "answer 0, but the value " + name + " was left",
                  "leave no reply value when answering 0: the library does not read it, and the "
                  "thread's next query would take it for its own");
        qk::RemoveReply(name);
      }
      LateCheck(s, c, name);
      return q;
    }
    switch (rt) {
      case qk::RegText::Missing:
        // Nothing is deleted here, and LateCheck below tells a reply that never came from one that
        // came too late. A late reply therefore gets two failures.
        rep_.Line(Verdict::Fail, check,
                  "no value " + name + " under " + kMailboxName + " when the send returned",
                  "write the reply value before answering: the library looks once, as soon as "
                  "the answer is back");
        break;
      case qk::RegText::NotText:
        rep_.Line(Verdict::Fail, check,
                  "the value " + name + " is of type " + U(type) + ", not a string: the library leaves it",
                  "write the reply as a string value (REG_SZ)");
        // Deleted before LateCheck runs, which would otherwise report this same value as one that
        // came late.
        qk::RemoveReply(name);
        break;
      case qk::RegText::Failed:
        rep_.Line(Verdict::Fail, check, "the value " + name + " could not be read",
                  "write the reply as a string value (REG_SZ)");
        qk::RemoveReply(name);
        break;
      case qk::RegText::Ok: {
        rep_.Line(Verdict::Pass, check,
                  "the value " + name + " holds " + U(text.size()) + " characters");
        // Names one flaw and its position, counted from 1; that is why the character is fetched
        // with position - 1.
        const qk::Base64Strictness b = qk::CheckBase64Strict(text);
        const std::string b64 = Check(s, c + " Base64");
        const std::string hint =
            "write standard Base64 on one line: A-Z, a-z, 0-9, + and /, with '=' padding at the end only";
        switch (b.flaw) {
          case qk::Base64Flaw::None:
            rep_.Line(Verdict::Pass, b64, "strict Base64 on one line");
            break;
          case qk::Base64Flaw::Skipped:
            rep_.Line(Verdict::Fail, b64,
                      "character " + U(b.position) + " of " + U(text.size()) + " is " +
                          DescribeChar(static_cast<unsigned char>(text[b.position - 1])) +
                          ": the library steps over it",
                      hint);
            break;
          case qk::Base64Flaw::Pad:
            rep_.Line(Verdict::Fail, b64,
                      "'=' at character " + U(b.position) + " of " + U(text.size()) +
                          ", not at the end: the library decodes on past it",
                      hint);
            break;
          // Here position is where the ignored rest begins. With 10 characters and position 9 the
          // last 10 - 9 + 1 = 2 are ignored.
          case qk::Base64Flaw::Length:
            rep_.Line(Verdict::Fail, b64,
                      U(text.size()) + " characters, not whole groups of four: the library "
                                       "ignores the last " +
                          U(text.size() - b.position + 1),
                      hint);
            break;
        }
        // The library's own read: decoded, and deleted.
        q.haveReply = qk::ReadReply(name, q.reply);
        // A read that failed may have left the value in place, and LateCheck would then take it
        // for a late one.
        if (!q.haveReply) qk::RemoveReply(name);
        break;
      }
    }
    LateCheck(s, c, name);
    return q;
  }

  // A reply written after the answer: the library has looked and gone.
  void LateCheck(const SideInfo& s, const std::string& code, const std::string& name) {
    ::Sleep(kLatePauseMs);
    // Every path of Ask that leads here found no value or has asked for its removal, so a value
    // seen now counts as written after the answer.
    const std::string check = Check(s, code + " written before answering");
    if (qktools::MailboxValueExists(name)) {
      rep_.Line(Verdict::Fail, check,
                "the value " + name + " appeared after the send had returned",
                "write the reply value before answering: the library looks once, as soon as the "
                "answer is back, and a late value is taken by the thread's next query");
      qk::RemoveReply(name);
    } else {
      rep_.Line(Verdict::Pass, check,
                "no value appeared in the " + U(kLatePauseMs) + " ms after the answer");
    }
  }

  void CheckActivation(const SideInfo& s, uint32_t window) {
    // The record starts as zeros, and that ends kCheckText, which is copied without its
    // terminator. The token is copied with its own, by size() + 1.
    std::vector<unsigned char> record(sizeof(QkrnActivationRecord), 0);
    std::memcpy(record.data() + offsetof(QkrnActivationRecord, cbIDCard), kCheckText,
                std::strlen(kCheckText));
    std::memcpy(record.data() + offsetof(QkrnActivationRecord, sCardID), token_.c_str(),
                token_.size() + 1);
    Query q = Ask(s, window, qk::kCodeGetActivation, record, qk::kWaitLong,
                  qk::kReplyPrefixActivation, false);
    // Ask has already reported why there is no reply; with nothing to split, the item lines are
    // left out.
    if (!q.haveReply) return;
    const ActivationItems a = CheckActivationItems(qk::SplitCommaList(q.reply));
    const std::string items = Check(s, "2545 items");
    // Items are numbered from 0, so items 0 to 15 are sixteen items. Too few is a failure, but the
    // checks below still run on the items that did come.
    if (a.count >= qk::kActivationMinItems)
      rep_.Line(Verdict::Pass, items, U(a.count) + " items");
    else
      rep_.Line(Verdict::Fail, items,
                U(a.count) + " items; the library needs at least " + U(qk::kActivationMinItems) +
                    ": item 15 fills the integer at offset 1800, and the fields of missing items stay zero",
                "reply with items 0 to 15 at least, then up to ten slot items; quote items that hold "
                "blanks or commas");
    const std::string ints = Check(s, "2545 integers");
    // With no integer item there is nothing to convert, which is a skip and not a pass.
    if (a.integerItems.empty()) {
      rep_.Line(Verdict::Skip, ints, "the reply has no integer item");
    } else if (!a.badIntegers.empty()) {
      // Every bad item is named in this one line, so the host's side can mend them all at once;
      // the verb follows their number.
      std::string found;
      for (const BadInteger& b : a.badIntegers)
        found += (found.empty() ? "" : "; ") + std::string("item ") + U(b.item) + " " +
                 Quoted(b.text);
      rep_.Line(Verdict::Fail, ints,
                found + (a.badIntegers.size() == 1 ? " does" : " do") +
                    " not convert by the library's rule: the field gets 0",
                "write items 4, 5, 7, 13 and 15 as numbers: decimal, or hexadecimal after $ or 0x, "
                "no blanks after them");
    } else {
      std::string found;
      // integerItems and integers run in parallel: integers[i] is the value read from item number
      // integerItems[i], printed as "4=1, 5=0".
      for (size_t i = 0; i < a.integerItems.size(); ++i)
        found += (i ? ", " : "") + U(a.integerItems[i]) + "=" + std::to_string(a.integers[i]);
      rep_.Line(Verdict::Pass, ints, "items " + found + " convert");
    }
    const std::string texts = Check(s, "2545 texts");
    // A warning and no failure, since the library still uses the reply, only shortened. Sixteen
    // fixed items and ten slot items end at item 25, so a reply of 28 items has 2 that are
    // ignored.
    if (!a.cut.empty() || a.ignored > 0) {
      std::string found = CutList(a.cut, "field");
      if (a.ignored > 0)
        found += (found.empty() ? "" : "; ") + U(a.ignored) + " items after item 25 are ignored";
      rep_.Line(Verdict::Warn, texts, found + ": the library cuts what does not fit",
                "keep each text item within its field (qkCaller --list shows the widths)");
    } else {
      rep_.Line(Verdict::Pass, texts, "every text item fits its field");
    }
  }

  // The length lines of 2549 and 2551.
  bool LengthLine(const SideInfo& s, const char* code, const Query& q) {
    // Compares the answer with the decoded size, not with the length of the Base64 text: "QUJD"
    // has 4 characters but decodes to the 3 bytes "ABC", so the right answer is 3. Both callers go
    // on with their other checks whatever the result.
    const std::string check = Check(s, std::string(code) + " length");
    if (q.reply.size() == q.answer) {
      rep_.Line(Verdict::Pass, check, "answer " + U(q.answer) + " is the reply's length in bytes");
      return true;
    }
    rep_.Line(Verdict::Fail, check,
              "answer " + U(q.answer) + ", but the reply decodes to " + U(q.reply.size()) +
                  " bytes: the library will drop this reply",
              "answer with the decoded reply's length in bytes");
    return false;
  }

  // Here the token travels in the answer area of the buffer, with kCheckText at the start as the
  // query text.
  void CheckSomeStr(const SideInfo& s, uint32_t window) {
    std::vector<unsigned char> buffer(sizeof(QkrnTextQueryBuffer), 0);
    std::memcpy(buffer.data(), kCheckText, std::strlen(kCheckText));
    std::memcpy(buffer.data() + offsetof(QkrnTextQueryBuffer, answer), token_.c_str(),
                token_.size() + 1);
    Query q = Ask(s, window, qk::kCodeGetSomeStr, buffer, qk::kWaitMedium, qk::kReplyPrefixSomeStr,
                  true);
    if (!q.haveReply) return;
    LengthLine(s, "2549", q);
    // One less than the size of the area, the usual byte for a terminating zero. A reply of
    // exactly kRoom bytes still fits.
    constexpr size_t kRoom = QKRN_TEXT_QUERY_ANSWER_SIZE - 1;
    const std::string check = Check(s, "2549 fits");
    if (q.reply.size() <= kRoom)
      rep_.Line(Verdict::Pass, check,
                U(q.reply.size()) + " bytes fit the " + U(kRoom) + "-byte answer area");
    else
      rep_.Line(Verdict::Fail, check,
                U(q.reply.size()) + " bytes; the answer area holds " + U(kRoom) +
                    ": the library refuses the reply",
                "reply with at most " + U(kRoom) + " bytes");
  }

  // This buffer carries the token at its very start, where 2549 has its text, so kCheckText is not
  // sent. The size of the reply is judged item by item, not as a whole.
  void CheckDatAttr(const SideInfo& s, uint32_t window) {
    std::vector<unsigned char> buffer(sizeof(QkrnAttrBuffer), 0);
    std::memcpy(buffer.data(), token_.c_str(), token_.size() + 1);
    Query q = Ask(s, window, qk::kCodeGetDATAttr, buffer, qk::kWaitLong, qk::kReplyPrefixDatAttr,
                  true);
    if (!q.haveReply) return;
    LengthLine(s, "2551", q);
    const AttrItems a = CheckAttrItems(qk::SplitCommaList(q.reply));
    const std::string check = Check(s, "2551 items");
    if (!a.cut.empty() || a.ignored > 0) {
      std::string found = CutList(a.cut, "slot");
      // Whether there are too many items is decided by ignored, but the line prints the full count
      // beside the number of slots.
      if (a.ignored > 0)
        found += (found.empty() ? "" : "; ") + U(a.count) + " items, and the library fills " +
                 U(QKRN_ATTR_SLOTS) + " slots";
      rep_.Line(Verdict::Warn, check, found + ": the library cuts what does not fit",
                "reply with at most ten items of at most 100 bytes each");
    } else {
      rep_.Line(Verdict::Pass, check, U(a.count) + " items, each fits its 100-character slot");
    }
  }

  // Unlike the queries, 2552 carries no record and no token; its result is a file. So the checks
  // form a chain: remove the old file, send, compare the answer with the file's presence, open,
  // read, close, unscramble, judge the text. Each link needs the one before, and the first that
  // fails ends the method.
  void CheckMember(const SideInfo& s, uint32_t window) {
    pf::Platform& p = pf::Current();
    // The path is built from this process's own executable, because the tool is the caller here
    // and the host writes the file beside the caller.
    const std::string path = qk::MemberPathsFor(p.ExePath()).member;
    const std::string file = Check(s, "mem.dat");
    // A file from before would be taken for this answer's.
    if (p.FileExists(path.c_str())) p.RemoveFile(path.c_str());
    // Looks again after the removal, which can fail, for instance while another process holds the
    // file open. The message is still sent, so that the answer itself gets its line, but the file
    // is not judged.
    const bool stale = p.FileExists(path.c_str());
    uint32_t answer = QKRN_MEMBER_NONE;  // as the library's answer word starts
    const DWORD t0 = ::GetTickCount();
    int32_t status = p.SendPlain(window, qk::kMsgGetMember, pf::kSmtoAbortIfHung,
                                 Wait(qk::kWaitShort), &answer);
    const DWORD elapsed = ::GetTickCount() - t0;
    if (!AnswerLine(s, qk::kMsgGetMember, window, status, answer, elapsed, qk::kWaitShort)) return;
    if (stale) {
      rep_.Line(Verdict::Skip, file, "a mem.dat from before could not be removed: " + Quoted(path));
      return;
    }
    const bool exists = p.FileExists(path.c_str());
    if (answer != 0) {
      if (exists) {
        rep_.Line(Verdict::Fail, file,
                  "answer " + U(answer) + ", but mem.dat was written: the library reads it only on answer 0",
                  "write mem.dat only when answering 0");
        // Removed so that it cannot be taken for the result of a later request.
        p.RemoveFile(path.c_str());
      } else {
        rep_.Line(Verdict::Pass, file, "answer " + U(answer) + " and no mem.dat written");
      }
      return;
    }
    if (!exists) {
      rep_.Line(Verdict::Fail, file, "answer 0, but there is no " + Quoted(path),
                "write mem.dat beside the caller's executable before answering 0");
      return;
    }
    rep_.Line(Verdict::Pass, file, "answer 0 and " + Quoted(path) + " is there");
    const std::string closed = Check(s, "mem.dat closed");
    // Owns the open file and closes it on every return from here on.
    pf::UniqueFile handle;
    // An exclusive open fails while another process still has the file open, so this step shows
    // whether the host closed it before answering.
    long rc = p.OpenFileExclusive(path.c_str(), handle.put());
    if (rc != pf::kErrorSuccess) {
      // As with the library, a file it could not open stays.
      rep_.Line(Verdict::Fail, closed,
                "mem.dat cannot be opened exclusively: " + qkout::FromAnsi(p.ErrorText(rc)) +
                    " (error " + U(static_cast<uint32_t>(rc)) + "): the library gives up and leaves it",
                "close mem.dat before answering 0");
      return;
    }
    rep_.Line(Verdict::Pass, closed, "mem.dat opens exclusively");
    qk::FileBytes whole;
    std::string readError;
    // A failed read arrives as an exception. It is kept as text and not reported at once, so that
    // the file is closed, and with that removed, before any verdict or return.
    try {
      whole = qk::ReadWholeFile(handle.get());
    } catch (const std::exception& e) {
      readError = e.what();
    }
    // The file is consumed once opened, as the library does: the open is
    // delete-on-close, so closing it removes exactly the file read (a fresh
    // one the host writes after that stays).
    handle.reset();
    const std::string unscramble = Check(s, "mem.dat unscrambles");
    const std::string hint =
        "write mem.dat as the member text scrambled with the library's default key (hex digit pairs)";
    if (!readError.empty()) {
      rep_.Line(Verdict::Fail, unscramble, "mem.dat could not be read: " + qkout::FromAnsi(readError));
      return;
    }
    // A view and not a copy: whole must stay alive and unchanged for as long as scrambled is used.
    const std::string_view scrambled = qk::TrimmedMemberText(whole);
    if (scrambled.empty()) {
      rep_.Line(Verdict::Fail, unscramble,
                "mem.dat holds no text: the library logs \"GetMember Mem Null\"", hint);
      return;
    }
    std::string member;
    // ConvertError carries the group that did not read as hex and its position, and both go into
    // the line so that the place can be found in the file.
    try {
      member = qk::UnscrambleText(scrambled, std::string_view());
    } catch (const qk::ConvertError& e) {
      rep_.Line(Verdict::Fail, unscramble,
                "group " + Quoted(e.group()) + " at character " + U(e.position()) +
                    " does not read as hex: " + qkout::FromAnsi(e.what()),
                hint);
      return;
    }
    rep_.Line(Verdict::Pass, unscramble,
              U(scrambled.size()) + " characters give " + U(member.size()) +
                  " bytes with the default key");
    // The step before proves only that the characters read as hex. Whether the key was right shows
    // in the bytes themselves, so they are tested as GBK, where a character is one byte or a lead
    // byte with its trail byte.
    const GbkCheck g = CheckGbkText(member);
    const std::string textCheck = Check(s, "mem.dat text");
    if (g.flaw == GbkFlaw::None) {
      rep_.Line(Verdict::Pass, textCheck, U(member.size()) + " bytes of GBK text");
      return;
    }
    // None has returned above, so the last choice stands for the one flaw that remains.
    const char* what = g.flaw == GbkFlaw::Control  ? "a control byte"
                       : g.flaw == GbkFlaw::NotGbk ? "no GBK character"
                                                   : "a lead byte without its trail byte";
    rep_.Line(Verdict::Fail, textCheck,
              "byte " + U(g.position) + " of " + U(member.size()) + " is " + DescribeChar(g.byte) +
                  ", " + what +
                  ": mem.dat was most likely scrambled with another key (a wrong key gives no "
                  "error of its own, only such bytes)",
              "scramble mem.dat with the library's default key");
  }

  // The check deletes what it read, as the library does; anything of its
  // token still there was written behind its back.
  void CheckMailboxClean() {
    // One token serves both sides, so a value left here cannot be laid to one of them; the line is
    // therefore called "mailbox", without a side. Values found are deleted as well as reported, so
    // that no later query meets them.
    std::string left;
    for (const char* prefix :
         {qk::kReplyPrefixActivation, qk::kReplyPrefixSomeStr, qk::kReplyPrefixDatAttr}) {
      const std::string name = prefix + token_;
      if (!qktools::MailboxValueExists(name)) continue;
      left += (left.empty() ? "" : ", ") + name;
      qk::RemoveReply(name);
    }
    if (left.empty())
      rep_.Line(Verdict::Pass, "mailbox",
                std::string("no value of token ") + token_ + " left under " + kMailboxName);
    else
      rep_.Line(Verdict::Fail, "mailbox", "values left under " + std::string(kMailboxName) + ": " +
                                               left + " (deleted now)",
                "write each reply once, before answering");
  }

  // The queries and the member file, in the order they are asked; the
  // library asks 2545 of the cashier side only.
  struct SideCheck {
    bool cashierOnly;
    // Called by Run through this->*. The method returns nothing, as its findings go to rep_.
    void (Checker::*run)(const SideInfo&, uint32_t window);
  };
  // The bound has to match the table below. If it is raised without a new row, the last entry
  // holds a null pointer that Run would call.
  static const SideCheck kSideChecks[4];

  // Collects every verdict of the run; the closing counts and the exit code are taken from it.
  Report rep_;
  Options opt_;
  // Fetched once, in the constructor. The records and the names of the reply values are both built
  // from it, so it must not change during a run.
  std::string token_;
};

// The rows run from top to bottom for each side. The first is for the cashier side alone, so the
// server side starts with CheckSomeStr.
const Checker::SideCheck Checker::kSideChecks[4] = {
    {true, &Checker::CheckActivation},
    {false, &Checker::CheckSomeStr},
    {false, &Checker::CheckDatAttr},
    {false, &Checker::CheckMember},
};

}  // namespace

// Help is looked at before the error, so "--help" followed by a bad word still prints the help and
// returns 0. A bad argument returns 2 before any window is asked.
int RunCheckHost(const std::vector<std::string>& args) {
  const Options o = ParseOptions(args);
  if (o.help) {
    qkout::Print(Usage(Command::CheckHost));
    return 0;
  }
  if (!o.error.empty()) {
    qkout::PrintErr("qkCaller check-host: " + o.error + "\n" + UsageLine(Command::CheckHost));
    return 2;
  }
  // Has to come before the Checker is made: its constructor already asks the library for the
  // token, and CheckMember works through pf::Current().
  pf::Install(&pf::Win32());
  Checker checker(o);
  return checker.Run();
}

}  // namespace qkcall
