/*
 * Reads what the host has left in the system: the helper handles published in the registry, the
 * windows behind them, and the reply values under the machine-wide key. ReadHelper goes from value
 * text to number to window, while ReadMailbox lists the reply names and ReadMailboxValue reads one
 * of them. Nothing is cached and no value is written, so each result is a snapshot that may be out
 * of date by the time it is used.
 */
#include "HostState.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>

#include "platform/handles.h"
#include "platform/platform.h"
#include "qkRN/Frame.h"
#include "qkRN/TextToInt.h"
#include "uGlobal/uGlobal.h"

namespace qktools {

namespace pf = qk::platform;

const HelperSide kHelperSides[2] = {
    {"cashier", qk::kCashierValue, qk::kCashierClass, true},
    {"server", qk::kServerValue, qk::kServerClass, false},
};

namespace {

// Widening through uintptr_t fills the upper half with zeros in a 64-bit build and avoids a cast
// between integer and pointer of different sizes.
HWND AsWindow(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

// The result stays "?" when the snapshot fails or the process has ended in the meantime. Otherwise
// it is the bare file name of the program, without its path.
std::string ProcessName(DWORD pid) {
  std::string name = "?";
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return name;
  PROCESSENTRY32 e;
  // Process32First fails unless the structure's size is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32First(snap, &e); ok; ok = ::Process32Next(snap, &e)) {
    if (e.th32ProcessID == pid) {
      name = e.szExeFile;
      break;
    }
  }
  ::CloseHandle(snap);
  return name;
}

// A reply name is one of the prefixes followed by at least one digit and nothing else: for a
// prefix P, "P12" passes while "P" and "P1x" do not.
bool IsReplyName(const std::string& name) {
  for (const char* prefix : {qk::kReplyPrefixActivation, qk::kReplyPrefixSomeStr, qk::kReplyPrefixDatAttr}) {
    const std::string pre = prefix;
    if (name.size() > pre.size() && name.compare(0, pre.size(), pre) == 0 &&
        name.find_first_not_of("0123456789", pre.size()) == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

WindowFacts DescribeWindow(uint32_t window) {
  WindowFacts f;
  HWND w = AsWindow(window);
  // A value that names no window returns the defaults, so the other facts mean something only when
  // exists is set.
  if (!qk::IsWindowValue(window) || !::IsWindow(w)) return f;
  f.exists = true;
  char cls[256] = {};
  int n = ::GetClassNameA(w, cls, sizeof cls);
  f.className.assign(cls, n > 0 ? static_cast<size_t>(n) : 0);
  // The parent of a top-level window is the desktop window; a child window gives its own parent
  // here.
  f.topLevel = ::GetAncestor(w, GA_PARENT) == ::GetDesktopWindow();
  f.hung = ::IsHungAppWindow(w) != 0;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  f.pid = pid;
  f.process = ProcessName(pid);
  return f;
}

HelperState ReadHelper(const HelperSide& side) {
  pf::Platform& p = pf::Current();
  HelperState s;
  s.side = &side;
  {
    pf::UniqueRegKey key;
    // Full access is asked for although only reads follow, so a single refused right makes the
    // open fail; keyResult keeps the reason.
    s.keyResult = p.OpenKey(pf::RegRoot::CurrentUser, qk::kHandleKey, pf::kKeyAllAccess, key.put());
    s.keyOpened = s.keyResult == pf::kErrorSuccess;
    if (s.keyOpened) {
      uint32_t size = 0;
      // Without a data buffer the query only tells whether the value exists and what type it has.
      s.present = p.QueryValue(key.get(), side.value, &s.type, nullptr, &size) == pf::kErrorSuccess;
      // The library's own read and rule.
      if (s.present) s.read = qk::ReadRegText(key.get(), side.value, &s.text);
      if (s.read == qk::RegText::Ok) s.handle = static_cast<uint32_t>(qk::TextToInt32Or0(s.text));
    }
  }
  // The search by class runs whatever the registry gave, so a caller can compare the window found
  // with the published handle.
  s.classSearch = p.FindWindowByClass(side.cls);
  s.window = DescribeWindow(s.handle);
  return s;
}

// An unlisted type is shown by its number, such as "type 8".
std::string RegTypeName(uint32_t type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "type " + std::to_string(type);
  }
}

// Ends in one of three ways: a missing key leaves only openResult, a refused one also lists the
// refused rights, and an open one yields the reply names and the time of the last change.
MailboxState ReadMailbox() {
  MailboxState m;
  HKEY key = nullptr;
  m.openResult = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, qk::kReplyKey, 0, KEY_ALL_ACCESS, &key);
  if (m.openResult == ERROR_FILE_NOT_FOUND) return m;
  if (m.openResult != ERROR_SUCCESS) {
    // Which of the rights of full access are refused.
    struct Right {
      REGSAM mask;
      const char* name;
    };
    const Right rights[] = {{KEY_QUERY_VALUE, "query value"}, {KEY_SET_VALUE, "set value"},
                            {KEY_CREATE_SUB_KEY, "create subkey"}, {KEY_ENUMERATE_SUB_KEYS, "enumerate subkeys"},
                            {KEY_NOTIFY, "notify"}, {KEY_CREATE_LINK, "create link"},
                            {DELETE, "delete"}, {READ_CONTROL, "read control"},
                            {WRITE_DAC, "write DAC"}, {WRITE_OWNER, "write owner"}};
    // The failed open does not say which right was missing, so each is tried alone. An account
    // that may only read gets "set value" in the list but not "query value".
    for (const Right& x : rights) {
      HKEY k = nullptr;
      if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, qk::kReplyKey, 0, x.mask, &k) == ERROR_SUCCESS)
        ::RegCloseKey(k);
      else
        m.refused.push_back(x.name);
    }
    return m;
  }
  for (DWORD i = 0;; ++i) {
    char buf[16384];
    // Reset on each pass, because the call replaces it with the length of the name it returned.
    // The buffer holds the longest value name Windows allows, 16383 characters, and its NUL.
    DWORD n = sizeof buf;
    LONG e = ::RegEnumValueA(key, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
    if (e != ERROR_SUCCESS) break;
    std::string v(buf, n);
    if (IsReplyName(v)) m.replies.push_back(v);
  }
  // The key's last write time is in UTC and is turned into local time below.
  FILETIME changed = {};
  ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &changed);
  ::RegCloseKey(key);
  SYSTEMTIME st = {};
  FILETIME local = {};
  ::FileTimeToLocalFileTime(&changed, &local);
  ::FileTimeToSystemTime(&local, &st);
  char when[32];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  m.changed = when;
  return m;
}

// Missing also stands for a key that cannot be opened with full access, not just for an absent
// value. The type is stored before the text is read, so it is known even when the value is not
// text.
qk::RegText ReadMailboxValue(const std::string& name, std::string* text, uint32_t* type) {
  pf::Platform& p = pf::Current();
  pf::UniqueRegKey key;
  if (p.OpenKey(pf::RegRoot::LocalMachine, qk::kReplyKey, pf::kKeyAllAccess, key.put()) !=
      pf::kErrorSuccess)
    return qk::RegText::Missing;
  uint32_t size = 0;
  if (p.QueryValue(key.get(), name.c_str(), type, nullptr, &size) != pf::kErrorSuccess)
    return qk::RegText::Missing;
  return qk::ReadRegText(key.get(), name.c_str(), text, qk::kReplyFirstRead);
}

bool MailboxValueExists(const std::string& name) {
  std::string text;
  uint32_t type = 0;
  return ReadMailboxValue(name, &text, &type) != qk::RegText::Missing;
}

}  // namespace qktools
