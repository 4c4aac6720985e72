// One line per check, in the same form for `doctor` and `check-host`:
//
//   OK    <check>: <what was found>
//   WARN  <check>: <what was found>
//         hint: <what to do, in plain words>
//   FAIL  <check>: <what was found>
//         hint: <what to do>
//
// `check-host` says PASS where `doctor` says OK, and SKIP for a check that
// could not be made. The exit status is 1 when any line failed, else 0.
#pragma once

#include <cstdio>
#include <string>

namespace qkcall {

enum class Verdict { Ok, Pass, Warn, Fail, Skip };

const char* VerdictWord(Verdict v);

class Report {
 public:
  explicit Report(std::FILE* out = stdout) : out_(out) {}
  // One check. hint is printed on its own line below, for WARN and FAIL.
  void Line(Verdict v, const std::string& check, const std::string& found,
            const std::string& hint = std::string());
  int Failures() const { return failures_; }
  int Warnings() const { return warnings_; }
  int ExitCode() const { return failures_ > 0 ? 1 : 0; }

 private:
  std::FILE* out_;
  int failures_ = 0;
  int warnings_ = 0;
};

}  // namespace qkcall
