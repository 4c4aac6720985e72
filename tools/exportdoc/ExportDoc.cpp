#include "ExportDoc.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "qkRN/CallStatus.h"
#include "qkrn.h"

namespace qkdoc {

namespace {

using qk::ForwardResult;
using qk::Gate;
using qk::QueryAnswer;
using qk::RecordLines;
using qk::Target;

// The outcomes as the library numbers them, as plain ints: kOther below
// stands for "every other".
constexpr int Of(qk::Outcome o) { return static_cast<int>(o); }
constexpr int kAnswered = Of(qk::Outcome::Answered);
constexpr int kNotRegistered = Of(qk::Outcome::NotRegistered);
constexpr int kNoWindow = Of(qk::Outcome::NoWindow);
constexpr int kSendFailed = Of(qk::Outcome::SendFailed);
constexpr int kTimedOut = Of(qk::Outcome::TimedOut);
constexpr int kNoReply = Of(qk::Outcome::NoReply);
constexpr int kBadArgument = Of(qk::Outcome::BadArgument);
constexpr int kTooSmall = Of(qk::Outcome::BufferTooSmall);
constexpr int kNoMemberFile = Of(qk::Outcome::NoMemberFile);

const char* OutcomeName(int o) {
  switch (o) {
    case kAnswered: return "QKRN_STATUS_ANSWERED";
    case kNotRegistered: return "QKRN_STATUS_NOT_REGISTERED";
    case kNoWindow: return "QKRN_STATUS_NO_WINDOW";
    case kSendFailed: return "QKRN_STATUS_SEND_FAILED";
    case kTimedOut: return "QKRN_STATUS_TIMED_OUT";
    case kNoReply: return "QKRN_STATUS_NO_REPLY";
    case kBadArgument: return "QKRN_STATUS_BAD_ARGUMENT";
    case kTooSmall: return "QKRN_STATUS_BUFFER_TOO_SMALL";
    case kNoMemberFile: return "QKRN_STATUS_NO_MEMBER_FILE";
  }
  return "?";
}

// Outcomes after which something was sent: GetLastCallStatus then names the
// code and the window.
bool Sent(int o) {
  return o == kAnswered || o == kSendFailed || o == kTimedOut || o == kNoReply || o == kTooSmall ||
         o == kNoMemberFile;
}

// ---- what no table of the library holds: the record each export takes and
// what it leaves there, per outcome. One row per export of the .def.

// Stands for every outcome of the export not named before it in its row.
constexpr int kOther = -1;

struct Leaves {
  int outcome;
  const char* text;
};

struct Facts {
  const char* name;
  const char* type;    // the header's struct, or null
  std::string record;  // how the reference names it
  std::size_t size;    // its sizeof; 0 when there is no record
  const char* sizeMacro;
  std::vector<Leaves> leaves;
};

constexpr const char* kReadOnly = "untouched: the library only reads it";

constexpr const char* kNoRecord = "none (null record)";

Facts OneWay(const char* name, const char* record, std::size_t size, const char* macro) {
  return Facts{name, record, "`" + std::string(record) + "`", size, macro,
               {{kBadArgument, kNoRecord}, {kOther, kReadOnly}}};
}

const std::vector<Facts>& FactsTable() {
  static const std::vector<Facts> table = {
      {"RegisterToQK", "QkrnRegisterRecord", "`QkrnRegisterRecord` (passed as `const void*`)", sizeof(QkrnRegisterRecord),
       "QKRN_REGISTER_SIZE", {{kBadArgument, kNoRecord}, {kOther, kReadOnly}}},
      OneWay("BrushCardInfoToQK", "QkrnCardRecord", sizeof(QkrnCardRecord), "QKRN_CARD_SIZE"),
      OneWay("NonlicetUserInfoToQK", "QkrnNonlicetUserRecord", sizeof(QkrnNonlicetUserRecord),
             "QKRN_NONLICET_USER_SIZE"),
      OneWay("SMControl", "QkrnControlRecord", sizeof(QkrnControlRecord), "QKRN_CONTROL_SIZE"),
      OneWay("AddMember", "QkrnAddMemberRecord", sizeof(QkrnAddMemberRecord), "QKRN_ADD_MEMBER_SIZE"),
      OneWay("ActivationCard", "QkrnCardRecord", sizeof(QkrnCardRecord), "QKRN_CARD_SIZE"),
      OneWay("GetOnline", "QkrnOnlineRecord", sizeof(QkrnOnlineRecord), "QKRN_ONLINE_SIZE"),
      OneWay("GetSomeThing", "QkrnSomeThingRecord", sizeof(QkrnSomeThingRecord),
             "QKRN_SOME_THING_SIZE"),
      OneWay("BrushSecond", "QkrnBrushSecondRecord", sizeof(QkrnBrushSecondRecord),
             "QKRN_BRUSH_SECOND_SIZE"),
      OneWay("qkhcbAddCharge", "QkrnChargeRecord", sizeof(QkrnChargeRecord), "QKRN_CHARGE_SIZE"),
      OneWay("AppUpMachine", "QkrnAppUpRecord", sizeof(QkrnAppUpRecord), "QKRN_APPUP_SIZE"),
      OneWay("AppDownMachine", "QkrnCardRecord", sizeof(QkrnCardRecord), "QKRN_CARD_SIZE"),
      OneWay("SetScanServerIP", "QkrnScanServerRecord", sizeof(QkrnScanServerRecord),
             "QKRN_SCAN_SERVER_SIZE"),
      OneWay("AIOBrushCard", "QkrnCardRecord", sizeof(QkrnCardRecord), "QKRN_CARD_SIZE"),
      OneWay("AIOBrushSecond", "QkrnAioSecondRecord", sizeof(QkrnAioSecondRecord),
             "QKRN_AIO_SECOND_SIZE"),
      OneWay("SetPoliceCenterInfo", "QkrnPoliceCenterRecord", sizeof(QkrnPoliceCenterRecord),
             "QKRN_POLICE_CENTER_SIZE"),
      {"GetActivation",
       "QkrnActivationRecord",
       "`QkrnActivationRecord`",
       sizeof(QkrnActivationRecord),
       "QKRN_ACTIVATION_SIZE",
       {{kNotRegistered, "untouched"},
        {kBadArgument, kNoRecord},
        {kAnswered,
         "`cbIDCard` as the caller gave it; reply item *n* in the field of item *n* (`sCardID` "
         "item 1, `sIDCard` item 6, `item15` item 15, `slots` items 16 to 25), texts cut between "
         "characters to their field; every field without an item, and `reserved`, zero"},
        {kOther,
         "cleared: `cbIDCard` as the caller gave it (at most 31 bytes, cut between characters), "
         "every other byte zero"}}},
      {"qkhcbGetSomeStr",
       "QkrnTextQueryBuffer",
       "`QkrnTextQueryBuffer`",
       sizeof(QkrnTextQueryBuffer),
       "QKRN_TEXT_QUERY_SIZE",
       {{kBadArgument, "none (null buffer)"},
        {kAnswered,
         "`request` untouched; with a result *n* above 0, `answer` holds the reply's *n* bytes and "
         "a NUL at `answer[n]`; with a result of 0, as below"},
        {kOther,
         "`request` untouched; `answer` starts with the library's reply token (decimal digits) "
         "and a NUL, the rest of it as the caller left it"}}},
      {"GetDATAttr",
       "QkrnAttrBuffer",
       "`QkrnAttrBuffer`",
       sizeof(QkrnAttrBuffer),
       "QKRN_ATTR_SIZE",
       {{kBadArgument, "none (null buffer)"},
        {kAnswered,
         "with a result *n* above 0, slot *i* holds reply item *i* and a NUL (cut at 100 bytes "
         "between characters), the slots without an item empty (first byte NUL), `reserved` "
         "untouched; with a result of 0, as below"},
        {kOther,
         "every slot empty (its first byte NUL; slot 0's next bytes hold the rest of the reply "
         "token), the other bytes and `reserved` as the caller left them"}}},
      {"GetMember",
       nullptr,
       "`buffer`, `capacity`, `length`",
       0,
       nullptr,
       {{kAnswered,
         "result 0: the list's bytes in `buffer[0 .. *length - 1]`, no NUL after them, the rest "
         "untouched, `*length` its size; any other result (the helper's own answer, 1 and 2 "
         "included): `buffer` and `*length` untouched"},
        {kTooSmall, "`*length` holds the size the list needs; `buffer` untouched"},
        {kNoMemberFile,
         "`buffer` and `*length` untouched (no `mem.dat` beside the caller's `.exe`, or one that "
         "could not be opened, read or unscrambled)"},
        {kOther, "`buffer` and `*length` untouched"}}},
      {"GetLastCallStatus",
       "QkrnCallStatus",
       "`QkrnCallStatus`",
       sizeof(QkrnCallStatus),
       "QKRN_CALL_STATUS_SIZE",
       {}},
  };
  return table;
}

const Facts* FindFacts(const std::string& name) {
  for (const Facts& f : FactsTable())
    if (name == f.name) return &f;
  return nullptr;
}

const char* LeavesFor(const Facts& f, int outcome) {
  for (const Leaves& l : f.leaves)
    if (l.outcome == outcome || l.outcome == kOther) return l.text;
  return nullptr;
}

// ---- one export as the reference shows it

enum class Kind { Register, Forward, Query, Member, Status };

struct Row {
  Kind kind = Kind::Forward;
  DefExport def;
  const Facts* facts = nullptr;
  std::string code;     // what goes to the helper
  std::string wire;     // bytes on the wire
  std::string window;   // where it goes
  std::string gate;
  std::string wait;
  std::string result;   // what the result means
  std::string logged;   // record fields in the log
  std::vector<int> outcomes;
  std::map<int, std::string> resultOf;  // per outcome
  int32_t codeValue = 0;
  uint32_t size = 0;
  uint32_t waitMs = 0;
  bool gated = false;
  std::string shortWindow;
};

std::string ShortWindow(Target t) {
  switch (t) {
    case Target::Cashier: return "cashier";
    case Target::Server: return "server";
    case Target::CashierThenServer: return "cashier, else server";
  }
  return "?";
}

std::string Ms(uint32_t ms) { return std::to_string(ms) + " ms"; }

std::string WindowText(Target t) {
  switch (t) {
    case Target::Cashier:
      return "cashier (`TfrmHelperCon`) only; on a PC with the server side alone there is no "
             "window";
    case Target::Server:
      return "server (`TfrmHelperSvr`) only";
    case Target::CashierThenServer:
      return "cashier (`TfrmHelperCon`); the server (`TfrmHelperSvr`) only when no cashier "
             "window is found, not when the send to the cashier fails or times out";
  }
  return "?";
}

std::string GateText(Gate g) {
  return g == Gate::Gated ? "gated: sends nothing until a `RegisterToQK` of this process has sent"
                          : "not gated: sends whether or not the process has registered";
}

std::string WaitText(uint32_t ms) {
  return Ms(ms) + " at most for the answer; at once when the window is hung";
}

std::string LoggedText(RecordLines l) {
  switch (l) {
    case RecordLines::None: return "nothing";
    case RecordLines::CardNumber: return "the card number (`scard`)";
    case RecordLines::ScanServer: return "`IsOpen` (in the receipt line) and `ServerIP`";
    case RecordLines::PoliceCenter: return "`IsOpen` (in the receipt line), `IP`, `Port`, `AreaCode`";
  }
  return "?";
}

// The outcomes of an export that sends by a target rule.
std::vector<int> SendingOutcomes(Gate gate, bool query) {
  std::vector<int> o = {kAnswered};
  if (gate == Gate::Gated) o.push_back(kNotRegistered);
  o.insert(o.end(), {kNoWindow, kSendFailed, kTimedOut});
  if (query) o.push_back(kNoReply);
  o.push_back(kBadArgument);
  return o;
}

void ResultsFrom(Row& r, uint32_t start, const std::string& answered) {
  for (int o : r.outcomes) r.resultOf[o] = std::to_string(start);
  r.resultOf[kAnswered] = answered;
}

// What every export that sends its record by a target rule shares.
Row CopyDataRow(Kind kind, int32_t code, uint32_t size, Target target, Gate gate, uint32_t waitMs,
                bool query) {
  Row r;
  r.kind = kind;
  r.codeValue = code;
  r.size = size;
  r.code = std::to_string(code) + " (WM_COPYDATA data code)";
  r.wire = std::to_string(size + 1) + " bytes: the record and one zero byte";
  r.window = WindowText(target);
  r.shortWindow = ShortWindow(target);
  r.gate = GateText(gate);
  r.gated = gate == Gate::Gated;
  r.waitMs = waitMs;
  r.wait = WaitText(waitMs);
  r.outcomes = SendingOutcomes(gate, query);
  return r;
}

Row FromForward(const qk::ForwardRow& f) {
  Row r = CopyDataRow(Kind::Forward, f.code, f.size, f.target, f.gate, f.waitMs, false);
  r.logged = LoggedText(f.lines);
  if (f.result == ForwardResult::AnswerWord) {
    r.result = "the helper's answer word, any 32-bit value, passed on; 0 when the helper did not "
               "answer in time or nothing was sent";
    ResultsFrom(r, 0, "the helper's answer word");
  } else {
    r.result = "the send's status: nonzero when the helper handled the message in time (its "
               "answer word is dropped); 0 otherwise";
    ResultsFrom(r, 0, "the send's status, nonzero");
  }
  return r;
}

Row FromRegister(const qk::SendRow& g) {
  Row r = CopyDataRow(Kind::Register, g.code, g.size, g.target, g.gate, g.waitMs, false);
  r.gate += "; every send it makes, answered or not, opens the gate of the other exports for "
            "the whole process, until the DLL is unloaded";
  r.logged = "nothing (the record is the host's, passed through unread)";
  r.result = "the helper's answer word, passed on; 0 when no window answered in time";
  ResultsFrom(r, 0, "the helper's answer word");
  return r;
}

Row FromQuery(const qk::QueryRow& q) {
  Row r = CopyDataRow(Kind::Query, q.code, q.size, q.target, q.gate, q.waitMs, true);
  r.wire = std::to_string(q.size + 1) + " bytes: the record with the reply token at offset " +
           std::to_string(q.tokenOffset) + ", and one zero byte";
  r.logged = q.answer == QueryAnswer::Word ? "`sCardID`, `cbIDCard`, `sIDCard`" : "nothing";
  const std::string reply = "the reply, value `" + std::string(q.replyPrefix) +
                            "<token>` in `HKLM\\Software\\Brivane\\qkrnEx`";
  if (q.answer == QueryAnswer::Word) {
    r.result = "the helper's answer word, passed on, whether or not a reply came; 0 when the "
               "helper did not answer in time or nothing was sent. The record is filled from " +
               reply;
    ResultsFrom(r, 0, "the helper's answer word");
    r.resultOf[kNoReply] = "the helper's answer word";
  } else {
    r.result = "*n*, the length in bytes of " + reply +
               ", when the helper answered *n* and a reply of exactly *n* bytes was copied; "
               "0 otherwise";
    ResultsFrom(r, 0, "*n*, the reply's length; 0 when the helper answered 0 (no reply)");
  }
  return r;
}

Row FromMember(const qk::MemberRow& m) {
  Row r;
  r.kind = Kind::Member;
  r.codeValue = m.message;
  r.size = 0;
  r.code = std::to_string(m.message) + " (a private message, both parameters 0; not a data code)";
  r.wire = "no data: the list comes back in `" + std::string(m.fileName) +
           "`, written by the host beside the caller's `.exe`, read once and deleted";
  r.window = "the server (`TfrmHelperSvr`) when a file `" + std::string(m.markerName) +
             "` is beside the caller's `.exe`, else the cashier (`TfrmHelperCon`); no fallback "
             "from one side to the other";
  r.shortWindow = "by `" + std::string(m.markerName) + "`";
  r.gate = GateText(m.gate);
  r.gated = m.gate == Gate::Gated;
  r.waitMs = m.waitMs;
  r.wait = WaitText(m.waitMs);
  r.logged = "nothing";
  r.outcomes = {kAnswered, kNotRegistered, kNoWindow,    kSendFailed,
                kTimedOut, kBadArgument,   kTooSmall,    kNoMemberFile};
  r.result = "`QKRN_MEMBER_COPIED` (0): the list was copied; `QKRN_MEMBER_NONE` (1): nothing "
             "copied; `QKRN_MEMBER_TOO_SMALL` (2): `*length` holds the size needed; any other "
             "value, and 1 or 2 when the status says ANSWERED: the helper's own answer, nothing "
             "copied";
  ResultsFrom(r, m.start,
              "0 (`QKRN_MEMBER_COPIED`), or the helper's own answer other than 0 (1 and 2 "
              "included)");
  r.resultOf[kTooSmall] = std::to_string(QKRN_MEMBER_TOO_SMALL);
  r.resultOf[kNoMemberFile] = std::to_string(QKRN_MEMBER_NONE);
  return r;
}

Row StatusRow() {
  Row r;
  r.kind = Kind::Status;
  r.code = "none: nothing is sent";
  r.wire = "none";
  r.window = "none";
  r.shortWindow = "-";
  r.gate = "not gated";
  r.wait = "none: it returns at once";
  r.logged = "nothing: it writes no log line";
  r.result = "0: `*status` filled with the calling thread's last call of another export; 1: "
             "this thread has made no such call (every field after `size` zero); -1: a null "
             "pointer, or `size` is not `sizeof(QkrnCallStatus)` (nothing written)";
  return r;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

std::string Anchor(const DefExport& d) {
  std::string a = std::to_string(d.ordinal) + "-" + d.name;
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  return a;
}

void Summary(std::ostringstream& o, const std::vector<Row>& rows) {
  o << "| Ordinal | Export | Record | Bytes | Helper code | Window | Gated | Time-out |\n";
  o << "|---|---|---|---|---|---|---|---|\n";
  for (const Row& r : rows) {
    o << "| " << r.def.ordinal << " | [`" << r.def.name << "`](#" << Anchor(r.def) << ") | "
      << (r.facts->type ? "`" + std::string(r.facts->type) + "`" : r.facts->record)
      << " | " << (r.facts->size ? std::to_string(r.facts->size) : std::string("capacity"))
      << " | " << (r.kind == Kind::Status ? std::string("-") : std::to_string(r.codeValue))
      << " | " << r.shortWindow << " | " << (r.gated ? "yes" : "no") << " | "
      << (r.kind == Kind::Status ? std::string("-") : Ms(r.waitMs)) << " |\n";
  }
}

void Section(std::ostringstream& o, const Row& r) {
  o << "\n## " << r.def.ordinal << " " << r.def.name << "\n\n";
  o << "| | |\n|---|---|\n";
  o << "| Ordinal, stdcall name | " << r.def.ordinal << ", `" << r.def.symbol << "` |\n";
  if (r.facts->size)
    o << "| Record | " << r.facts->record << ", " << r.facts->size << " bytes (`"
      << r.facts->sizeMacro << "`) |\n";
  else
    o << "| Arguments | " << r.facts->record << " |\n";
  o << "| Helper code | " << r.code << " |\n";
  o << "| To the host | " << r.wire << " |\n";
  o << "| Window | " << r.window << " |\n";
  o << "| Gate | " << r.gate << " |\n";
  o << "| Time-out | " << r.wait << " |\n";
  o << "| Result | " << Escape(r.result) << " |\n";
  o << "| Logged from the record | " << r.logged << " |\n";
  if (r.kind == Kind::Status) {
    o << "\nIt reports no outcome of its own, and calling it leaves the status as it was. "
         "`QkrnCallStatus` afterwards: on 0 every field filled (`exportName` NUL-terminated); "
         "on 1 every field after `size` zero; on -1 untouched.\n";
    return;
  }
  o << "\n| Outcome (`GetLastCallStatus`) | Result | `helperCode`, `window` | The caller's "
    << (r.kind == Kind::Member ? "buffer" : "record") << " afterwards |\n";
  o << "|---|---|---|---|\n";
  for (int outcome : r.outcomes) {
    o << "| `" << OutcomeName(outcome) << "` | " << r.resultOf.at(outcome) << " | "
      << (outcome == kNoMemberFile
              ? std::to_string(r.codeValue) +
                    ", the window it went to; 0, 0 when the caller's `.exe` path could not be had"
              : Sent(outcome) ? std::to_string(r.codeValue) + ", the window it went to" : "0, 0")
      << " | " << LeavesFor(*r.facts, outcome) << " |\n";
  }
}

}  // namespace

Tables LibraryTables(const std::string& defText) {
  Tables t;
  t.forward = qk::kForwardTable;
  t.forwardCount = qk::kForwardRowCount;
  t.queries = qk::kQueryTable;
  t.queryCount = std::size(qk::kQueryTable);
  t.registration = qk::kRegisterRow;
  t.member = qk::kMemberRow;
  t.defText = defText;
  return t;
}

std::vector<std::string> DescribedExports() {
  std::vector<std::string> names;
  for (const Facts& f : FactsTable()) names.push_back(f.name);
  return names;
}

bool ParseDef(const std::string& defText, std::vector<DefExport>* exports, std::string* error) {
  exports->clear();
  std::istringstream in(defText);
  std::string line;
  bool inExports = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == ';') continue;
    if (first == "EXPORTS") {
      inExports = true;
      continue;
    }
    if (!inExports) continue;
    DefExport e;
    std::string eq, ordinal, rest;
    e.name = first;
    if (!(words >> eq >> e.symbol >> ordinal) || eq != "=" || ordinal.size() < 2 ||
        ordinal[0] != '@' || (words >> rest) ||
        e.symbol.compare(0, e.name.size() + 1, e.name + "@") != 0) {
      *error = "the .def line \"" + line + "\" is not \"Name = Name@n @ordinal\"";
      return false;
    }
    try {
      e.ordinal = std::stoi(ordinal.substr(1));
    } catch (...) {
      *error = "the .def line \"" + line + "\" has no ordinal";
      return false;
    }
    exports->push_back(e);
  }
  std::sort(exports->begin(), exports->end(),
            [](const DefExport& a, const DefExport& b) { return a.ordinal < b.ordinal; });
  if (exports->empty()) {
    *error = "the .def names no export";
    return false;
  }
  return true;
}

bool WriteReference(const Tables& tables, std::string* out, std::string* error) {
  std::vector<DefExport> defs;
  if (!ParseDef(tables.defText, &defs, error)) return false;

  // Every row of the library's tables, by name.
  std::map<std::string, Row> byName;
  auto add = [&](const std::string& name, Row row) {
    if (!byName.emplace(name, std::move(row)).second) {
      *error = "the library's tables have two rows for " + name;
      return false;
    }
    return true;
  };
  if (!add(tables.registration.name, FromRegister(tables.registration))) return false;
  for (std::size_t i = 0; i < tables.forwardCount; ++i)
    if (!add(tables.forward[i].name, FromForward(tables.forward[i]))) return false;
  for (std::size_t i = 0; i < tables.queryCount; ++i)
    if (!add(tables.queries[i].name, FromQuery(tables.queries[i]))) return false;
  if (!add(tables.member.name, FromMember(tables.member))) return false;
  if (!add("GetLastCallStatus", StatusRow())) return false;

  std::set<std::string> described;
  for (const Facts& f : FactsTable()) described.insert(f.name);
  std::set<std::string> exported;
  std::vector<Row> rows;
  for (const DefExport& d : defs) {
    if (!exported.insert(d.name).second) {
      *error = "the .def exports " + d.name + " twice";
      return false;
    }
    auto it = byName.find(d.name);
    if (it == byName.end()) {
      *error = d.name + " is exported, but no table of the library has a row for it";
      return false;
    }
    Row row = it->second;
    row.def = d;
    row.facts = FindFacts(d.name);
    if (row.facts == nullptr) {
      *error = d.name + " has no row in the generator's table of what each export leaves "
                        "(tools/exportdoc/ExportDoc.cpp)";
      return false;
    }
    if (row.kind != Kind::Member && row.kind != Kind::Status && row.facts->size != row.size) {
      *error = d.name + ": the library's row sends " + std::to_string(row.size) +
               " bytes, but its record " + row.facts->record + " has " +
               std::to_string(row.facts->size);
      return false;
    }
    for (int o : row.outcomes) {
      if (LeavesFor(*row.facts, o) == nullptr) {
        *error = d.name + ": the generator's table says nothing of its record after " +
                 OutcomeName(o);
        return false;
      }
    }
    rows.push_back(std::move(row));
  }
  for (const auto& [name, row] : byName) {
    if (!exported.count(name)) {
      *error = name + " has a row in the library's tables but is not exported by the .def";
      return false;
    }
  }
  for (const std::string& name : described) {
    if (!exported.count(name)) {
      *error = name + " is described by the generator's table but not exported by the .def";
      return false;
    }
  }

  std::ostringstream o;
  o << "# qkRN.dll: every export\n\n"
       "Written by `exportdoc` from the library's own tables (its export table, the forwarding\n"
       "table, the rows of registration, the queries and the member list, and the records and\n"
       "sizes of `qkrn.h`); do not edit it by hand. `./build.sh docs` writes it again, and the\n"
       "tests fail when it differs from what the tables give.\n\n"
       "Every export is `__stdcall` and returns a 32-bit result; records are the caller's, "
       "packed,\n"
       "texts GBK. After any call of the first twenty, `GetLastCallStatus` on the same thread\n"
       "tells what it came to; [threads.md](threads.md) says what to do for each outcome and\n"
       "how long a call may block. `helperCode`, `window` and `sendError` are 0 when nothing\n"
       "was sent; `sendError` is a failed send's last error, 0 when it got through (1400: the window is gone; 5: refused,\n"
       "e.g. an elevated host; 1460: timed out or hung).\n\n";
  Summary(o, rows);
  o << "\nGated: sends nothing until a `RegisterToQK` of the process has sent to a window.\n"
       "Window \"cashier, else server\": the server side only when no cashier window is found.\n";
  for (const Row& r : rows) Section(o, r);
  *out = o.str();
  return true;
}

}  // namespace qkdoc
