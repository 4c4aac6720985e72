#include "uRecordLog/uRecordLog.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "uGlobal/AnsiText.h"
#include "uGlobal/uGlobal.h"

namespace qk {

TLogList* LogList = nullptr;

namespace {
// Lines up to this many bytes (the NUL included) are built on the stack.
constexpr size_t kStackLine = 512;

// v in unsigned decimal, in buf (at least 10 characters).
std::string_view UnsignedText(uint32_t v, char* buf) {
  char* end = buf + 10;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return std::string_view(p, static_cast<size_t>(end - p));
}

// Channel names compare without case in the user's locale. The same bytes
// are equal in every locale, so that case, the lookup of every log line,
// needs no call to the system.
int CompareNames(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  return platform::Current().CompareNoCase(a, b);
}
}  // namespace

TLogList::~TLogList() {
  platform::SystemLockGuard g(lock_);
  entries_.clear();
}

size_t TLogList::LowerBound(const std::string& name) {
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (CompareNames(entries_[mid].first, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TLogList::Add(const std::string& name, platform::WriteRoutine routine) {
  platform::SystemLockGuard g(lock_);
  if (Find(name) != nullptr) return;
  size_t at = LowerBound(name);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), {name, routine});
}

platform::WriteRoutine TLogList::Find(const std::string& name) {
  platform::SystemLockGuard g(lock_);
  size_t at = LowerBound(name);
  if (at < entries_.size() && CompareNames(entries_[at].first, name) == 0)
    return entries_[at].second;
  return nullptr;
}

void TLogList::Remove(const std::string& name) {
  platform::SystemLockGuard g(lock_);
  size_t at = LowerBound(name);
  if (at < entries_.size() && CompareNames(entries_[at].first, name) == 0)
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
}

size_t TLogList::Count() {
  platform::SystemLockGuard g(lock_);
  return entries_.size();
}

void InitLogUnit() {
  if (LogList == nullptr) LogList = new TLogList();
}

void FinalLogUnit() {
  // Clear the reference first: from here on the log routines do nothing.
  TLogList* t = LogList;
  LogList = nullptr;
  delete t;
}

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, FileNameStart(path));
}

std::string LogFilePath(const std::string& modulePath, const std::string& channel) {
  return DirectoryOf(modulePath) + kLogFolder + channel + ".log";
}

void OpenLog(const std::string& channel) {
  if (LogList == nullptr) return;
  platform::Platform& p = platform::Current();
  std::string module = p.ModulePath();
  std::string logPath = LogFilePath(module, channel);
  platform::WriteRoutine routine = p.GetWriteRoutine(logPath.c_str());
  LogList->Add(channel, routine);
  std::string version = GetFileVersionText(module);
  if (version.size() > 255) version.resize(255);
  WriteLog(channel, std::string(text::kBannerStart) + module + text::kBannerVer + version +
                        text::kBannerEnd);
}

void WriteLog(const std::string& channel, const std::string& message) {
  // The line is built first, outside the lock. It is built on the stack
  // when it fits, so that writing a line needs no memory from the heap: the
  // closing line of a call that failed for want of memory still gets out.
  char id[16];
  const std::string_view tid = UnsignedText(platform::Current().ThreadId(), id);
  const size_t length = 1 + tid.size() + 1 + message.size();
  char local[kStackLine];
  std::unique_ptr<char[]> heap;
  char* line = local;
  if (length + 1 > sizeof local) {
    heap.reset(new char[length + 1]);
    line = heap.get();
  }
  line[0] = '[';
  std::memcpy(line + 1, tid.data(), tid.size());
  line[1 + tid.size()] = ']';
  std::memcpy(line + 2 + tid.size(), message.data(), message.size());
  line[length] = '\0';
  TLogList* table = LogList;
  if (table == nullptr) return;
  platform::WriteRoutine routine = table->Find(channel);
  if (routine == nullptr) return;
  routine(line, static_cast<int32_t>(length));
}

void CloseLog(const std::string& channel) {
  if (LogList != nullptr) LogList->Remove(channel);
}

std::string GetFileVersionText(const std::string& path) {
  if (path.size() > 255) return std::string();
  platform::Platform& p = platform::Current();
  if (!p.FileExists(path.c_str())) return std::string();
  uint32_t size = p.VersionInfoSize(path.c_str());
  if (size == 0) return std::string();
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]());
  uint32_t ms = 0, ls = 0;
  if (!p.VersionInfo(path.c_str(), size, buffer.get())) return std::string();
  if (!p.VersionQueryRoot(buffer.get(), size, &ms, &ls)) return std::string();
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

}  // namespace qk
