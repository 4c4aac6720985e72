// One line per check, in the same form for `doctor` and `check-host`:
//
//   OK    <check>: <what was found>
//   WARN  <check>: <what was found>
//         hint: <what to do, in plain words>
//   FAIL  <check>: <what was found>
//         hint: <what to do>
//
// `check-host` says PASS where `doctor` says OK, and SKIP for a check that
// could not be made. Checks may be grouped under a heading; a hint that was
// given once is not repeated (one cause, one hint). The exit status is 1
// when any line failed, else 0.
#pragma once

#include <set>
#include <string>

namespace qkout {
class Stream;
}

namespace qkcall {

enum class Verdict { Ok, Pass, Warn, Fail, Skip };

const char* VerdictWord(Verdict v);

class Report {
 public:
  Report();  // to the standard output
  explicit Report(qkout::Stream& out) : out_(&out) {}
  // A heading for the checks after it; an empty line before it unless it
  // is the first.
  void Group(const std::string& heading);
  // One check (texts in UTF-8). hint is printed on its own line below, for
  // WARN and FAIL, unless the same hint was printed before.
  void Line(Verdict v, const std::string& check, const std::string& found,
            const std::string& hint = std::string());
  int Failures() const { return failures_; }
  int Warnings() const { return warnings_; }
  int Passes() const { return passes_; }
  int Skips() const { return skips_; }
  int ExitCode() const { return failures_ > 0 ? 1 : 0; }

 private:
  qkout::Stream* out_;
  bool any_ = false;
  int failures_ = 0;
  int warnings_ = 0;
  int passes_ = 0;
  int skips_ = 0;
  std::set<std::string> hints_;
};

}  // namespace qkcall
