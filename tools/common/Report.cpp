/*
 * Formats check results as text, writes them to a stream as they come and keeps the counts that
 * the exit status is taken from. The set of hints printed so far is shared by the whole report.
 */
#include "Report.h"

#include "Messages.h"
#include "Output.h"

namespace qkcall {

const char* VerdictWord(Verdict v) {
  switch (v) {
    case Verdict::Ok: return "OK";
    case Verdict::Pass: return "PASS";
    case Verdict::Warn: return "WARN";
    case Verdict::Fail: return "FAIL";
    case Verdict::Skip: return "SKIP";
  }
  return "?";
}

Report::Report() : out_(&qkout::Out()) {}

void Report::Group(const std::string& heading) {
  out_->Write((any_ ? "\n[" : "[") + heading + "]\n");
  any_ = true;
}

void Report::Line(Verdict v, const std::string& check, const std::string& found,
                  const std::string& hint) {
  any_ = true;
  if (v == Verdict::Fail) ++failures_;
  if (v == Verdict::Warn) ++warnings_;
  if (v == Verdict::Ok || v == Verdict::Pass) ++passes_;
  if (v == Verdict::Skip) ++skips_;
  std::string line = VerdictWord(v);
  // "OK" is padded to six columns like "WARN", so the check names line up; the hint's indent is
  // the same six.
  line.resize(6, ' ');
  line += check;
  if (!found.empty()) line += ": " + found;
  line += "\n";
  // The insert comes last, so a hint passed with an OK line is not recorded and can still be
  // printed later.
  if (!hint.empty() && (v == Verdict::Warn || v == Verdict::Fail) && hints_.insert(hint).second) {
    // "hint: ..." / "提示：..." (a full-width colon brings its own room).
    const std::string word = qkmsg::Text(qkmsg::Id::kHintWord);
    line += "      " + word + (!word.empty() && word.back() == ':' ? " " : "") + hint + "\n";
  }
  out_->Write(line);
}

}  // namespace qkcall
