// GetMember: the host's member list. The export asks the helper window with
// the private message 2552; on an answer of 0 the host has left the list,
// scrambled, in mem.dat beside the caller's executable. We read it once,
// unscramble it, copy it into the caller's buffer and delete the file: the
// file is consumed by every call that opened it, whatever the outcome.
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/handles.h"
#include "qkRN/Frame.h"
#include "qkRN/MemberPaths.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"
#include "uRecordLog/uRecordLog.h"

using namespace qk;

namespace {

// A failure of the file service while reading, with the system's text.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Closes the member file, then deletes it if it is still there; on every way
// out once it was opened.
class ConsumeOnExit {
 public:
  ConsumeOnExit(platform::UniqueFile& file, const std::string& path) : file_(file), path_(path) {}
  ConsumeOnExit(const ConsumeOnExit&) = delete;
  ConsumeOnExit& operator=(const ConsumeOnExit&) = delete;
  ~ConsumeOnExit() {
    try {
      file_.reset();
      platform::Platform& p = platform::Current();
      if (p.FileExists(path_.c_str())) p.RemoveFile(path_.c_str());
    } catch (...) {
    }
  }

 private:
  platform::UniqueFile& file_;
  const std::string& path_;
};

// The whole file in one buffer of its size plus one byte, all zero before
// the read: a short read leaves zeros, which end the text.
std::string ReadWhole(platform::Handle file) {
  platform::Platform& p = platform::Current();
  uint64_t size = 0;
  long rc = p.FileSize(file, &size);
  if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
  std::string buffer;
  if (size >= buffer.max_size()) throw std::bad_alloc();
  buffer.assign(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  while (got < size) {
    uint64_t left = size - got;
    uint32_t want = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    uint32_t n = 0;
    rc = p.ReadFile(file, &buffer[got], want, &n);
    if (rc != platform::kErrorSuccess) throw FileError(p.ErrorText(rc));
    if (n == 0 || n > want) break;
    got += n;
  }
  return buffer;
}

// The scrambled text: up to the first NUL, without the bytes of value 32 or
// less at either end.
std::string_view TrimmedText(const std::string& buffer) {
  std::string_view v(buffer.data(), buffer.size());
  v = v.substr(0, v.find('\0'));
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
  return v.substr(b, e - b);
}

void ReadMemberFile(const std::string& path, char* buffer, int32_t capacity, int32_t* length,
                    uint32_t& result) {
  platform::Platform& p = platform::Current();
  if (!p.FileExists(path.c_str())) {
    result = QKRN_MEMBER_NONE;
    return;
  }
  platform::UniqueFile file;
  long rc = p.OpenFileExclusive(path.c_str(), file.put());
  if (rc != platform::kErrorSuccess) {
    // Never opened: neither closed nor deleted, it stays for its owner.
    result = QKRN_MEMBER_NONE;
    Log(std::string(text::kMemberError) + text::kCannotOpenFile + "\"" + path + "\". " +
        p.ErrorText(rc));
    return;
  }
  ConsumeOnExit consume(file, path);
  auto fail = [&](const char* message) {
    result = QKRN_MEMBER_NONE;
    Log(std::string(text::kMemberError) + message);
  };
  try {
    std::string member;
    {
      const std::string whole = ReadWhole(file.get());
      std::string_view scrambled = TrimmedText(whole);
      if (scrambled.empty()) {
        result = QKRN_MEMBER_NONE;
        Log(text::kMemberNull);
        return;
      }
      member = UnscrambleText(scrambled, std::string_view());
    }  // the file's bytes go before the copy
    if (member.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw std::bad_alloc();
    const auto size = static_cast<int32_t>(member.size());
    *length = size;
    // A missing buffer takes nothing: it is too small for any text.
    if (size > (buffer != nullptr ? capacity : 0)) {
      result = QKRN_MEMBER_TOO_SMALL;
      return;
    }
    std::memcpy(buffer, member.data(), member.size());
    result = QKRN_MEMBER_COPIED;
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
      Gate::Gated, QKRN_MEMBER_NONE, length != nullptr,
      [&] {
        Log(text::kMemberReceipt);
        MemberPaths paths = MemberPathsFor(platform::Current().ExePath());
        memberPath = std::move(paths.member);
        markerPath = std::move(paths.marker);
      },
      [&](uint32_t& result) {
        if (memberPath.empty()) return;  // the paths could not be formed
        platform::Platform& p = platform::Current();
        const uint32_t window =
            p.FileExists(markerPath.c_str()) ? FindServerWindow() : FindCashierWindow();
        Log(std::string(text::kAnyLookup) + U32(window));
        // The answer word takes the helper's reply only when the send worked.
        if (IsWindowValue(window))
          p.SendPlain(window, kMsgGetMember, platform::kSmtoAbortIfHung, kWaitShort, &result);
        if (result != 0) return;
        ReadMemberFile(memberPath, static_cast<char*>(buffer), capacity, length, result);
      });
}
