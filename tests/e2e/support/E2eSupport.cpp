/*
 * Gives the tests their handle on the surroundings of the library: its loading and unloading, its
 * log file, the registry values it meets and the helper windows. For the log, Mark notes the
 * file's size before the calls, and Lines later returns what was appended after that point, with
 * OwnLines narrowing it to the calling thread. The registry functions clear, count, look up or
 * plant values, so that a test can start from a known state and see what is left.
 */
#include "E2eSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "uGlobal/AnsiText.h"

namespace e2e {

std::string ExeDir() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  // The callback tells lead bytes of double-byte characters apart, because in code pages such as
  // GBK a second byte can have the code of a backslash, 0x5C.
  return p.substr(0, qk::FileNameStart(p, [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; }));
}

QkLib::QkLib() { Load(); }
QkLib::~QkLib() { Unload(); }

void QkLib::Load() {
  // Loads only when nothing is held, so repeated calls take one reference and the single
  // FreeLibrary in Unload matches it.
  if (module_ == nullptr) module_ = ::LoadLibraryA((ExeDir() + "qkRN.dll").c_str());
}

void QkLib::Unload() {
  if (module_ != nullptr) ::FreeLibrary(module_);
  module_ = nullptr;
}

int32_t QkLib::Call(const char* name, void* record) const {
  auto f = Get<int32_t(__stdcall*)(void*)>(name);
  if (f == nullptr) {
    std::fprintf(stderr, "no export %s\n", name);
    // A marker result, -559038737 as a signed number, so that a missing export fails the caller's
    // comparison instead of crashing on a null pointer.
    return static_cast<int32_t>(0xdeadbeef);
  }
  return f(record);
}

std::string LogFile::Path() { return ExeDir() + "qkpluglog\\qkrn.log"; }

void LogFile::Mark() {
  WIN32_FILE_ATTRIBUTE_DATA d;
  // Stays 0 when there is no log yet, so every line written later counts as new.
  mark_ = 0;
  if (::GetFileAttributesExA(Path().c_str(), GetFileExInfoStandard, &d))
    mark_ = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::vector<std::string> LogFile::Lines() const {
  std::string all = ReadFileBytes(Path());
  std::vector<std::string> out;
  // A log now shorter than the mark was replaced or cut, and gives no lines.
  if (all.size() < mark_) return out;
  std::string rest = all.substr(static_cast<size_t>(mark_));
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find("\r\n", at);
    if (end == std::string::npos) end = rest.size();
    std::string line = rest.substr(at, end - at);
    // "YYYY-MM-DD HH:MM:SS.mmm " comes first.
    if (line.size() >= 24) line = line.substr(24);
    out.push_back(line);
    // Steps over the CR LF. After a last line without one, this lands past the end and stops the
    // loop.
    at = end + 2;
  }
  return out;
}

std::string Own(const std::string& text) {
  return "[" + std::to_string(::GetCurrentThreadId()) + "]" + text;
}

std::vector<std::string> LogFile::OwnLines() const {
  // The closing bracket is part of the prefix, so thread 12 does not pick up lines of thread 123.
  // Call this on the thread that made the library calls.
  std::string prefix = Own("");
  std::vector<std::string> out;
  for (const std::string& l : Lines())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

void ClearHandles() {
  qkhost::HelperHost::UnpublishValue("CslHnd");
  qkhost::HelperHost::UnpublishValue("SvrHnd");
}

std::string HandleText(HWND w) {
  // The low 32 bits as an unsigned decimal: 0x00010A2C gives "68140".
  return std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)));
}

void ClearReplies() { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx"); }

bool ReplyExists(const std::string& name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  // With no buffers passed, this asks only whether the value exists, whatever its type or size.
  bool found = ::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
  ::RegCloseKey(key);
  return found;
}

int ReplyCount() {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD values = 0;
  LONG rc = ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  // -1 sets a failed query apart from an empty mailbox.
  return rc == ERROR_SUCCESS ? static_cast<int>(values) : -1;
}

void WriteReply(const std::string& name, const std::string& text, DWORD type) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brivane\\qkrnEx", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  ::RegCloseKey(key);
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode keeps each CR LF, which Lines splits on, and keeps offsets equal to the file size
  // that Mark noted.
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A failed start is only recorded, so a test has to check started() before it uses the windows.
Host::Host(qkhost::HostOptions options) { started_ = host_.Start(options); }
Host::~Host() { host_.Stop(); }

}  // namespace e2e
