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
const std::string kMailboxName = std::string("HKLM\\") + qk::kReplyKey;
const std::string kHandleKeyName = std::string("HKCU\\") + qk::kHandleKey;
// What the check's records carry besides the token, so that a host's own
// log shows where they came from.
constexpr const char* kCheckText = "qkCaller check-host";

using SideInfo = qktools::HelperSide;

struct Options {
  bool cashier = true;
  bool server = true;
  uint32_t timeoutMs = 0;  // 0: the library's own waits
  bool help = false;
  std::string error;
};

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelpWord(a)) {
      o.help = true;
    } else if (a == "--only") {
      if (i + 1 >= args.size()) return o.error = Format(Id::kArgOnly, {""}), o;
      const std::string& side = args[++i];
      if (side != "cashier" && side != "server")
        return o.error = Format(Id::kArgOnly, {qkout::FromAnsi(side)}), o;
      o.cashier = side == "cashier";
      o.server = side == "server";
    } else if (a == "--timeout") {
      uint32_t ms = 0;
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
std::string Quoted(const std::string& ansi) { return "\"" + qkout::FromAnsi(ansi) + "\""; }

HWND AsWindow(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

// The items cut, each in the message of its room (a field or a slot).
std::string CutList(const std::vector<CutItem>& cut, Id room) {
  std::string s;
  for (const CutItem& c : cut) {
    if (!s.empty()) s += "; ";
    s += Format(room, {U(c.item), U(c.length), U(c.room)});
  }
  return s;
}

// The side's name in the language in use ("cashier" / "收银端").
const char* SideWord(const SideInfo& s) {
  return qkmsg::Text(s.cashier ? Id::kSideCashier : Id::kSideServer);
}

class Checker {
 public:
  explicit Checker(const Options& o) : opt_(o), token_(qk::ReplyToken()) {}

  int Run() {
    qkout::Print("qkCaller check-host: " + Format(Id::kCheckHostHead, {token_}) + "\n");
    for (const SideInfo& s : qktools::kHelperSides) {
      if (s.cashier ? !opt_.cashier : !opt_.server) continue;
      const uint32_t window = CheckWindow(s);
      if (window == 0) continue;
      for (const SideCheck& c : kSideChecks)
        if (s.cashier || !c.cashierOnly) (this->*c.run)(s, window);
    }
    CheckMailboxClean();
    qkout::Print("\n" + Format(Id::kCheckHostCounts, {U(static_cast<uint64_t>(rep_.Passes())),
                                                      U(static_cast<uint64_t>(rep_.Failures())),
                                                      U(static_cast<uint64_t>(rep_.Warnings())),
                                                      U(static_cast<uint64_t>(rep_.Skips()))}) +
                 "\n");
    return rep_.ExitCode();
  }

 private:
  struct Query {
    bool answered = false;
    uint32_t answer = 0;
    bool haveReply = false;
    std::string reply;  // decoded
  };

  static std::string Check(const SideInfo& s, const std::string& what) {
    return std::string(s.name) + " " + what;
  }
  uint32_t Wait(uint32_t library) const {
    return opt_.timeoutMs != 0 && opt_.timeoutMs < library ? opt_.timeoutMs : library;
  }

  // The answer line of one send; false when none came.
  bool AnswerLine(const SideInfo& s, uint32_t code, uint32_t window, int32_t status,
                  uint32_t answer, uint32_t elapsedMs, uint32_t libraryWait) {
    const std::string check = Check(s, U(code) + " answer");
    const uint32_t wait = Wait(libraryWait);
    if (status == 0) {
      const bool hung = ::IsHungAppWindow(AsWindow(window)) != 0;
      rep_.Line(Verdict::Fail, check,
                hung                 ? Format(Id::kChAnswerHung)
                : wait < libraryWait ? Format(Id::kChNoAnswerShortened, {U(wait), U(libraryWait)})
                                     : Format(Id::kChNoAnswer, {U(wait)}),
                Format(Id::kChHintAnswer, {U(code), U(libraryWait)}));
      return false;
    }
    rep_.Line(Verdict::Pass, check, Format(Id::kChAnswered, {U(answer), U(elapsedMs), U(libraryWait)}));
    return true;
  }

  // The window lines of one side; the window the library would send to, or
  // 0 when there is none to ask.
  uint32_t CheckWindow(const SideInfo& s) {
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
    const std::string where = kHandleKeyName + "\\" + s.value;
    const std::string fix = byClass != 0 ? Format(Id::kChHintPublishHandle, {where, U(byClass)})
                                         : Format(Id::kChHintPublish, {where});
    const std::string check = Check(s, "handle");
    switch (h.read) {
      case qk::RegText::Missing:
        rep_.Line(Verdict::Warn, check, Format(Id::kChHandleMissing, {s.value, kHandleKeyName}), fix);
        return false;
      case qk::RegText::NotText:
        rep_.Line(Verdict::Fail, check, Format(Id::kChHandleNotText, {s.value, U(h.type)}), fix);
        return false;
      case qk::RegText::Failed:
        rep_.Line(Verdict::Fail, check, Format(Id::kChHandleUnreadable, {s.value}), fix);
        return false;
      case qk::RegText::Ok:
        break;
    }
    const qktools::WindowFacts& w = h.window;
    PublishedHandle published;
    published.text = text;
    published.value = value;
    published.exists = w.exists;
    published.className = w.className;
    published.topLevel = w.topLevel;
    published.byClass = byClass;
    const HandleVerdict v = JudgeHandle(published, s.cls);
    const std::string hexNote =
        v.writtenInHex ? Format(Id::kChHandleHexNote, {U(v.hex), s.cls}) : std::string();
    std::string found;
    switch (v.finding) {
      case HandleFinding::Good:
        rep_.Line(Verdict::Pass, check, Format(Id::kChHandleGood, {valueName, s.cls}));
        return true;
      case HandleFinding::NotDecimal:
        found = value == 0 ? Format(Id::kChHandleNotDecimalZero, {valueName})
                           : Format(Id::kChHandleNotDecimal, {valueName, U(value)});
        break;
      case HandleFinding::NoWindowValue:
        found = Format(Id::kChHandleSmall, {valueName});
        break;
      case HandleFinding::NamesAll:
        found = Format(Id::kChHandleNamesAll, {valueName, U(value)});
        break;
      case HandleFinding::NoWindow:
        found = Format(Id::kChHandleNoWindow, {valueName});
        break;
      case HandleFinding::WrongClass:
        found = Format(Id::kChHandleWrongClass, {valueName, Quoted(w.className), s.cls});
        break;
      case HandleFinding::Child:
        found = Format(Id::kChHandleChild, {valueName});
        break;
    }
    rep_.Line(Verdict::Fail, check, found + hexNote, fix);
    return false;
  }

  void ClassSearchLine(const qktools::HelperState& h, bool valueGood) {
    const SideInfo& s = *h.side;
    const uint32_t byClass = h.classSearch;
    const std::string check = Check(s, "class search");
    if (byClass == 0) {
      rep_.Line(Verdict::Fail, check, Format(Id::kChNoClassWindow, {s.cls}),
                Format(Id::kChHintOpenHelper, {SideWord(s), s.cls}));
    } else if (valueGood && h.handle != byClass) {
      rep_.Line(Verdict::Fail, check, Format(Id::kChClassOther, {U(byClass), s.value, U(h.handle)}),
                Format(Id::kChHintOneWindow, {s.cls}));
    } else {
      rep_.Line(Verdict::Pass, check,
                valueGood ? Format(Id::kChClassFindsNamed, {U(byClass), s.value})
                          : Format(Id::kChClassFinds, {U(byClass)}));
    }
  }

  // The window the library sends to, when there is one, and whether it is
  // hung; 0 when there is none to ask. A window of another class is not
  // this helper (a handle written wrongly may name any window, another
  // program's too): the check asks it nothing, since what its owner does
  // with a WM_COPYDATA is not known and its answers are not this helper's.
  uint32_t ResponsiveLine(const qktools::HelperState& h) {
    const SideInfo& s = *h.side;
    const uint32_t target = h.Target();
    const qktools::WindowFacts w = target == h.handle ? h.window : qktools::DescribeWindow(target);
    if (!w.exists) {
      rep_.Line(Verdict::Skip, Check(s, "requests"), Format(Id::kChNothingToAsk));
      return 0;
    }
    if (w.className != s.cls) {
      rep_.Line(Verdict::Skip, Check(s, "requests"),
                Format(Id::kChNotTheHelper, {U(target), Quoted(w.className), s.cls}));
      return 0;
    }
    if (w.hung) {
      rep_.Line(Verdict::Fail, Check(s, "responsive"), Format(Id::kChHung, {U(target)}),
                Format(Id::kChHintHung));
    } else {
      rep_.Line(Verdict::Pass, Check(s, "responsive"), Format(Id::kChNotHung, {U(target)}));
    }
    return target;
  }

  // One query as the library makes it: the record with the token, one send,
  // then the reply value looked for once, checked, read and deleted.
  Query Ask(const SideInfo& s, uint32_t window, int32_t code, std::vector<unsigned char>& record,
            uint32_t libraryWait, const char* prefix, bool answerIsLength) {
    Query q;
    const std::string name = prefix + token_;
    const std::string c = U(static_cast<uint32_t>(code));
    qk::RemoveReply(name);  // a value from before is not this request's reply
    const DWORD t0 = ::GetTickCount();
    int32_t status = qk::SendToHelper(window, code, record.data(), static_cast<int32_t>(record.size()),
                                      static_cast<int32_t>(Wait(libraryWait)), q.answer,
                                      pf::kSmtoAbortIfHung);
    const DWORD elapsed = ::GetTickCount() - t0;
    if (!AnswerLine(s, static_cast<uint32_t>(code), window, status, q.answer, elapsed, libraryWait)) {
      qk::RemoveReply(name);
      return q;
    }
    q.answered = true;
    std::string text;
    uint32_t type = 0;
    const qk::RegText rt = qktools::ReadMailboxValue(name, &text, &type);
    const std::string check = Check(s, c + " reply");
    if (answerIsLength && q.answer == 0) {
      if (rt == qk::RegText::Missing) {
        rep_.Line(Verdict::Pass, check, Format(Id::kChZeroNoReply));
      } else {
        rep_.Line(Verdict::Fail, check, Format(Id::kChZeroReplyLeft, {name}),
                  Format(Id::kChHintZeroReply));
        qk::RemoveReply(name);
      }
      LateCheck(s, c, name);
      return q;
    }
    switch (rt) {
      case qk::RegText::Missing:
        rep_.Line(Verdict::Fail, check, Format(Id::kChNoReply, {name, kMailboxName}),
                  Format(Id::kChHintReplyFirst));
        break;
      case qk::RegText::NotText:
        rep_.Line(Verdict::Fail, check, Format(Id::kChReplyNotText, {name, U(type)}),
                  Format(Id::kChHintReplyText));
        qk::RemoveReply(name);
        break;
      case qk::RegText::Failed:
        rep_.Line(Verdict::Fail, check, Format(Id::kChReplyUnreadable, {name}),
                  Format(Id::kChHintReplyText));
        qk::RemoveReply(name);
        break;
      case qk::RegText::Ok: {
        rep_.Line(Verdict::Pass, check, Format(Id::kChReplyHolds, {name, U(text.size())}));
        const qk::Base64Strictness b = qk::CheckBase64Strict(text);
        const std::string b64 = Check(s, c + " Base64");
        const std::string hint = Format(Id::kChHintBase64);
        switch (b.flaw) {
          case qk::Base64Flaw::None:
            rep_.Line(Verdict::Pass, b64, Format(Id::kChBase64Good));
            break;
          case qk::Base64Flaw::Skipped:
            rep_.Line(Verdict::Fail, b64,
                      Format(Id::kChBase64Skipped,
                             {U(b.position), U(text.size()),
                              DescribeChar(static_cast<unsigned char>(text[b.position - 1]))}),
                      hint);
            break;
          case qk::Base64Flaw::Pad:
            rep_.Line(Verdict::Fail, b64, Format(Id::kChBase64Pad, {U(b.position), U(text.size())}),
                      hint);
            break;
          case qk::Base64Flaw::Length:
            rep_.Line(Verdict::Fail, b64,
                      Format(Id::kChBase64Length, {U(text.size()), U(text.size() - b.position + 1)}),
                      hint);
            break;
        }
        // The library's own read: decoded, and deleted.
        q.haveReply = qk::ReadReply(name, q.reply);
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
    const std::string check = Check(s, code + " written before answering");
    if (qktools::MailboxValueExists(name)) {
      rep_.Line(Verdict::Fail, check, Format(Id::kChLateReply, {name}), Format(Id::kChHintLateReply));
      qk::RemoveReply(name);
    } else {
      rep_.Line(Verdict::Pass, check, Format(Id::kChNoLateReply, {U(kLatePauseMs)}));
    }
  }

  void CheckActivation(const SideInfo& s, uint32_t window) {
    std::vector<unsigned char> record(sizeof(QkrnActivationRecord), 0);
    std::memcpy(record.data() + offsetof(QkrnActivationRecord, cbIDCard), kCheckText,
                std::strlen(kCheckText));
    std::memcpy(record.data() + offsetof(QkrnActivationRecord, sCardID), token_.c_str(),
                token_.size() + 1);
    Query q = Ask(s, window, qk::kCodeGetActivation, record, qk::kWaitLong,
                  qk::kReplyPrefixActivation, false);
    if (!q.haveReply) return;
    const ActivationItems a = CheckActivationItems(qk::SplitCommaList(q.reply));
    const std::string items = Check(s, "2545 items");
    if (a.count >= qk::kActivationMinItems)
      rep_.Line(Verdict::Pass, items, Format(Id::kChItems, {U(a.count)}));
    else
      rep_.Line(Verdict::Fail, items, Format(Id::kChTooFewItems, {U(a.count), U(qk::kActivationMinItems)}),
                Format(Id::kChHintTooFewItems));
    const std::string ints = Check(s, "2545 integers");
    if (a.integerItems.empty()) {
      rep_.Line(Verdict::Skip, ints, Format(Id::kChNoIntegerItem));
    } else if (!a.badIntegers.empty()) {
      std::string found;
      for (const BadInteger& b : a.badIntegers)
        found += (found.empty() ? "" : "; ") + Format(Id::kChItemText, {U(b.item), Quoted(b.text)});
      rep_.Line(Verdict::Fail, ints,
                Format(a.badIntegers.size() == 1 ? Id::kChIntegerBad : Id::kChIntegersBad, {found}),
                Format(Id::kChHintIntegers));
    } else {
      std::string found;
      for (size_t i = 0; i < a.integerItems.size(); ++i)
        found += (i ? ", " : "") + U(a.integerItems[i]) + "=" + std::to_string(a.integers[i]);
      rep_.Line(Verdict::Pass, ints, Format(Id::kChIntegersGood, {found}));
    }
    const std::string texts = Check(s, "2545 texts");
    if (!a.cut.empty() || a.ignored > 0) {
      std::string found = CutList(a.cut, Id::kChCutField);
      if (a.ignored > 0)
        found += (found.empty() ? "" : "; ") + Format(Id::kChIgnoredAfter25, {U(a.ignored)});
      rep_.Line(Verdict::Warn, texts, Format(Id::kChCut, {found}), Format(Id::kChHintFields));
    } else {
      rep_.Line(Verdict::Pass, texts, Format(Id::kChTextsFit));
    }
  }

  // The length lines of 2549 and 2551.
  bool LengthLine(const SideInfo& s, const char* code, const Query& q) {
    const std::string check = Check(s, std::string(code) + " length");
    if (q.reply.size() == q.answer) {
      rep_.Line(Verdict::Pass, check, Format(Id::kChLengthGood, {U(q.answer)}));
      return true;
    }
    rep_.Line(Verdict::Fail, check, Format(Id::kChLengthBad, {U(q.answer), U(q.reply.size())}),
              Format(Id::kChHintLength));
    return false;
  }

  void CheckSomeStr(const SideInfo& s, uint32_t window) {
    std::vector<unsigned char> buffer(sizeof(QkrnTextQueryBuffer), 0);
    std::memcpy(buffer.data(), kCheckText, std::strlen(kCheckText));
    std::memcpy(buffer.data() + offsetof(QkrnTextQueryBuffer, answer), token_.c_str(),
                token_.size() + 1);
    Query q = Ask(s, window, qk::kCodeGetSomeStr, buffer, qk::kWaitMedium, qk::kReplyPrefixSomeStr,
                  true);
    if (!q.haveReply) return;
    LengthLine(s, "2549", q);
    constexpr size_t kRoom = QKRN_TEXT_QUERY_ANSWER_SIZE - 1;
    const std::string check = Check(s, "2549 fits");
    if (q.reply.size() <= kRoom)
      rep_.Line(Verdict::Pass, check, Format(Id::kChFits, {U(q.reply.size()), U(kRoom)}));
    else
      rep_.Line(Verdict::Fail, check, Format(Id::kChTooLong, {U(q.reply.size()), U(kRoom)}),
                Format(Id::kChHintAtMost, {U(kRoom)}));
  }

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
      std::string found = CutList(a.cut, Id::kChCutSlot);
      if (a.ignored > 0)
        found += (found.empty() ? "" : "; ") + Format(Id::kChAttrSlots, {U(a.count), U(QKRN_ATTR_SLOTS)});
      rep_.Line(Verdict::Warn, check, Format(Id::kChCut, {found}), Format(Id::kChHintAttr));
    } else {
      rep_.Line(Verdict::Pass, check, Format(Id::kChAttrFit, {U(a.count)}));
    }
  }

  void CheckMember(const SideInfo& s, uint32_t window) {
    pf::Platform& p = pf::Current();
    const std::string path = qk::MemberPathsFor(p.ExePath()).member;
    const std::string file = Check(s, "mem.dat");
    // A file from before would be taken for this answer's.
    if (p.FileExists(path.c_str())) p.RemoveFile(path.c_str());
    const bool stale = p.FileExists(path.c_str());
    uint32_t answer = QKRN_MEMBER_NONE;  // as the library's answer word starts
    const DWORD t0 = ::GetTickCount();
    int32_t status = p.SendPlain(window, qk::kMsgGetMember, pf::kSmtoAbortIfHung,
                                 Wait(qk::kWaitShort), &answer);
    const DWORD elapsed = ::GetTickCount() - t0;
    if (!AnswerLine(s, qk::kMsgGetMember, window, status, answer, elapsed, qk::kWaitShort)) return;
    if (stale) {
      rep_.Line(Verdict::Skip, file, Format(Id::kChMemberStale, {Quoted(path)}));
      return;
    }
    const bool exists = p.FileExists(path.c_str());
    if (answer != 0) {
      if (exists) {
        rep_.Line(Verdict::Fail, file, Format(Id::kChMemberUnasked, {U(answer)}),
                  Format(Id::kChHintMemberUnasked));
        p.RemoveFile(path.c_str());
      } else {
        rep_.Line(Verdict::Pass, file, Format(Id::kChMemberNotWritten, {U(answer)}));
      }
      return;
    }
    if (!exists) {
      rep_.Line(Verdict::Fail, file, Format(Id::kChMemberMissing, {Quoted(path)}),
                Format(Id::kChHintMemberMissing));
      return;
    }
    rep_.Line(Verdict::Pass, file, Format(Id::kChMemberThere, {Quoted(path)}));
    const std::string closed = Check(s, "mem.dat closed");
    pf::UniqueFile handle;
    long rc = p.OpenFileExclusive(path.c_str(), handle.put());
    if (rc != pf::kErrorSuccess) {
      // As with the library, a file it could not open stays.
      rep_.Line(Verdict::Fail, closed,
                Format(Id::kChMemberOpen,
                       {qkout::FromAnsi(p.ErrorText(rc)), U(static_cast<uint32_t>(rc))}),
                Format(Id::kChHintMemberOpen));
      return;
    }
    rep_.Line(Verdict::Pass, closed, Format(Id::kChMemberClosed));
    qk::FileBytes whole;
    std::string readError;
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
    const std::string hint = Format(Id::kChHintScramble);
    if (!readError.empty()) {
      rep_.Line(Verdict::Fail, unscramble, Format(Id::kChMemberUnreadable, {qkout::FromAnsi(readError)}));
      return;
    }
    const std::string_view scrambled = qk::TrimmedMemberText(whole);
    if (scrambled.empty()) {
      rep_.Line(Verdict::Fail, unscramble, Format(Id::kChMemberEmpty), hint);
      return;
    }
    std::string member;
    try {
      member = qk::UnscrambleText(scrambled, std::string_view());
    } catch (const qk::ConvertError& e) {
      rep_.Line(Verdict::Fail, unscramble,
                Format(Id::kChMemberBadGroup,
                       {Quoted(e.group()), U(e.position()), qkout::FromAnsi(e.what())}),
                hint);
      return;
    }
    rep_.Line(Verdict::Pass, unscramble,
              Format(Id::kChUnscrambled, {U(scrambled.size()), U(member.size())}));
    const GbkCheck g = CheckGbkText(member);
    const std::string textCheck = Check(s, "mem.dat text");
    if (g.flaw == GbkFlaw::None) {
      rep_.Line(Verdict::Pass, textCheck, Format(Id::kChGbkGood, {U(member.size())}));
      return;
    }
    const Id what = g.flaw == GbkFlaw::Control  ? Id::kChGbkControl
                    : g.flaw == GbkFlaw::NotGbk ? Id::kChGbkNotGbk
                                                : Id::kChGbkBroken;
    rep_.Line(Verdict::Fail, textCheck,
              Format(Id::kChGbkBad,
                     {U(g.position), U(member.size()), DescribeChar(g.byte), qkmsg::Text(what)}),
              Format(Id::kChHintScrambleKey));
  }

  // The check deletes what it read, as the library does; anything of its
  // token still there was written behind its back.
  void CheckMailboxClean() {
    std::string left;
    for (const char* prefix :
         {qk::kReplyPrefixActivation, qk::kReplyPrefixSomeStr, qk::kReplyPrefixDatAttr}) {
      const std::string name = prefix + token_;
      if (!qktools::MailboxValueExists(name)) continue;
      left += (left.empty() ? "" : ", ") + name;
      qk::RemoveReply(name);
    }
    if (left.empty())
      rep_.Line(Verdict::Pass, "mailbox", Format(Id::kChMailboxClean, {token_, kMailboxName}));
    else
      rep_.Line(Verdict::Fail, "mailbox", Format(Id::kChMailboxLeft, {kMailboxName, left}),
                Format(Id::kChHintMailboxLeft));
  }

  // The queries and the member file, in the order they are asked; the
  // library asks 2545 of the cashier side only.
  struct SideCheck {
    bool cashierOnly;
    void (Checker::*run)(const SideInfo&, uint32_t window);
  };
  static const SideCheck kSideChecks[4];

  Report rep_;
  Options opt_;
  std::string token_;
};

const Checker::SideCheck Checker::kSideChecks[4] = {
    {true, &Checker::CheckActivation},
    {false, &Checker::CheckSomeStr},
    {false, &Checker::CheckDatAttr},
    {false, &Checker::CheckMember},
};

}  // namespace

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
  pf::Install(&pf::Win32());
  Checker checker(o);
  return checker.Run();
}

}  // namespace qkcall
