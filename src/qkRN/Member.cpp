// GetMember: the host's member list. The export asks the helper window with
// the private message 2552; on an answer of 0 the host has left the list,
// scrambled, in mem.dat beside the caller's executable. We read it once and
// unscramble it straight into the caller's buffer. The file is opened
// delete-on-close, so it is consumed by every call that opened it, whatever
// the outcome, and only the file that was read goes: a fresh mem.dat that
// the host writes once our handle has closed stays for the next call.
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/handles.h"
#include "qkRN/ExportRows.h"
#include "qkRN/Frame.h"
#include "qkRN/MemberRead.h"
#include "qkRN/MemberPaths.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"
#include "uRecordLog/uRecordLog.h"

using namespace qk;

namespace {

// The helper answered 0: the list is in the member file. The note says
// what became of it: copied (answered), too small, or no readable file.
void ReadMemberFile(const std::string& path, char* buffer, int32_t capacity, int32_t* length,
                    uint32_t& result, CallNote& note) {
  platform::Platform& p = platform::Current();
  // Every way out but the two below found no list it could hand over.
  note.outcome = Outcome::NoMemberFile;
  if (!p.FileExists(path.c_str())) {
    result = QKRN_MEMBER_NONE;
    return;
  }
  // Closed on every way out; the system then deletes the file.
  platform::UniqueFile file;
  long rc = p.OpenFileExclusive(path.c_str(), file.put());
  if (rc != platform::kErrorSuccess) {
    // Never opened: neither closed nor deleted, it stays for its owner.
    result = QKRN_MEMBER_NONE;
    Log(std::string(text::kMemberError) + text::kCannotOpenFile + "\"" + path + "\". " +
        p.ErrorText(rc));
    return;
  }
  auto fail = [&](const char* message) {
    result = QKRN_MEMBER_NONE;
    Log(std::string(text::kMemberError) + message);
  };
  try {
    const FileBytes whole = ReadWholeFile(file.get());
    std::string_view scrambled = TrimmedMemberText(whole);
    if (scrambled.empty()) {
      result = QKRN_MEMBER_NONE;
      Log(text::kMemberNull);
      return;
    }
    // Every group is read before anything is written: the caller's buffer
    // takes the list only when it is whole and fits.
    const size_t plain = CheckScrambledText(scrambled);
    if (plain > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
    const auto size = static_cast<int32_t>(plain);
    *length = size;
    // A missing buffer takes nothing: it is too small for any text.
    if (size > (buffer != nullptr ? capacity : 0)) {
      result = QKRN_MEMBER_TOO_SMALL;
      note.outcome = Outcome::BufferTooSmall;
      return;
    }
    UnscrambleCheckedInto(scrambled, std::string_view(), reinterpret_cast<unsigned char*>(buffer));
    result = QKRN_MEMBER_COPIED;
    note.outcome = Outcome::Answered;
  } catch (const std::bad_alloc&) {
    fail(text::kOutOfMemory);
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    // Nothing is copied; the caller must not take the helper's 0 for a list.
    result = QKRN_MEMBER_NONE;
  }
}

}  // namespace

extern "C" int32_t QKRN_CALL GetMember(void* buffer, int32_t capacity, int32_t* length) {
  std::string memberPath, markerPath;
  // Without a place for the length there is nothing the call could hand
  // back: it sends nothing and leaves the file for the next call.
  return RunExport(
      kMemberRow.name, kMemberRow.gate, kMemberRow.start, length != nullptr,
      [&] {
        Log(text::kMemberReceipt);
        MemberPaths paths = MemberPathsFor(platform::Current().ExePath());
        memberPath = std::move(paths.member);
        markerPath = std::move(paths.marker);
      },
      [&](uint32_t& result, CallNote& note) {
        // No base directory (or the paths could not be formed): result 1,
        // nothing sent, read or deleted; there is no member file to be had.
        if (memberPath.empty()) {
          note.outcome = Outcome::NoMemberFile;
          return;
        }
        platform::Platform& p = platform::Current();
        const uint32_t window =
            p.FileExists(markerPath.c_str()) ? FindServerWindow() : FindCashierWindow();
        Log(std::string(text::kAnyLookup) + U32(window));
        if (!IsWindowValue(window)) return;
        // The answer word takes the helper's reply only when the send worked.
        // The send writes no lines; its last error is read for the status.
        const int32_t status =
            p.SendPlain(window, static_cast<uint32_t>(kMemberRow.message),
                        platform::kSmtoAbortIfHung, kMemberRow.waitMs, &result);
        note.Sent(window, kMemberRow.message, status, p.GetLastError());
        // Not delivered, or the helper's own answer: the file is not touched.
        if (result != 0) return;
        ReadMemberFile(memberPath, static_cast<char*>(buffer), capacity, length, result, note);
      });
}
