/*
 * Answers the GetMember message by writing the member text to mem.dat, scrambled unless the
 * options say raw. InstallMemberFile registers a handler that calls Answer on the window's thread,
 * while other threads may change the options or release the held file. lock_ guards the options,
 * the held handle and the count.
 */
#include "MemberFile.h"

#include "qkRN/Scramble.h"
#include "uGlobal/AnsiText.h"

namespace qkhost {

namespace {
constexpr uint32_t kGetMember = 2552;

// The seed of the host's scrambling: its own clock (the library's platform
// layer is not in this process).
uint8_t HostSeed() {
  LARGE_INTEGER li;
  uint64_t c = ::QueryPerformanceCounter(&li) ? static_cast<uint64_t>(li.QuadPart) : ::GetTickCount();
  return qk::SeedFromCounter(c);
}

// Opened without sharing, so it fails while another handle to the file is open. WriteFile takes a
// 32-bit length, hence the pieces: 0x18000000 bytes go out as 0x10000000 and then 0x8000000. A
// write of zero bytes counts as failure, or the loop would not end.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t at = 0;
  while (ok && at < bytes.size()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(bytes.size() - at > 0x10000000 ? 0x10000000 : bytes.size() - at);
    ok = ::WriteFile(h, bytes.data() + at, want, &n, nullptr) && n > 0;
    at += n;
  }
  ::CloseHandle(h);
  return ok;
}
}  // namespace

std::string OwnExeDir() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  // By characters: a name such as 乗.exe ends in the byte 0x5C.
  return p.substr(0, qk::FileNameStart(p, [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; }));
}

MemberFile::MemberFile(MemberFileOptions options) : options_(std::move(options)) {}
MemberFile::~MemberFile() { Release(); }

void MemberFile::Set(MemberFileOptions options) {
  std::lock_guard<std::mutex> g(lock_);
  options_ = std::move(options);
}

MemberFileOptions MemberFile::Options() const {
  std::lock_guard<std::mutex> g(lock_);
  return options_;
}

// Takes lock_ through Options, so it must not be called with the lock held.
std::string MemberFile::Path() const {
  std::string dir = Options().directory;
  if (dir.empty()) dir = OwnExeDir();
  // A folder such as 乗 ends in the byte 0x5C, which is no backslash.
  const bool ends = qk::FileNameStart(dir, [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; }) ==
                    dir.size();
  if (!ends && dir.back() != '/') dir += '\\';
  return dir + "mem.dat";
}

// Once the handle is closed, the next Answer writes the file afresh.
void MemberFile::Release() {
  std::lock_guard<std::mutex> g(lock_);
  if (held_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_);
  held_ = INVALID_HANDLE_VALUE;
}

int MemberFile::Served() const {
  std::lock_guard<std::mutex> g(lock_);
  return served_;
}

// Options and path are fetched before locking because both calls take the same non-recursive
// mutex.
uint32_t MemberFile::Answer() {
  const MemberFileOptions o = Options();
  const std::string path = Path();
  std::lock_guard<std::mutex> g(lock_);
  ++served_;
  // A configured nonzero word is answered without touching the file, though the request is still
  // counted.
  if (o.answer != 0) return o.answer;
  // New options do not reach the file until Release is called.
  if (held_ != INVALID_HANDLE_VALUE) return 0;  // still held from the last time
  // An exception must not escape through the window procedure, so it becomes the answer 1, like a
  // failed write.
  try {
    const std::string content = o.raw ? o.text : qk::ScrambleText(o.text, o.key, true, &HostSeed);
    if (!WriteWhole(path, content)) return 1;
  } catch (...) {
    return 1;
  }
  // The handle shares nothing, so other attempts to open the file fail while it is held.
  if (o.holdOpen)
    held_ = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  return 0;
}

std::shared_ptr<MemberFile> InstallMemberFile(HelperHost& host, MemberFileOptions options) {
  // The handler and the caller share ownership, so the state outlives whichever lets go first.
  auto state = std::make_shared<MemberFile>(std::move(options));
  host.SetHandler(kGetMember, [state](const Received&) { return state->Answer(); });
  return state;
}

}  // namespace qkhost
