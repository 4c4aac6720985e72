/*
 * Implements the platform interface as direct Win32 calls on one object that Win32() hands out.
 * The registry and file calls that return a long give a Win32 error code and fill their out
 * parameters on success; QueryValue also reports a size on ERROR_MORE_DATA. The two sends return
 * the system's status instead, and the caller asks GetLastError for the reason. Closing,
 * thread-local and heap calls keep the thread's last error, so bookkeeping cannot hide that
 * reason. In the diagnostics build, successful opens and closes move two shared counters.
 */
#include "platform/win32_platform.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/VersionBlock.h"

#if defined(QK_DIAGNOSTICS)
#include <atomic>
#endif

namespace qk::platform {

namespace {

#if defined(QK_DIAGNOSTICS)
// Keys and files this layer holds open (the test-only build counts them).
std::atomic<long> g_openKeys{0};
std::atomic<long> g_openFiles{0};
#define QK_COUNT(counter, delta) ((counter) += (delta))
#else
// The preprocessor drops the counter argument here, so g_openKeys and g_openFiles need not exist
// outside the diagnostics build.
#define QK_COUNT(counter, delta) ((void)0)
#endif

// Both results are predefined handles, so nothing is opened here and nothing has to be closed.
HKEY RootKey(RegRoot r) { return r == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Keeps the thread's last error across a cleanup call.
struct KeepLastError {
  // Read at construction, so the object must be declared before the call it shields. The
  // destructor runs after the return value is worked out, which is why CloseFile can still return
  // the error of CloseHandle.
  DWORD saved = ::GetLastError();
  ~KeepLastError() { ::SetLastError(saved); }
};

// The module this code is linked into.
HMODULE SelfModule() {
  // An address inside the module finds it under whatever name it was loaded. The flag leaves the
  // load count alone, so this handle must not be freed.
  HMODULE self = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&SelfModule), &self);
  return self;
}

// The full path of a module, where null stands for the process's executable; empty when the system
// gives none.
std::string ModuleFileName(HMODULE module) {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    // A path that fits returns its length without the NUL; a cut one returns the buffer's size.
    // With MAX_PATH at 260, a 300-character path first gives 260, the buffer doubles to 520, and
    // the second pass gives 300.
    DWORD n = ::GetModuleFileNameA(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    // Doubling from 260 first passes this limit at 33280; the loop ends there with whatever text
    // came back.
    if (buf.size() >= 32768) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

// The version resource (VS_VERSION_INFO) of a module file, for the
// object's life. The file of this module itself is answered from the image
// already in memory, so the start banner reads no file and loads nothing;
// another file (the caller tool looks at a qkRN.dll) is mapped as data.
struct VersionResource {
  // Each early return leaves data null and size 0, which VersionInfoSize hands on as 0 and
  // VersionInfo as false.
  explicit VersionResource(const char* path) {
    HMODULE module = nullptr;
    // Compared byte for byte: this module's file spelled in another letter case, or as a relative
    // path, is mapped like any other file.
    if (ModuleFileName(SelfModule()) == path) {
      module = SelfModule();
    } else {
      // Only this branch sets mapped, so the destructor undoes this load and leaves the module's
      // own handle alone.
      mapped = ::LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      module = mapped;
    }
    if (module == nullptr) return;
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO),
                                  MAKEINTRESOURCEW(16) /* RT_VERSION */);
    if (found == nullptr) return;
    // Resource memory belongs to the module: LoadResource and LockResource need no matching
    // release, but a pointer into a mapped file dies with the mapping.
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr) return;
    data = bytes;
    size = ::SizeofResource(module, found);
  }
  ~VersionResource() {
    if (mapped != nullptr) ::FreeLibrary(mapped);
  }
  // A copy would free the same mapping a second time.
  VersionResource(const VersionResource&) = delete;
  VersionResource& operator=(const VersionResource&) = delete;

  HMODULE mapped = nullptr;
  const void* data = nullptr;
  uint32_t size = 0;
};

class Win32Platform final : public Platform {
 public:
  long OpenKey(RegRoot root, const char* path, uint32_t access, Handle* key) override {
    HKEY h = nullptr;
    LONG rc = ::RegOpenKeyExA(RootKey(root), path, 0, access, &h);
    if (rc == ERROR_SUCCESS) {
      *key = reinterpret_cast<Handle>(h);
      QK_COUNT(g_openKeys, 1);
    }
    return rc;
  }
  long QueryValue(Handle key, const char* name, uint32_t* type, void* data,
                     uint32_t* size) override {
    // Locals keep the caller's type and size untouched on other failures. s goes in as the
    // capacity of data and comes out as the value's size: a 10-byte buffer for a 24-byte value
    // gives ERROR_MORE_DATA and *size 24. With data null the system reports the size alone.
    DWORD t = 0, s = size ? *size : 0;
    LONG rc = ::RegQueryValueExA(reinterpret_cast<HKEY>(key), name, nullptr, &t,
                                 static_cast<BYTE*>(data), size ? &s : nullptr);
    if (rc == ERROR_SUCCESS) {
      if (type) *type = t;
      if (size) *size = s;
    } else if (rc == ERROR_MORE_DATA && size) {
      *size = s;  // the size the data needs, for the sized read that follows
    }
    return rc;
  }
  long DeleteValue(Handle key, const char* name) override {
    return ::RegDeleteValueA(reinterpret_cast<HKEY>(key), name);
  }
  long CloseKey(Handle key) override {
    KeepLastError keep;
    LONG rc = ::RegCloseKey(reinterpret_cast<HKEY>(key));
    // A close that failed leaves the key counted as open.
    if (rc == ERROR_SUCCESS) QK_COUNT(g_openKeys, -1);
    return rc;
  }

  uint32_t FindWindowByClass(const char* className) override {
    // Window handles have 32 significant bits even in 64-bit processes, so the cast keeps them
    // whole; 0 means no such window.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(::FindWindowA(className, nullptr)));
  }
  int32_t SendCopyData(uint32_t window, uint32_t code, const void* data, uint32_t length,
                       uint32_t flags, uint32_t timeoutMs, uint32_t* answer) override {
    // The send waits for the answer or the timeout, so the structure can live on the stack. lpData
    // is declared without const, but a receiver of WM_COPYDATA is to treat the bytes as read-only.
    COPYDATASTRUCT cds;
    cds.dwData = code;
    cds.cbData = length;
    cds.lpData = const_cast<void*>(data);
    DWORD_PTR reply = 0;
    LRESULT r = ::SendMessageTimeoutA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)),
                                      WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), flags,
                                      timeoutMs, &reply);
    // A status of 0 means the send failed or timed out, and *answer keeps the caller's value. A
    // handled message may itself answer 0, so status and answer must be told apart.
    if (r != 0) *answer = static_cast<uint32_t>(reply);
    return static_cast<int32_t>(r);
  }
  int32_t SendPlain(uint32_t window, uint32_t message, uint32_t flags, uint32_t timeoutMs,
                    uint32_t* answer) override {
    DWORD_PTR reply = 0;
    LRESULT r = ::SendMessageTimeoutA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)),
                                      message, 0, 0, flags, timeoutMs, &reply);
    if (r != 0) *answer = static_cast<uint32_t>(reply);
    return static_cast<int32_t>(r);
  }
  // Ask right after the call that failed; another system call on the thread may overwrite the
  // value.
  uint32_t GetLastError() override { return ::GetLastError(); }

  uint32_t ThreadId() override { return ::GetCurrentThreadId(); }
  uint32_t ProcessId() override { return ::GetCurrentProcessId(); }
  // Linked into a DLL, this names the DLL, while ExePath names the program that loaded it.
  std::string ModulePath() override { return ModuleFileName(SelfModule()); }
  std::string ExePath() override { return ModuleFileName(nullptr); }

  bool FileExists(const char* path) override {
    DWORD a = ::GetFileAttributesA(path);
    // A directory counts as no file, and so does a path whose attributes cannot be read for
    // whatever reason.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  // Share mode 0 shuts out other opens while the handle lives, and closing the handle deletes the
  // file, so a successful open already commits to the deletion. No file is created when none
  // exists.
  long OpenFileExclusive(const char* path, Handle* file) override {
    // DELETE access is what delete-on-close needs; a file that may not be
    // deleted (read-only, or denied) does not open at all.
    HANDLE h = ::CreateFileA(path, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<long>(::GetLastError());
    *file = reinterpret_cast<Handle>(h);
    QK_COUNT(g_openFiles, 1);
    return ERROR_SUCCESS;
  }
  long FileSize(Handle file, uint64_t* size) override {
    LARGE_INTEGER li;
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(file), &li)) return static_cast<long>(::GetLastError());
    *size = static_cast<uint64_t>(li.QuadPart);
    return ERROR_SUCCESS;
  }
  long ReadFile(Handle file, void* buffer, uint32_t size, uint32_t* read) override {
    DWORD got = 0;
    // The leading :: reaches the system's function; the plain name would be this method. At the
    // end of the file the read succeeds with *read 0.
    if (!::ReadFile(reinterpret_cast<HANDLE>(file), buffer, size, &got, nullptr))
      return static_cast<long>(::GetLastError());
    *read = got;
    return ERROR_SUCCESS;
  }
  long CloseFile(Handle file) override {
    KeepLastError keep;
    if (!::CloseHandle(reinterpret_cast<HANDLE>(file))) return static_cast<long>(::GetLastError());
    QK_COUNT(g_openFiles, -1);
    return ERROR_SUCCESS;
  }
  long RemoveFile(const char* path) override {
    return ::DeleteFileA(path) ? ERROR_SUCCESS : static_cast<long>(::GetLastError());
  }
  std::string ErrorText(long code) override {
    // The system allocates the text and stores its address here, hence the cast of &text below and
    // the LocalFree. Inserts such as %1 stay as they are, because no arguments are passed.
    char* text = nullptr;
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(code), 0,
                               reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string s;
    if (n != 0 && text != nullptr) s.assign(text, n);
    if (text != nullptr) ::LocalFree(text);
    // The system's texts end in a full stop and a line end; callers add their own.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == '.'))
      s.pop_back();
    // "Access is denied." with its CR and LF loses three characters and comes back as "Access is
    // denied"; an unknown code gives an empty string.
    return s;
  }

  uint64_t PerfCounter() override {
    LARGE_INTEGER li;
    if (::QueryPerformanceCounter(&li)) return static_cast<uint64_t>(li.QuadPart);
    return ::GetTickCount();
  }

  bool IsLeadByte(unsigned char byte) override { return ::IsDBCSLeadByte(byte) != 0; }
  // CompareStringA gives 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL, which is
  // 2, yields -1, 0 or 1 in the order of the user's locale.
  int CompareNoCase(const std::string& a, const std::string& b) override {
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                            static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
           CSTR_EQUAL;
  }

  // The version resource is read from the module's own resources, not
  // through the system's version library (version.dll, which a file of that
  // name beside the caller's program could stand in for).
  uint32_t VersionInfoSize(const char* path) override {
    VersionResource r(path);
    return r.size;
  }
  bool VersionInfo(const char* path, uint32_t size, void* buffer) override {
    VersionResource r(path);
    // A larger buffer is accepted, and only r.size bytes are written. If the file was replaced by
    // one with a larger resource since VersionInfoSize, the result is false, not a cut block.
    if (r.data == nullptr || size < r.size) return false;
    std::memcpy(buffer, r.data, r.size);
    return true;
  }
  bool VersionQueryRoot(const void* buffer, uint32_t size, uint32_t* ms, uint32_t* ls) override {
    return FixedFileVersion(buffer, size, ms, ls);
  }

  WriteRoutine GetWriteRoutine(const char* logPath) override {
    return HostWriteRoutine(logPath);
  }

  uint32_t TlsAllocIndex() override {
    KeepLastError keep;
    DWORD index = ::TlsAlloc();
    // Callers such as StartCallStatus test for kNoTlsIndex, not for the system's own failure
    // value.
    return index == TLS_OUT_OF_INDEXES ? kNoTlsIndex : static_cast<uint32_t>(index);
  }
  void TlsFreeIndex(uint32_t index) override {
    KeepLastError keep;
    ::TlsFree(index);
  }
  // TlsGetValue clears the last error when it succeeds: a caller that reads
  // it after an export sees what the export left, not our bookkeeping.
  void* TlsGet(uint32_t index) override {
    KeepLastError keep;
    return ::TlsGetValue(index);
  }
  bool TlsSet(uint32_t index, void* value) override {
    KeepLastError keep;
    return ::TlsSetValue(index, value) != 0;
  }
  void* AllocBlock(std::size_t size) override {
    KeepLastError keep;
    // The block is not zeroed, and is null when the heap has no room; it must go back through
    // FreeBlock.
    return ::HeapAlloc(::GetProcessHeap(), 0, size);
  }
  void FreeBlock(void* block) override {
    KeepLastError keep;
    if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
  }
  // Wraps to 0 after about 49.7 days, so intervals must be taken as unsigned differences.
  uint32_t TickMs() override { return ::GetTickCount(); }
};

}  // namespace

Platform& Win32() {
  static Win32Platform instance;
  return instance;
}

#if defined(QK_DIAGNOSTICS)
// The counters are read one after the other, so an open or close on another thread can fall
// between the two reads.
OpenCounts DiagnosticOpenCounts() { return OpenCounts{g_openKeys.load(), g_openFiles.load()}; }
#endif

}  // namespace qk::platform
