#include "Report.h"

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

void Report::Line(Verdict v, const std::string& check, const std::string& found,
                  const std::string& hint) {
  if (v == Verdict::Fail) ++failures_;
  if (v == Verdict::Warn) ++warnings_;
  std::string line = VerdictWord(v);
  line.resize(6, ' ');
  line += check;
  if (!found.empty()) line += ": " + found;
  line += "\n";
  if (!hint.empty() && (v == Verdict::Warn || v == Verdict::Fail))
    line += "      hint: " + hint + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace qkcall
