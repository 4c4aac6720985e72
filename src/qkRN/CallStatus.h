// What each call came to, kept per thread for GetLastCallStatus: the
// outcome the export frame and the export's own steps decide, the result,
// where the request went and how the send ended, and how long the call
// took. The record of a thread lives in a thread-local slot; it is made at
// the thread's first call and freed when the thread ends (or, for threads
// still running, when the library is unloaded).
#pragma once

#include <cstdint>

#include "qkrn.h"

namespace qk {

enum class Outcome : int32_t {
  Answered = QKRN_STATUS_ANSWERED,
  NotRegistered = QKRN_STATUS_NOT_REGISTERED,
  NoWindow = QKRN_STATUS_NO_WINDOW,
  SendFailed = QKRN_STATUS_SEND_FAILED,
  TimedOut = QKRN_STATUS_TIMED_OUT,
  NoReply = QKRN_STATUS_NO_REPLY,
  BadArgument = QKRN_STATUS_BAD_ARGUMENT,
  BufferTooSmall = QKRN_STATUS_BUFFER_TOO_SMALL,
  NoMemberFile = QKRN_STATUS_NO_MEMBER_FILE,
};

// Last errors of a send that did not get through, by what they prove. A
// window that is gone, or one that refused the message (a helper running
// at a higher integrity level), never saw the request: SendFailed. Any
// other failure (the wait ran out, the window was hung, or the system said
// nothing) may have reached the host, which may still act on it: TimedOut.
inline constexpr uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline Outcome SendFailure(uint32_t lastError) {
  return lastError == kErrorInvalidWindowHandle || lastError == kErrorAccessDenied
             ? Outcome::SendFailed
             : Outcome::TimedOut;
}

// One call's note, filled as the call goes. Until a send is made the call
// found no window.
struct CallNote {
  Outcome outcome = Outcome::NoWindow;
  int32_t helperCode = 0;  // the code sent; 0 while nothing was
  uint32_t window = 0;     // the window it went to
  uint32_t sendError = 0;  // the failed send's last error
  // A send to `window`: answered when it was handled in time (status not
  // 0), else as its last error says. A send that got through has no error
  // to report: what the system left in the last error then belongs to some
  // earlier call, so it is not passed on.
  void Sent(uint32_t to, int32_t code, int32_t status, uint32_t lastError) {
    helperCode = code;
    window = to;
    sendError = status != 0 ? 0 : lastError;
    outcome = status != 0 ? Outcome::Answered : SendFailure(lastError);
  }
};

// The start of a call: its clock, when statuses are kept (none are before
// the library has started or when it got no thread-local slot).
struct CallStart {
  bool kept = false;
  uint32_t ms = 0;
};
CallStart BeginCall() noexcept;
// Stores the call's status as the calling thread's last. Nothing when the
// record cannot be had; the call's result is not affected.
void EndCall(const CallStart& start, const char* exportName, const CallNote& note,
             uint32_t result) noexcept;

// Process attach: the thread-local index (kept when it is there already).
void StartCallStatus() noexcept;
// FreeLibrary: every thread's record and the index.
void StopCallStatus() noexcept;
// The loader's thread-detach notification: the ending thread's record.
void ThreadEnds() noexcept;

}  // namespace qk
