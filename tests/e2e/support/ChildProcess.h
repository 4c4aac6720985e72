// Runs a program of the bin folder as a child process with its standard
// output and error captured, for the tests of the tools. The children get
// QKCALLER_LANG=en, so that the tools' messages compared are the English
// ones; a test that wants Chinese says --lang zh.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// The tools write Windows line ends to a pipe: out and err have each CR LF
// turned into LF, outBytes and errBytes are the bytes as written.
struct ChildResult {
  bool started = false;
  bool finished = false;  // false: killed after the time-out
  DWORD exitCode = 0;
  std::string out;
  std::string err;
  std::string outBytes;
  std::string errBytes;
};

// CR LF as LF.
std::string WithoutCr(const std::string& text);

// Runs "<exe dir><program> <arguments>" (arguments as one command-line
// text) and waits at most timeoutMs.
ChildResult RunChild(const std::string& program, const std::string& arguments,
                     DWORD timeoutMs = 60000);
// The same for a program given by its full path, run in workDir (the bin
// folder when empty).
ChildResult RunProgram(const std::string& path, const std::string& arguments,
                       DWORD timeoutMs = 60000, const std::string& workDir = "");

// A child that runs in the background until Wait().
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::string& program, const std::string& arguments);
  bool StartPath(const std::string& path, const std::string& arguments,
                 const std::string& workDir = "");
  // Waits at most timeoutMs, then kills; the output so far.
  ChildResult Wait(DWORD timeoutMs);
  // The output read so far (thread-safe).
  std::string OutSoFar();

 private:
  struct State;
  State* state_ = nullptr;
};

}  // namespace e2e
