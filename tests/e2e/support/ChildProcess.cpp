/*
 * Starts a program with its output and error on pipes and gathers what it writes until it ends or
 * is killed. StartPath creates the pipes and the process, then gives each stream a Drain thread
 * that appends to a string in State. OutSoFar copies one of those strings under the shared lock
 * while the child runs; Wait ends the child if need be, joins the threads and hands the text over.
 * State lives from a successful start until Wait, so a null state_ means there is no child.
 */
#include "ChildProcess.h"

#include <mutex>
#include <thread>

#include "E2eSupport.h"

namespace e2e {

struct Child::State {
  PROCESS_INFORMATION pi = {};
  std::thread outReader, errReader;
  std::mutex lock;
  std::string out, err;
};

namespace {

// Set during static initialization, in this process's own environment; children inherit it because
// CreateProcessA below gets a null environment block.
const bool kEnglishChildren = ::SetEnvironmentVariableA("QKCALLER_LANG", "en") != 0;

// Reads the pipe until the child has ended and nothing is left in it. The
// end of the child, not the end of the pipe, ends the reading: a process the
// child started (Wine starts its desktop process on a first window) may hold
// the pipe's other end for much longer.
void Drain(HANDLE pipe, HANDLE process, std::string* into, std::mutex* lock) {
  char buf[4096];
  for (;;) {
    // Sampled before the peek on purpose: a child that writes and exits between the two calls
    // still counts as running here, so one more round fetches its last bytes.
    bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    DWORD avail = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) break;  // closed
    if (avail > 0) {
      DWORD n = 0;
      // Runs only when bytes are waiting, so it cannot block on a quiet pipe. With 10000 bytes
      // waiting, three rounds take 4096, 4096 and 1808.
      if (!::ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &n, nullptr) || n == 0)
        break;
      std::lock_guard<std::mutex> g(*lock);
      into->append(buf, n);
      continue;
    }
    if (ended) break;  // ended before the empty look: nothing more comes
    ::Sleep(5);
  }
  ::CloseHandle(pipe);
}

}  // namespace

Child::~Child() {
  if (state_ != nullptr) Wait(0);
}

bool Child::Start(const std::string& program, const std::string& arguments) {
  return StartPath(ExeDir() + program, arguments);
}

bool Child::StartPath(const std::string& path, const std::string& arguments,
                      const std::string& workDir) {
  // Makes the pipe ends inheritable. The read ends lose that again below, so that the child gets
  // only the ends it writes to.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) return false;
  if (!::CreatePipe(&errRead, &errWrite, &sa, 0)) {
    ::CloseHandle(outRead);
    ::CloseHandle(outWrite);
    return false;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  std::string cmd = "\"" + path + "\" " + arguments;
  // On the heap because the reader threads keep pointers to its strings and lock after this
  // function returns.
  auto* state = new State;
  BOOL ok = ::CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                             workDir.empty() ? ExeDir().c_str() : workDir.c_str(), &si,
                             &state->pi);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!ok) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    delete state;
    return false;
  }
  // Two threads, so that a child filling one pipe is not stuck while the other is being read.
  state->outReader = std::thread(Drain, outRead, state->pi.hProcess, &state->out, &state->lock);
  state->errReader = std::thread(Drain, errRead, state->pi.hProcess, &state->err, &state->lock);
  state_ = state;
  return true;
}

std::string Child::OutSoFar() {
  if (state_ == nullptr) return std::string();
  std::lock_guard<std::mutex> g(state_->lock);
  // A CR that ends the text so far stays, since its LF may not have been read yet.
  return WithoutCr(state_->out);
}

ChildResult Child::Wait(DWORD timeoutMs) {
  ChildResult r;
  if (state_ == nullptr) return r;
  r.started = true;
  r.finished = ::WaitForSingleObject(state_->pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
  if (!r.finished) {
    ::TerminateProcess(state_->pi.hProcess, 99);
    ::WaitForSingleObject(state_->pi.hProcess, 10000);
  }
  ::GetExitCodeProcess(state_->pi.hProcess, &r.exitCode);
  // The pipes end when the child (and anything it passed them to) is gone.
  state_->outReader.join();
  // Both joins come before the process handle is closed, because Drain polls it; after them the
  // strings can be read without the lock.
  state_->errReader.join();
  ::CloseHandle(state_->pi.hProcess);
  ::CloseHandle(state_->pi.hThread);
  r.outBytes = state_->out;
  r.errBytes = state_->err;
  r.out = WithoutCr(r.outBytes);
  r.err = WithoutCr(r.errBytes);
  delete state_;
  // A second Wait, or the destructor after a Wait, finds no child and does nothing.
  state_ = nullptr;
  return r;
}

std::string WithoutCr(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  // "a\r\nb\r" becomes "a\nb\r": a CR goes only when an LF follows it.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) s += text[i];
  return s;
}

ChildResult RunChild(const std::string& program, const std::string& arguments, DWORD timeoutMs) {
  return RunProgram(ExeDir() + program, arguments, timeoutMs);
}

ChildResult RunProgram(const std::string& path, const std::string& arguments, DWORD timeoutMs,
                       const std::string& workDir) {
  Child c;
  if (!c.StartPath(path, arguments, workDir)) return ChildResult{};
  return c.Wait(timeoutMs);
}

}  // namespace e2e
