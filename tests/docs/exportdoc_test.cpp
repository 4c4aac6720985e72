// The export reference and its generator: the committed docs/exports.md is
// what the library's tables give; a changed row of any table changes that
// export's section (so the committed file no longer matches); tables and
// the generator's own table that do not fit together stop it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportDoc.h"

namespace {

// Binary mode keeps line ends as they are on disk, so a CRLF in a committed file counts as a
// difference from generated text with a bare LF. A file that cannot be opened gives an empty
// string, not an error; a caller that depends on the file has to check for that.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(QK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Read on the first call and kept for the whole run, so the returned reference stays valid and
// every test sees the same text.
const std::string& DefText() {
  static const std::string text = ReadSource("src/qkRN/qkRN.def");
  return text;
}

// A failed generation marks the test as failed but does not stop it: the caller goes on with
// whatever was written to out.
std::string Generate(const qkdoc::Tables& t) {
  std::string out, error;
  EXPECT_TRUE(qkdoc::WriteReference(t, &out, &error)) << error;
  return out;
}

// Used for the failure message only, not to decide equality: getline drops the line ends, so two
// texts that differ just in a final newline give "none" here.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l, r;
  for (int line = 1;; ++line) {
    bool more = static_cast<bool>(std::getline(x, l));
    bool moreToo = static_cast<bool>(std::getline(y, r));
    if (!more && !moreToo) return "none";
    // When one text is a prefix of the other, the shorter one shows as "(end)"; its string must
    // not be printed then, as the last getline read nothing.
    if (!more || !moreToo || l != r)
      return "line " + std::to_string(line) + ":\n  committed: " + (more ? l : "(end)") +
             "\n  generated: " + (moreToo ? r : "(end)");
  }
}

// The section of one export: from its heading to the next.
std::string SectionOf(const std::string& doc, const std::string& name) {
  // The headings carry the ordinal, which only the .def knows, so it is parsed again to build the
  // exact heading.
  std::vector<qkdoc::DefExport> defs;
  std::string error;
  if (!qkdoc::ParseDef(DefText(), &defs, &error)) return "";
  for (const auto& d : defs) {
    if (d.name != name) continue;
    // For GetMember with ordinal 7 this is "\n## 7 GetMember\n". The newlines at both ends make it
    // match a whole line, so a name that is the beginning of a longer one cannot find the wrong
    // section.
    const std::string heading = "\n## " + std::to_string(d.ordinal) + " " + name + "\n";
    std::size_t at = doc.find(heading);
    if (at == std::string::npos) return "";
    // The search starts behind the heading so that it does not find itself. The last section has
    // no successor and runs to the end of the document.
    std::size_t end = doc.find("\n## ", at + heading.size());
    return doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // Empty stands for an unknown name as well as for a .def that does not parse or a missing
  // heading.
  return "";
}

// Copies of the library's tables that a case may change.
struct TableCopy {
  // Vectors, not arrays, so that a case can add a row as well as edit one; the library's own
  // tables stay unchanged for the other tests.
  std::vector<qk::ForwardRow> forward{std::begin(qk::kForwardTable), std::end(qk::kForwardTable)};
  std::vector<qk::QueryRow> queries{std::begin(qk::kQueryTable), std::end(qk::kQueryTable)};
  qk::SendRow registration = qk::kRegisterRow;
  qk::MemberRow member = qk::kMemberRow;
  std::string def = DefText();

  // The reference points into the vector and is lost once a row is added. An unknown name throws,
  // so a case with a stale name fails instead of changing nothing.
  qk::ForwardRow& Forward(const std::string& name) {
    for (auto& r : forward)
      if (name == r.name) return r;
    throw std::runtime_error("no forwarding row " + name);
  }
  qk::QueryRow& Query(const std::string& name) {
    for (auto& r : queries)
      if (name == r.name) return r;
    throw std::runtime_error("no query row " + name);
  }
  // The result points into this copy's vectors: it may be used only while the copy lives and no
  // row is added to it. Call it after the case's change, so that pointers and counts match the
  // edited rows.
  qkdoc::Tables Tables() const {
    qkdoc::Tables t = qkdoc::LibraryTables(def);
    t.forward = forward.data();
    t.forwardCount = forward.size();
    t.queries = queries.data();
    t.queryCount = queries.size();
    t.registration = registration;
    t.member = member;
    return t;
  }
};

TEST(ExportReference, CommittedFileIsWhatTheLibrarysTablesGive) {
  const std::string committed = ReadSource("docs/exports.md");
  // ReadSource gives an empty text for a file it cannot open; stopping here names that cause
  // instead of a difference at the first line.
  ASSERT_FALSE(committed.empty()) << "docs/exports.md is missing";
  const std::string generated = Generate(qkdoc::LibraryTables(DefText()));
  // Compared as a bool on purpose: EXPECT_EQ would print both documents whole, while this shows
  // just the first differing line.
  EXPECT_TRUE(committed == generated)
      << "docs/exports.md is out of date; ./build.sh docs writes it again. First difference, "
      << FirstDifference(committed, generated);
}

TEST(ExportReference, TheGeneratorDescribesExactlyTheExportsOfTheLibrary) {
  std::vector<qkdoc::DefExport> defs;
  std::string error;
  ASSERT_TRUE(qkdoc::ParseDef(DefText(), &defs, &error)) << error;
  // Three independent lists of names: the .def, the library's rows and the generator's own table.
  // Comparing the last two with the first catches an export added to or dropped from one of them
  // alone.
  std::set<std::string> exported, rows, described;
  for (const auto& d : defs) exported.insert(d.name);
  for (const auto& r : qk::kForwardTable) rows.insert(r.name);
  for (const auto& r : qk::kQueryTable) rows.insert(r.name);
  rows.insert(qk::kRegisterRow.name);
  rows.insert(qk::kMemberRow.name);
  rows.insert("GetLastCallStatus");  // it sends nothing: no row of its own
  // A set would swallow a name listed twice, so each insertion has to report that the name is new.
  for (const auto& n : qkdoc::DescribedExports()) EXPECT_TRUE(described.insert(n).second) << n;
  // The set comparisons would still pass if an export vanished from all three lists together; the
  // fixed count catches that. Adding or removing an export means changing it.
  EXPECT_EQ(exported.size(), 21u);
  EXPECT_EQ(described, exported) << "the generator's table and the .def";
  EXPECT_EQ(rows, exported) << "the library's rows and the .def";
}

TEST(ExportReference, EverySectionNamesItsOutcomesOnce) {
  const std::string doc = Generate(qkdoc::LibraryTables(DefText()));
  // Each export's section lists each outcome it can report once; gated ones
  // NOT_REGISTERED, queries NO_REPLY, GetMember its two own.
  struct Want {
    const char* name;
    std::vector<const char*> has, hasNot;
  };
  const Want wants[] = {
      {"BrushCardInfoToQK", {"NOT_REGISTERED", "NO_WINDOW", "SEND_FAILED", "TIMED_OUT", "BAD_ARGUMENT"},
       {"NO_REPLY", "BUFFER_TOO_SMALL", "NO_MEMBER_FILE"}},
      {"GetSomeThing", {"NO_WINDOW", "TIMED_OUT"}, {"NOT_REGISTERED", "NO_REPLY"}},
      {"RegisterToQK", {"NO_WINDOW", "SEND_FAILED"}, {"NOT_REGISTERED", "NO_REPLY"}},
      {"GetActivation", {"NOT_REGISTERED", "NO_REPLY"}, {"BUFFER_TOO_SMALL"}},
      {"qkhcbGetSomeStr", {"NO_REPLY"}, {"NOT_REGISTERED", "NO_MEMBER_FILE"}},
      {"GetDATAttr", {"NO_REPLY"}, {"NOT_REGISTERED"}},
      {"GetMember", {"NOT_REGISTERED", "BUFFER_TOO_SMALL", "NO_MEMBER_FILE"}, {"NO_REPLY"}},
      {"GetLastCallStatus", {}, {"QKRN_STATUS_"}},
  };
  for (const Want& w : wants) {
    const std::string section = SectionOf(doc, w.name);
    ASSERT_FALSE(section.empty()) << w.name;
    for (const char* o : w.has) {
      // The bars and backticks make this match a whole table cell, so an outcome merely mentioned
      // in the section's prose is not counted.
      const std::string cell = std::string("| `QKRN_STATUS_") + o + "` |";
      std::size_t first = section.find(cell);
      EXPECT_NE(first, std::string::npos) << w.name << " lacks " << o;
      // If the cell was not found, first + 1 wraps to 0 and the search runs over the section
      // again, finds nothing and adds no second failure.
      EXPECT_EQ(section.find(cell, first + 1), std::string::npos) << w.name << " twice " << o;
    }
    // Looser than the cell above: without the bars, a mention in the prose fails as well.
    for (const char* o : w.hasNot)
      EXPECT_EQ(section.find(std::string("`QKRN_STATUS_") + o), std::string::npos)
          << w.name << " has " << o;
  }
}

// A case's name for the test's: its description with every other character
// than a letter or a digit as "_".
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& i) {
  // The descriptions must stay distinct after the replacement, since test names have to be unique:
  // ".def" and "_def" would both become "_def".
  std::string n = i.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// A changed row of one of the library's tables: the reference changes in that
// export's section, and every other export's section stays as it was.
struct Change {
  const char* what;
  const char* exportName;
  std::function<void(TableCopy&)> apply;
};

class ChangedRow : public ::testing::TestWithParam<Change> {};

// Both documents come from the same .def text, so the ordinals and headings agree and a difference
// can come only from the changed row.
TEST_P(ChangedRow, ChangesThatExportsSectionAndNoOther) {
  const Change& c = GetParam();
  const std::string original = Generate(qkdoc::LibraryTables(DefText()));
  TableCopy copy;
  c.apply(copy);
  const std::string changed = Generate(copy.Tables());
  // Also fails when a case sets the value that the library already has, so a case cannot pass by
  // changing nothing.
  ASSERT_NE(changed, original) << c.what << ": the committed reference would still match";
  EXPECT_NE(SectionOf(changed, c.exportName), SectionOf(original, c.exportName)) << c.what;
  std::vector<qkdoc::DefExport> defs;
  std::string error;
  ASSERT_TRUE(qkdoc::ParseDef(DefText(), &defs, &error));
  for (const auto& d : defs) {
    if (d.name == c.exportName) continue;
    EXPECT_EQ(SectionOf(changed, d.name), SectionOf(original, d.name)) << c.what << ": " << d.name;
  }
}

// One field per case, so a column that the generator does not show is found by name. A new value
// must still fit the generator's checks, or Generate fails before the sections are compared.
const Change kChanges[] = {
    {"forwarding wait", "AppUpMachine", [](TableCopy& t) { t.Forward("AppUpMachine").waitMs = 2000; }},
    {"forwarding code", "BrushSecond", [](TableCopy& t) { t.Forward("BrushSecond").code = 2599; }},
    {"forwarding target", "SMControl",
     [](TableCopy& t) { t.Forward("SMControl").target = qk::Target::Cashier; }},
    {"forwarding gate", "GetOnline", [](TableCopy& t) { t.Forward("GetOnline").gate = qk::Gate::Ungated; }},
    {"forwarding result", "AIOBrushCard",
     [](TableCopy& t) { t.Forward("AIOBrushCard").result = qk::ForwardResult::AnswerWord; }},
    {"forwarding record lines", "AddMember",
     [](TableCopy& t) { t.Forward("AddMember").lines = qk::RecordLines::CardNumber; }},
    {"query wait", "qkhcbGetSomeStr", [](TableCopy& t) { t.Query("qkhcbGetSomeStr").waitMs = 15000; }},
    {"query target", "GetActivation",
     [](TableCopy& t) { t.Query("GetActivation").target = qk::Target::CashierThenServer; }},
    {"query gate", "GetDATAttr", [](TableCopy& t) { t.Query("GetDATAttr").gate = qk::Gate::Gated; }},
    {"query token place", "GetDATAttr", [](TableCopy& t) { t.Query("GetDATAttr").tokenOffset = 101; }},
    {"registration target", "RegisterToQK",
     [](TableCopy& t) { t.registration.target = qk::Target::Cashier; }},
    {"member wait", "GetMember", [](TableCopy& t) { t.member.waitMs = 2000; }},
    {"member marker", "GetMember", [](TableCopy& t) { t.member.markerName = "qkSvr.exe"; }},
};

INSTANTIATE_TEST_SUITE_P(Tables, ChangedRow, ::testing::ValuesIn(kChanges),
CaseName<Change>);

// Tables that do not fit together: no reference, and the reason names what.
struct Mismatch {
  const char* what;
  std::function<void(TableCopy&)> apply;
  // Matched as a substring, so the rest of the message can be reworded freely.
  const char* reason;  // part of the error
};

class MismatchedTables : public ::testing::TestWithParam<Mismatch> {};

TEST_P(MismatchedTables, StopTheGeneratorWithTheReason) {
  const Mismatch& m = GetParam();
  TableCopy copy;
  m.apply(copy);
  std::string out = "untouched", error;
  EXPECT_FALSE(qkdoc::WriteReference(copy.Tables(), &out, &error)) << m.what;
  EXPECT_NE(error.find(m.reason), std::string::npos) << m.what << ": " << error;
}

// Replaces the first match only. The text must match exactly, spaces and line end included; if the
// .def no longer holds it, the throw keeps the case from running on an unchanged .def.
void Replace(std::string& s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the .def: " + from);
  s.replace(at, from.size(), to);
}

// Each case breaks one agreement between the .def, the rows and the header's records: 168 bytes
// against a record of 167, for example. The cases that append to the .def need its text to end
// with a newline, or the added line would join the last one.
const Mismatch kMismatches[] = {
    {"an export without a row", [](TableCopy& t) { t.def += "  AddCard = AddCard@4 @22\n"; },
     "AddCard is exported, but no table of the library has a row for it"},
    {"a row without an export",
     [](TableCopy& t) { Replace(t.def, "  GetMember = GetMember@12 @7\n", ""); },
     "GetMember has a row in the library's tables but is not exported"},
    {"a renamed forwarding row", [](TableCopy& t) { t.Forward("SMControl").name = "SMControl2"; },
     "SMControl is exported, but no table"},
    {"a row twice", [](TableCopy& t) { t.forward.push_back(t.forward.front()); },
     "two rows for BrushCardInfoToQK"},
    {"a size that is not the header's",
     [](TableCopy& t) { t.Forward("BrushCardInfoToQK").size = 168; },
     "BrushCardInfoToQK: the library's row sends 168 bytes, but its record `QkrnCardRecord` has 167"},
    {"a query size that is not the header's", [](TableCopy& t) { t.Query("GetDATAttr").size = 1010; },
     "GetDATAttr: the library's row sends 1010 bytes"},
    {"an export twice in the .def", [](TableCopy& t) { t.def += "  SMControl = SMControl@4 @23\n"; },
     "exports SMControl twice"},
    {"a .def line of another form", [](TableCopy& t) { t.def += "  Broken Broken@4\n"; },
     "is not \"Name = Name@n @ordinal\""},
    {"a .def symbol of another name",
     [](TableCopy& t) { Replace(t.def, "SMControl = SMControl@4", "SMControl = Other@4"); },
     "is not \"Name = Name@n @ordinal\""},
    {"no exports", [](TableCopy& t) { t.def = "LIBRARY qkRN.dll\nEXPORTS\n"; }, "names no export"},
};

// The prefix Tables can serve twice because the full test name also holds the fixture's name.
INSTANTIATE_TEST_SUITE_P(Tables, MismatchedTables, ::testing::ValuesIn(kMismatches),
CaseName<Mismatch>);

}  // namespace
