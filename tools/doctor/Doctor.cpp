// qkCaller doctor: what each call depends on, checked without sending any
// message to the host. One line per check (Report); exit status 1 when any
// check failed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Commands.h"
#include "DoctorRules.h"
#include "HostState.h"
#include "LogParse.h"
#include "Report.h"
#include "platform/win32_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/MemberPaths.h"
#include "qkRN/RegText.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qkcall {

namespace {

using qkdiag::Finding;
namespace platform = qk::platform;

std::string U(const std::string& gbk) { return qkcat::GbkToUtf8(gbk); }

std::string ErrorWords(DWORD code) {
  std::string t = platform::Win32().ErrorText(static_cast<long>(code));
  return "error " + std::to_string(code) + (t.empty() ? "" : " " + U(t));
}

bool IsFile(const std::string& path) { return platform::Win32().FileExists(path.c_str()); }

uint64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The integrity level of a process's token (its mandatory label's RID).
bool IntegrityOf(HANDLE process, uint32_t* level) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  bool ok = false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size > 0) {
    std::vector<unsigned char> buf(size);
    if (::GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) {
      auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data());
      PSID sid = label->Label.Sid;
      if (sid != nullptr && ::IsValidSid(sid)) {
        UCHAR n = *::GetSidSubAuthorityCount(sid);
        if (n > 0) {
          *level = *::GetSidSubAuthority(sid, n - 1u);
          ok = true;
        }
      }
    }
  }
  ::CloseHandle(token);
  return ok;
}

struct Options {
  std::string dir;  // with a trailing backslash
  std::string exe;
  std::string error;
};

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--dir" || a == "--exe") && i + 1 < args.size()) {
      (a == "--dir" ? o.dir : o.exe) = args[++i];
    } else if (a == "--dir" || a == "--exe") {
      o.error = a + " wants a value";
    } else {
      o.error = "unknown argument \"" + a + "\"";
    }
    if (!o.error.empty()) return o;
  }
  const std::string self = platform::Win32().ExePath();
  if (o.dir.empty()) o.dir = qk::DirectoryOf(self);
  if (!o.dir.empty() && o.dir.back() != '\\' && o.dir.back() != '/' && o.dir.back() != ':')
    o.dir += '\\';
  if (o.exe.empty()) o.exe = self;
  return o;
}

// ---- the library and the logging library

// What a library imports: each library's name and the functions taken from
// it (by name; "#N" by ordinal). Read from an image mapped without its
// imports resolved, so the import tables still hold the names.
using Imports = std::vector<std::pair<std::string, std::vector<std::string>>>;

Imports ImportsOf(HMODULE m) {
  Imports out;
  const auto* base = reinterpret_cast<const unsigned char*>(m);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return out;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return out;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return out;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0;
       ++d) {
    std::vector<std::string> names;
    DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks); t->u1.AddressOfData != 0; ++t) {
      if (IMAGE_SNAP_BY_ORDINAL32(t->u1.Ordinal))
        names.push_back("#" + std::to_string(IMAGE_ORDINAL32(t->u1.Ordinal)));
      else
        names.push_back(reinterpret_cast<const char*>(
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name));
    }
    out.emplace_back(reinterpret_cast<const char*>(base + d->Name), names);
  }
  return out;
}

bool IsLogLibrary(const std::string& name) { return ::lstrcmpiA(name.c_str(), "qkWrtLog.dll") == 0; }

FARPROC Lookup(HMODULE m, const std::string& name) {
  if (!name.empty() && name[0] == '#')
    return ::GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(std::stoul(name.substr(1)))));
  return ::GetProcAddress(m, name.c_str());
}

// The library itself: found, mapped, its version, its exports, and whether
// the system libraries it imports give it every function it takes. Returns
// what it imports from the host's logging library.
std::vector<std::string> CheckLibrary(Report& r, const std::string& dll) {
  std::vector<std::string> fromLog = {"GetWrtLogFuncPointer"};
  if (!IsFile(dll)) {
    r.Line(Verdict::Fail, "qkRN.dll", "not found at " + U(dll),
           "put qkRN.dll beside the caller tool, or name its folder with --dir");
    return fromLog;
  }
  // Mapped without running it and without its imports: no start banner is
  // written, and the check works when the logging library is missing.
  HMODULE m = ::LoadLibraryExA(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (m == nullptr) {
    DWORD err = ::GetLastError();
    r.Line(Verdict::Fail, "qkRN.dll", U(dll) + " cannot be mapped: " + ErrorWords(err),
           "the file is damaged or not a 32-bit Windows library: install it again");
    return fromLog;
  }
  const std::string version = qk::GetFileVersionText(dll);
  std::vector<std::string> missing;
  size_t count = 0;
  for (const qkcat::Export& e : qkcat::Exports()) {
    ++count;
    FARPROC byName = ::GetProcAddress(m, e.name);
    FARPROC byOrdinal = ::GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(e.ordinal)));
    if (byName == nullptr)
      missing.push_back(e.name);
    else if (byOrdinal != byName)
      missing.push_back(std::string(e.name) + " (not at ordinal " + std::to_string(e.ordinal) + ")");
  }
  const Imports imports = ImportsOf(m);
  ::FreeLibrary(m);
  r.Line(Verdict::Ok, "qkRN.dll",
         U(dll) + ", file version " + (version.empty() ? std::string("unknown") : version));
  if (missing.empty()) {
    r.Line(Verdict::Ok, "qkRN.dll exports", "all " + std::to_string(count) + " present at their ordinals");
  } else {
    std::string list;
    for (const std::string& s : missing) list += (list.empty() ? "" : ", ") + s;
    r.Line(Verdict::Fail, "qkRN.dll exports", std::to_string(missing.size()) + " missing: " + list,
           "this is not the qkRN.dll the caller expects: install the release again");
  }
  // The system libraries it needs to load (the logging library has its own line).
  std::string libs, unresolved;
  for (const auto& imp : imports) {
    if (IsLogLibrary(imp.first)) {
      fromLog = imp.second;
      continue;
    }
    libs += (libs.empty() ? "" : ", ") + imp.first;
    HMODULE lib = ::GetModuleHandleA(imp.first.c_str());
    if (lib == nullptr) lib = ::LoadLibraryExA(imp.first.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (lib == nullptr) {
      unresolved += (unresolved.empty() ? "" : ", ") + imp.first;
      continue;
    }
    for (const std::string& f : imp.second)
      if (Lookup(lib, f) == nullptr) unresolved += (unresolved.empty() ? "" : ", ") + imp.first + "!" + f;
  }
  if (unresolved.empty())
    r.Line(Verdict::Ok, "qkRN.dll imports", libs + ": every function it takes is there");
  else
    r.Line(Verdict::Fail, "qkRN.dll imports", "not found: " + unresolved + "; qkRN.dll does not load",
           "this Windows lacks a system library the library needs");
  return fromLog;
}

void CheckLogLibrary(Report& r, const std::string& dir, const std::vector<std::string>& wanted) {
  const std::string path = dir + "qkWrtLog.dll";
  const std::string hint =
      "qkRN.dll does not load without the host's logging library: install qkWrtLog.dll "
      "(from the host product) beside qkRN.dll";
  if (!IsFile(path)) {
    r.Line(Verdict::Fail, "qkWrtLog.dll", "not found at " + U(path), hint);
    return;
  }
  HMODULE m = ::LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (m == nullptr) {
    r.Line(Verdict::Fail, "qkWrtLog.dll", U(path) + " cannot be mapped: " + ErrorWords(::GetLastError()), hint);
    return;
  }
  std::string has, lacks;
  for (const std::string& f : wanted) {
    std::string& list = Lookup(m, f) != nullptr ? has : lacks;
    list += (list.empty() ? "" : ", ") + f;
  }
  ::FreeLibrary(m);
  if (lacks.empty())
    r.Line(Verdict::Ok, "qkWrtLog.dll", U(path) + ", exports " + has);
  else
    r.Line(Verdict::Fail, "qkWrtLog.dll", U(path) + " has no export " + lacks, hint);
}

// ---- the log folder and file

void CheckLog(Report& r, const std::string& dll) {
  const std::string file = qk::LogFilePath(dll, qk::kChannel);
  std::string folder = qk::DirectoryOf(file);
  folder.pop_back();  // without its backslash
  DWORD a = ::GetFileAttributesA(folder.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    r.Line(Verdict::Fail, "log folder", U(folder) + " is a file, not a folder: no log line can be written",
           "move that file away; the logging library makes the folder");
    return;
  }
  if (a == INVALID_FILE_ATTRIBUTES) {
    if (::CreateDirectoryA(folder.c_str(), nullptr)) {
      ::RemoveDirectoryA(folder.c_str());
      r.Line(Verdict::Ok, "log folder", U(folder) + " does not exist yet and can be made");
    } else {
      r.Line(Verdict::Fail, "log folder",
             U(folder) + " does not exist and cannot be made: " + ErrorWords(::GetLastError()),
             "give this user the right to write in the folder of qkRN.dll");
    }
    return;
  }
  const std::string probe = folder + "\\qkdoctor-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
  HANDLE h = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.Line(Verdict::Fail, "log folder", U(folder) + " is not writable: " + ErrorWords(::GetLastError()),
           "give this user the right to write in the folder");
    return;
  }
  ::CloseHandle(h);
  r.Line(Verdict::Ok, "log folder", U(folder) + " exists and is writable");

  if (!IsFile(file)) {
    r.Line(Verdict::Ok, "log file", U(file) + " not written yet");
    return;
  }
  const uint64_t size = FileSizeOf(file);
  // The time of the last line: read the file's tail.
  std::string tail;
  HANDLE f = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    const uint64_t want = size < 65536 ? size : 65536;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size - want);
    ::SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
    tail.resize(static_cast<size_t>(want));
    DWORD got = 0;
    if (!tail.empty()) ::ReadFile(f, &tail[0], static_cast<DWORD>(tail.size()), &got, nullptr);
    tail.resize(got);
    ::CloseHandle(f);
  }
  std::vector<std::string> lines = qkdiag::SplitLines(tail);
  std::string last = "no line";
  for (size_t i = lines.size(); i-- > 0;) {
    qkdiag::LogLine l = qkdiag::ParseLine(lines[i], i + 1);
    if (l.hasThread) {
      last = "last line at " + (l.prefix.empty() ? std::string("(no time stamp)") : U(l.prefix));
      break;
    }
  }
  r.Line(Verdict::Ok, "log file", U(file) + ", " + std::to_string(size) + " bytes, " + last);
}

// ---- the published handles

void CheckHandles(Report& r) {
  const std::string keyName = std::string("HKCU\\") + qk::kHandleKey;
  uint32_t mine = 0;
  const bool mineKnown = IntegrityOf(::GetCurrentProcess(), &mine);
  bool keyLine = false;
  for (const qktools::HelperSide& s : qktools::kHelperSides) {
    const qktools::HelperState h = qktools::ReadHelper(s);
    if (!keyLine) {
      keyLine = true;
      if (h.keyOpened)
        r.Line(Verdict::Ok, "handle key", keyName + " present");
      else
        r.Line(Verdict::Fail, "handle key", keyName + ": " + ErrorWords(static_cast<DWORD>(h.keyResult)),
               "the host publishes its helper windows there when its programs start: start the host");
    }
    qkdiag::HandleFacts f;
    f.side = s.name;
    f.expectedClass = s.cls;
    f.keyOpened = h.keyOpened;
    f.present = h.present;
    f.typeName = qktools::RegTypeName(h.type);
    f.isText = h.read == qk::RegText::Ok;
    if (f.isText) {
      f.text = U(h.text);
      f.handle = h.handle;
    }
    f.classSearch = h.classSearch;
    if (h.window.exists) {
      f.isWindow = true;
      f.className = h.window.className;
      f.owner = U(h.window.process) + " (pid " + std::to_string(h.window.pid) + ")";
    }
    Finding j = qkdiag::JudgeHandle(f);
    r.Line(j.verdict, s.value, j.found, j.hint);

    // The helper the library would send to: the published window, or the
    // class search's when nothing usable is published.
    if (f.isWindow && f.className == s.cls) {
      uint32_t theirs = 0;
      bool known = mineKnown;
      const DWORD pid = h.window.pid;
      HANDLE proc = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
      if (proc == nullptr) proc = ::OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid);
      known = known && proc != nullptr && IntegrityOf(proc, &theirs);
      if (proc != nullptr) ::CloseHandle(proc);
      Finding i = qkdiag::CompareIntegrity(known, mine, theirs);
      r.Line(i.verdict, std::string("integrity (") + s.name + ")", i.found, i.hint);
    }
  }
}

// ---- the reply mailbox

void CheckMailbox(Report& r) {
  const std::string name = std::string("HKLM\\") + qk::kReplyKey;
  const qktools::MailboxState m = qktools::ReadMailbox();
  if (m.openResult == ERROR_FILE_NOT_FOUND) {
    r.Line(Verdict::Fail, "reply mailbox", name + " is missing: no query reply can be read",
           "the host makes this key; start or reinstall the host (GetActivation, qkhcbGetSomeStr "
           "and GetDATAttr get no reply without it)");
    return;
  }
  if (m.openResult != ERROR_SUCCESS) {
    std::string refused;
    for (const std::string& x : m.refused) refused += (refused.empty() ? "" : ", ") + x;
    r.Line(Verdict::Fail, "reply mailbox",
           name + " cannot be opened with full access: " + ErrorWords(static_cast<DWORD>(m.openResult)) +
               (refused.empty() ? std::string() : "; refused: " + refused),
           "the library reads and deletes replies with full access: give this user full control "
           "of the key");
    return;
  }
  const std::vector<std::string>& left = m.replies;
  if (left.empty()) {
    r.Line(Verdict::Ok, "reply mailbox", name + " present, full access, no reply left");
    return;
  }
  std::string names;
  for (size_t i = 0; i < left.size() && i < 3; ++i) names += (i ? ", " : "") + left[i];
  if (left.size() > 3) names += ", ...";
  r.Line(Verdict::Fail, "reply mailbox",
         name + ": " + std::to_string(left.size()) + " reply value" + (left.size() == 1 ? "" : "s") +
             " never collected (" + names + "; the key last changed " + m.changed + ")",
         "a query timed out or got no answer, so its reply stayed; a later query on a thread "
         "with the same id takes it as its answer: delete these values");
}

// ---- the member file

void CheckMember(Report& r, const std::string& exe) {
  const qk::MemberPaths paths = qk::MemberPathsFor(exe);
  if (IsFile(paths.member))
    r.Line(Verdict::Fail, "member file",
           U(paths.member) + " left over, " + std::to_string(FileSizeOf(paths.member)) +
               " bytes: a GetMember that never ran to its end",
           "delete it; the host writes a new one for each GetMember, and the library deletes it once read");
  else
    r.Line(Verdict::Ok, "member file", "no mem.dat beside " + U(exe));
  if (IsFile(paths.marker))
    r.Line(Verdict::Ok, "server marker",
           U(paths.marker) + " present: GetMember asks the server-side helper (" + qk::kServerClass + ")");
  else
    r.Line(Verdict::Ok, "server marker",
           std::string("no qkServer.exe: GetMember asks the cashier-side helper (") + qk::kCashierClass + ")");
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args) {
  // Before the options: the tool's own path is split by characters, which
  // asks the platform's lead-byte test.
  platform::Install(&platform::Win32());
  Options o = ParseOptions(args);
  if (!o.error.empty()) {
    std::fprintf(stderr, "qkCaller doctor: %s\nusage: qkCaller doctor [--dir DIR] [--exe PATH]\n",
                 o.error.c_str());
    return 2;
  }
  Report r;
  const std::string dll = o.dir + "qkRN.dll";
  const std::vector<std::string> fromLog = CheckLibrary(r, dll);
  CheckLogLibrary(r, o.dir, fromLog);
  CheckLog(r, dll);
  CheckHandles(r);
  CheckMailbox(r);
  CheckMember(r, o.exe);
  std::printf("\n%d failed, %d warnings\n", r.Failures(), r.Warnings());
  return r.ExitCode();
}

}  // namespace qkcall
