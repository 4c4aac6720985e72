/*
 * Plays the platform in memory, so tests can script what the library sees and count what it leaves
 * open. Scripting methods fill maps of keys, windows, files and versions, and the platform methods
 * answer from those same maps. Each platform method passes through Enter first, which runs the
 * test's hook, records the call and decides whether it is to fail. Generation numbers tie an open
 * handle to the very key or file it was opened on, so a successor under the same name is not
 * mistaken for it. FakeScope installs a fake, starts the log unit, and undoes both before the fake
 * dies.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qkRN/CallStatus.h"
#include "qkRN/HandleKey.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qk::fake {

namespace {
// WriteLine is static and handed out as a plain routine, so it has no object of its own: it finds
// the fake to write to through this pointer.
FakePlatform* g_fake = nullptr;
// Thread-local indices are never handed out twice in the test process, so
// a slot a thread set under one fake is never read under another.
std::atomic<uint32_t> g_nextTlsIndex{3};
// The map lives as long as its thread, not as long as a fake, so entries of an earlier fake may
// remain in it. TlsGet and TlsSet check tlsIndices_ before they touch it.
thread_local std::map<uint32_t, void*> t_slots;
constexpr uint32_t kHeaderSize = 8;  // fake version block: ms, ls
}  // namespace

FakePlatform::FakePlatform() : leadByte(IsLeadByte936) { g_fake = this; }
// Clears the pointer only while it is still this fake's. If A is built, then B, and A goes first,
// log lines still reach B.
FakePlatform::~FakePlatform() {
  if (g_fake == this) g_fake = nullptr;
}

// Folds A to Z only and leaves other bytes as they are. Names of keys, values and files pass
// through here both when stored and when looked up; a path stored without it would not be found
// again.
std::string FakePlatform::Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool FakePlatform::Enter(Call kind, long* code) {
  if (onCall) {
    // Runs a copy, so the hook may replace or clear onCall while it is running. The lock is not
    // yet taken, and the call is not yet in calls or counts_ when the hook sees it.
    std::function<void(Call)> hook = onCall;
    hook(kind);
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  calls.push_back(kind);
  // A call that is about to fail is counted too, so CountOf includes failures. The count runs from
  // the fake's construction: after two OpenKey calls, FailNth(OpenKey, 3) hits the next one, while
  // n = 2 can no longer fire.
  int n = ++counts_[static_cast<size_t>(kind)];
  bool fail = false;
  long c = platform::kErrorAccessDenied;
  auto it = failNth_.find({static_cast<int>(kind), n});
  if (it != failNth_.end()) {
    fail = true;
    c = it->second;
  }
  // failAt_ 0 means no such fault is set. When both kinds of fault hit the same call, this one's
  // code wins.
  if (failAt_ > 0 && static_cast<long>(calls.size()) == failAt_) {
    fail = true;
    c = failAtCode_;
  }
  if (fail) {
    faultFired_ = true;
    if (code) *code = c;
  }
  return fail;
}

int FakePlatform::CountOf(Call kind) const { return counts_[static_cast<size_t>(kind)]; }

void FakePlatform::FailNth(Call kind, int n, long code) {
  failNth_[{static_cast<int>(kind), n}] = code;
}

std::vector<std::string> FakePlatform::TakeLines() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<std::string> out;
  // The swap empties the fake's list, so the next TakeLines returns only what was logged after
  // this one.
  out.swap(lines);
  return out;
}

// ---- scripting

FakePlatform::KeyData& FakePlatform::Key(RegRoot root, const std::string& path) {
  // Called with lock_ held. A key that exists keeps its generation, so handles open on it stay
  // good; only a newly made key gets the next number.
  auto [it, made] = registry_.try_emplace(KeyId{root, Lower(path)});
  if (made) it->second.generation = ++nextKeyGeneration_;
  return it->second;
}
// Called with lock_ held. A handle that is not open counts as a closed-key use. One whose key was
// removed does not: if a key of generation 1 is opened, removed and made again as generation 2,
// the handle still says 1 and gets kErrorKeyDeleted.
FakePlatform::KeyData* FakePlatform::KeyOf(Handle key, long* code) {
  auto k = keys_.find(key);
  if (k == keys_.end()) {
    ++closedKeyUses_;
    *code = 6;  // ERROR_INVALID_HANDLE
    return nullptr;
  }
  auto r = registry_.find(k->second.id);
  if (r == registry_.end() || r->second.generation != k->second.generation) {
    *code = platform::kErrorKeyDeleted;
    return nullptr;
  }
  return &r->second;
}
void FakePlatform::CreateKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Key(root, path);
}
void FakePlatform::RemoveKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  registry_.erase({root, Lower(path)});
}
void FakePlatform::SetValue(RegRoot root, const std::string& path, const std::string& name,
                            RegValue v) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Key(root, path).values[Lower(name)] = std::move(v);
}
void FakePlatform::SetText(RegRoot root, const std::string& path, const std::string& name,
                           const std::string& text) {
  // The NUL is part of the data, so "658" is stored, and reported by QueryValue, as 4 bytes.
  SetValue(root, path, name, RegValue{platform::kRegSz, text + std::string(1, '\0')});
}
std::optional<RegValue> FakePlatform::GetValue(RegRoot root, const std::string& path,
                                               const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto k = registry_.find({root, Lower(path)});
  if (k == registry_.end()) return std::nullopt;
  auto v = k->second.values.find(Lower(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second;
}
void FakePlatform::DenyKey(RegRoot root, const std::string& path, bool deny) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Makes the key if it is missing, so opening a denied path answers access denied rather than not
  // found.
  Key(root, path).denied = deny;
}

uint32_t FakePlatform::AddWindow(const std::string& className,
                                 std::function<Reply(const SentMessage&)> on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  uint32_t h = nextWindow_;
  // Handles only go up: 0x10000, 0x10010, 0x10020. FindWindowByClass walks the map in that order,
  // so of two windows of one class it finds the one added first.
  nextWindow_ += 0x10;
  windows_[h] = FakeWindow{className, std::move(on)};
  return h;
}
void FakePlatform::RemoveWindow(uint32_t handle) { windows_.erase(handle); }

void FakePlatform::SetFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  FileData& d = fileData_[Lower(path)];
  d.bytes = bytes;
  // The new generation makes this another file: a handle opened earlier no longer matches it, and
  // closing that handle leaves it in place.
  d.generation = ++nextGeneration_;
}
void FakePlatform::ChangeFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = fileData_.find(Lower(path));
  if (it == fileData_.end()) {
    // Takes lock_ a second time on the same thread, which works because the mutex is recursive.
    SetFile(path, bytes);
    return;
  }
  it->second.bytes = bytes;
}
std::optional<std::string> FakePlatform::GetFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = fileData_.find(Lower(path));
  if (it == fileData_.end()) return std::nullopt;
  return it->second.bytes;
}
void FakePlatform::HoldFile(const std::string& path, bool held) {
  // A path with no file gets an empty one here, which FileExists and GetFile then report as
  // present.
  fileData_[Lower(path)].held = held;
}
void FakePlatform::SetVersion(const std::string& path, uint32_t ms, uint32_t ls) {
  versions_[Lower(path)] = {ms, ls};
}

// ---- registry

long FakePlatform::OpenKey(RegRoot root, const char* path, uint32_t access, Handle* key) {
  long code = 0;
  if (Enter(Call::OpenKey, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = registry_.find({root, Lower(path)});
  if (it == registry_.end()) return platform::kErrorFileNotFound;
  // A denied key still opens when all the asked bits lie within 0x20019. For 0xF003F the bits left
  // over are 0xD0026, not zero, so that open is refused.
  if (it->second.denied && (access & ~0x20019u) != 0) return platform::kErrorAccessDenied;
  // Keys and files draw from the same counter, so a key handle passed to a file call, or the
  // reverse, is never found there.
  Handle h = nextHandle_++;
  keys_[h] = OpenKeyData{it->first, it->second.generation};
  *key = h;
  return 0;
}

long FakePlatform::QueryValue(Handle key, const char* name, uint32_t* type, void* data,
                                 uint32_t* size) {
  long code = 0;
  if (Enter(Call::QueryValue, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  KeyData* k = KeyOf(key, &code);
  if (k == nullptr) return code;
  auto v = k->values.find(Lower(name ? name : ""));
  if (v == k->values.end()) return platform::kErrorFileNotFound;
  const RegValue& val = v->second;
  uint32_t need = static_cast<uint32_t>(val.data.size());
  // With no buffer this is a size query: type and size are filled in and the call succeeds. With a
  // buffer that is too small nothing is copied; for 4 bytes of data and *size 3, *size becomes 4
  // and the answer is kErrorMoreData.
  if (data != nullptr) {
    if (size == nullptr) return 87;  // ERROR_INVALID_PARAMETER
    if (*size < need) {
      *size = need;
      return platform::kErrorMoreData;
    }
    std::memcpy(data, val.data.data(), need);
  }
  if (type) *type = val.type;
  if (size) *size = need;
  return 0;
}

long FakePlatform::DeleteValue(Handle key, const char* name) {
  long code = 0;
  if (Enter(Call::DeleteValue, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  KeyData* k = KeyOf(key, &code);
  if (k == nullptr) return code;
  return k->values.erase(Lower(name)) ? 0 : platform::kErrorFileNotFound;
}

long FakePlatform::CloseKey(Handle key) {
  long code = 0;
  bool fail = Enter(Call::CloseKey, &code);
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A failing close still releases the handle, as the system's does.
  if (keys_.erase(key) == 0) {
    ++closedKeyUses_;
    return 6;
  }
  // A scripted failure is reported only for a handle that was open; an unknown one gets 6 either
  // way.
  return fail ? code : 0;
}

int FakePlatform::strayKeys() {
  const Handle kept = KeptHandleKey();  // before the fake's lock: a lookup takes them the other way
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (kept == 0) return openKeys();
  auto k = keys_.find(kept);
  // The library holds a handle the fake has no open key for, so even with no keys open the result
  // is 1, not 0.
  if (k == keys_.end()) return openKeys() + 1;
  // The number is open, but on some other key, so it earns no exemption and is counted with the
  // rest.
  if (k->second.id != KeyId{RegRoot::CurrentUser, Lower(kHandleKey)}) return openKeys();
  return openKeys() - 1;
}

// ---- windows

uint32_t FakePlatform::FindWindowByClass(const char* className) {
  if (Enter(Call::FindWindow)) return 0;
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto& [h, w] : windows_)
    if (w.className == className) return h;
  return 0;
}

// Returns 1 and sets *answer only when the window handled the message. Otherwise it returns 0,
// leaves *answer alone, and the reason is in lastError_ for GetLastError. A send failed by script
// never reaches sent; a send to a missing window does, and then fails with 1400.
int32_t FakePlatform::Deliver(Call kind, SentMessage m, uint32_t* answer) {
  long err = 0;
  if (Enter(kind, &err)) {
    lastError_ = static_cast<uint32_t>(err);
    return 0;
  }
  std::function<Reply(const SentMessage&)> on;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    sent.push_back(m);
    auto w = windows_.find(m.window);
    if (w == windows_.end()) {
      lastError_ = 1400;  // ERROR_INVALID_WINDOW_HANDLE
      return 0;
    }
    // The handler is copied and run after the lock is released. It may therefore remove its own
    // window, and other threads can use the fake while it runs.
    on = w->second.onMessage;
  }
  // A window added without a handler takes the message and answers 0.
  Reply r = on ? on(m) : Reply{};
  lastError_ = r.lastError;
  if (!r.handled) return 0;
  *answer = r.answer;
  return 1;
}

int32_t FakePlatform::SendCopyData(uint32_t window, uint32_t code, const void* data,
                                   uint32_t length, uint32_t flags, uint32_t timeoutMs,
                                   uint32_t* answer) {
  // The bytes are copied by length, so embedded NULs are kept and the record outlives the sender's
  // buffer.
  return Deliver(Call::SendCopyData,
                 SentMessage{window, platform::kWmCopyData, code,
                             std::string(static_cast<const char*>(data), length), flags, timeoutMs},
                 answer);
}

int32_t FakePlatform::SendPlain(uint32_t window, uint32_t message, uint32_t flags,
                                uint32_t timeoutMs, uint32_t* answer) {
  return Deliver(Call::SendPlain, SentMessage{window, message, 0, std::string(), flags, timeoutMs},
                 answer);
}

uint32_t FakePlatform::GetLastError() {
  long code = 0;
  // A scripted failure gives its own code in place of the stored one, which stays for the next
  // call.
  if (Enter(Call::GetLastError, &code)) return static_cast<uint32_t>(code);
  return lastError_;
}

// ---- ids and paths

uint32_t FakePlatform::ThreadId() {
  if (Enter(Call::ThreadId)) return 0;
  return threadId;
}
uint32_t FakePlatform::ProcessId() {
  if (Enter(Call::ProcessId)) return 0;
  return processId;
}
std::string FakePlatform::ModulePath() {
  if (Enter(Call::ModulePath)) return std::string();
  return modulePath;
}
std::string FakePlatform::ExePath() {
  if (Enter(Call::ExePath)) return std::string();
  return exePath;
}

// ---- files

bool FakePlatform::FileExists(const char* path) {
  if (Enter(Call::FileExists)) return false;
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A path given only to SetVersion exists as well, though it has no bytes and cannot be opened.
  return fileData_.count(Lower(path)) != 0 || versions_.count(Lower(path)) != 0;
}

long FakePlatform::OpenFileExclusive(const char* path, Handle* file) {
  long code = 0;
  if (Enter(Call::OpenFileExclusive, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = fileData_.find(Lower(path));
  if (it == fileData_.end()) return platform::kErrorFileNotFound;
  if (it->second.held) return 32;  // ERROR_SHARING_VIOLATION
  // Sharing goes by name: while a handle is open on the path, a second open is refused, even if
  // SetFile has since put another file there.
  for (auto& [h, f] : files_)
    if (f.path == Lower(path)) return 32;
  Handle h = nextHandle_++;
  files_[h] = OpenFile{Lower(path), 0, it->second.generation};
  *file = h;
  return 0;
}

long FakePlatform::FileSize(Handle file, uint64_t* size) {
  long code = 0;
  if (Enter(Call::FileSize, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto f = files_.find(file);
  if (f == files_.end()) return 6;
  *size = fileData_[f->second.path].bytes.size();
  return 0;
}

long FakePlatform::ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) {
  long code = 0;
  if (Enter(Call::ReadFile, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto f = files_.find(file);
  if (f == files_.end()) return 6;
  const std::string& bytes = fileData_[f->second.path].bytes;
  // The inner min keeps the subtraction from wrapping when ChangeFile has made the file shorter
  // than the position. With 10 bytes, position 8 and size 4 it reads 2; with the file cut to 5 it
  // reads 0. At the end of the file the call succeeds with *read 0.
  size_t n = std::min<size_t>(size, bytes.size() - std::min(bytes.size(), f->second.pos));
  std::memcpy(buffer, bytes.data() + f->second.pos, n);
  f->second.pos += n;
  *read = static_cast<uint32_t>(n);
  return 0;
}

long FakePlatform::CloseFile(Handle file) {
  long code = 0;
  bool fail = Enter(Call::CloseFile, &code);
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = files_.find(file);
  if (it == files_.end()) return 6;
  // The handle goes, failing or not, and the system deletes the file it
  // was opened on; a file written under the name since is another one.
  auto d = fileData_.find(it->second.path);
  if (d != fileData_.end() && d->second.generation == it->second.generation) fileData_.erase(d);
  files_.erase(it);
  return fail ? code : 0;
}

long FakePlatform::RemoveFile(const char* path) {
  long code = 0;
  if (Enter(Call::RemoveFile, &code)) return code;
  std::lock_guard<std::recursive_mutex> g(lock_);
  // An open file cannot be removed by name; it goes when its handle closes.
  for (auto& [h, f] : files_)
    if (f.path == Lower(path)) return 32;
  return fileData_.erase(Lower(path)) ? 0 : platform::kErrorFileNotFound;
}

std::string FakePlatform::ErrorText(long code) {
  if (Enter(Call::ErrorText)) return std::string();
  switch (code) {
    case 2: return "The system cannot find the file specified";
    case 5: return "Access is denied";
    case 32: return "The process cannot access the file because it is being used by another process";
    default: return "Error " + std::to_string(code);
  }
}

uint64_t FakePlatform::PerfCounter() {
  if (Enter(Call::PerfCounter)) return 0;
  // Moves on by a fixed step at each call, so readings differ and repeat from run to run: 8919
  // first, then 16838.
  return perf_ += 7919;
}

bool FakePlatform::IsLeadByte(unsigned char byte) {
  if (Enter(Call::IsLeadByte)) return false;
  return leadByte ? leadByte(byte) : false;
}

int FakePlatform::CompareNoCase(const std::string& a, const std::string& b) {
  // A scripted failure reads as "not equal", not as a match.
  if (Enter(Call::CompareNoCase)) return -1;
  std::string x = Lower(a), y = Lower(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

uint32_t FakePlatform::VersionInfoSize(const char* path) {
  if (Enter(Call::VersionInfoSize)) return 0;
  // Reports 16 bytes, of which VersionInfo fills the first 8: ms at offset 0, ls at offset 4.
  // VersionQueryRoot reads them back from the same places, so the two must change together.
  return versions_.count(Lower(path)) ? kHeaderSize + 8 : 0;
}

bool FakePlatform::VersionInfo(const char* path, uint32_t size, void* buffer) {
  if (Enter(Call::VersionInfo)) return false;
  auto it = versions_.find(Lower(path));
  if (it == versions_.end() || size < kHeaderSize) return false;
  std::memcpy(buffer, &it->second.first, 4);
  std::memcpy(static_cast<char*>(buffer) + 4, &it->second.second, 4);
  return true;
}

bool FakePlatform::VersionQueryRoot(const void* buffer, uint32_t size, uint32_t* ms, uint32_t* ls) {
  if (Enter(Call::VersionQueryRoot) || size < kHeaderSize) return false;
  std::memcpy(ms, buffer, 4);
  std::memcpy(ls, static_cast<const char*>(buffer) + 4, 4);
  return true;
}

platform::WriteRoutine FakePlatform::GetWriteRoutine(const char* logPath) {
  bool fail = Enter(Call::GetWriteRoutine);
  // Noted before the failure check, so a test sees which path was asked for even when no routine
  // is handed out.
  logPathsAsked.push_back(logPath);
  if (fail || nullWriteRoutine) return nullptr;
  return &FakePlatform::WriteLine;
}

// ---- thread-local slots, per-thread memory, clock

uint32_t FakePlatform::TlsAllocIndex() {
  if (Enter(Call::TlsAlloc)) return platform::kNoTlsIndex;
  std::lock_guard<std::recursive_mutex> g(lock_);
  const uint32_t index = g_nextTlsIndex++;
  tlsIndices_.insert(index);
  return index;
}
void FakePlatform::TlsFreeIndex(uint32_t index) {
  Enter(Call::TlsFree);  // a failing free frees all the same
  std::lock_guard<std::recursive_mutex> g(lock_);
  tlsIndices_.erase(index);
  // Clears the calling thread's slot only. Values other threads set under the index stay in their
  // maps, but TlsGet no longer reaches them, since the index has left tlsIndices_.
  t_slots.erase(index);
}
void* FakePlatform::TlsGet(uint32_t index) {
  if (Enter(Call::TlsGet)) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (tlsIndices_.count(index) == 0) return nullptr;
  }
  auto it = t_slots.find(index);
  return it == t_slots.end() ? nullptr : it->second;
}
bool FakePlatform::TlsSet(uint32_t index, void* value) {
  if (Enter(Call::TlsSet)) return false;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (tlsIndices_.count(index) == 0) return false;
  }
  t_slots[index] = value;
  return true;
}
void* FakePlatform::AllocBlock(std::size_t size) {
  if (Enter(Call::AllocBlock)) return nullptr;
  void* p = std::malloc(size);
  if (p == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> g(lock_);
  blocks_.insert(p);
  ++blocksAllocated_;
  return p;
}
// A scripted fault does not stop the block from being freed; the call is only recorded as failed.
void FakePlatform::FreeBlock(void* block) {
  Enter(Call::FreeBlock);
  if (block == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The address leaves the set before free. The other way round, another thread's malloc could
    // get the same address and record it, and this erase would then drop that live block from the
    // count.
    if (blocks_.erase(block) == 0) return;  // not ours: left alone (the sanitizer would tell)
    ++blocksFreed_;
  }
  std::free(block);
}
uint32_t FakePlatform::TickMs() {
  if (Enter(Call::TickCount)) return 0;
  return tickMs.load();
}
int FakePlatform::liveTlsIndices() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return static_cast<int>(tlsIndices_.size());
}
int FakePlatform::liveBlocks() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return static_cast<int>(blocks_.size());
}

int32_t QK_STDCALL FakePlatform::WriteLine(const char* line, int32_t length) {
  if (g_fake == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> g(g_fake->lock_);
  g_fake->lines.emplace_back(line, static_cast<size_t>(length));
  return length;
}

FakeScope::FakeScope() {
  // The fake goes in first, so whatever the log unit asks of the platform as it starts is answered
  // by it.
  platform::Install(&fake_);
  InitLogUnit();
}

FakeScope::~FakeScope() {
  // A key the library keeps, and the threads' call statuses, belong to
  // this fake: closed and freed while it is here.
  CloseHandleKey();
  StopCallStatus();
  FinalLogUnit();
  // Done last in the body: fake_ is destroyed right after it, and the platform must not go on
  // pointing at it.
  platform::Install(nullptr);
}

}  // namespace qk::fake
