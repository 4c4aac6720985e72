// qkCaller doctor: what each call depends on, checked without sending any
// message to the host. One line per check (Report), grouped by what the
// checks are about; exit status 1 when any check failed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Commands.h"
#include "DoctorRules.h"
#include "HostState.h"
#include "LogParse.h"
#include "Messages.h"
#include "Output.h"
#include "Report.h"
#include "Usage.h"
#include "platform/win32_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/MemberPaths.h"
#include "qkRN/RegText.h"
#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qkcall {

namespace {

using qkdiag::Finding;
using qkmsg::Format;
using qkmsg::Id;
namespace platform = qk::platform;

// Paths and the system's texts are in the ANSI code page.
std::string U(const std::string& ansi) { return qkout::FromAnsi(ansi); }
std::string N(uint64_t v) { return std::to_string(v); }

// The system's text may end in a line break; it is trimmed because the words are put inside a
// one-line check result.
std::string ErrorWords(DWORD code) {
  std::string t = platform::Win32().ErrorText(static_cast<long>(code));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  return Format(Id::kErrorWords, {N(code), U(t)});
}

bool IsFile(const std::string& path) { return platform::Win32().FileExists(path.c_str()); }

bool IsFolder(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would take a missing
  // path for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  // Zero also stands for a file whose attributes cannot be read, so callers test IsFile first.
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The integrity level of a process's token (its mandatory label's RID).
bool IntegrityOf(HANDLE process, uint32_t* level) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  bool ok = false;
  // The label ends in a SID of variable length, so a first call without a buffer asks for the size
  // and a second one fetches the data.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size > 0) {
    std::vector<unsigned char> buf(size);
    if (::GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) {
      auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data());
      PSID sid = label->Label.Sid;
      if (sid != nullptr && ::IsValidSid(sid)) {
        // The level is the SID's last part: S-1-16-8192, medium integrity, has one part and gives
        // 8192. Testing n keeps n - 1 from wrapping.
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
  bool dirGiven = false;
  std::string exe;  // empty: looked for beside the library
  bool help = false;
  std::string error;
};

// Stops at the first bad argument. A help word before it has already set help, which RunDoctor
// looks at first; a help word after it is not reached.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelpWord(a)) {
      o.help = true;
    } else if ((a == "--dir" || a == "--exe") && i + 1 < args.size()) {
      (a == "--dir" ? o.dir : o.exe) = args[++i];
      // a is still bound to the option's own element, so it reads "--dir" although i has moved on
      // to the value.
      if (a == "--dir") o.dirGiven = true;
    } else if (a == "--dir" || a == "--exe") {
      o.error = Format(Id::kArgWantsValue, {a});
    } else {
      o.error = Format(Id::kArgUnknown, {U(a)});
    }
    if (!o.error.empty()) return o;
  }
  const std::string self = platform::Win32().ExePath();
  // An empty --dir value also lands here and means the tool's own folder.
  if (o.dir.empty()) o.dir = qk::DirectoryOf(self);
  // Callers append file names directly, so the folder must end in a separator. "D:" is left alone:
  // it means the current folder of that drive, and a backslash would turn it into the root.
  if (!o.dir.empty() && o.dir.back() != '\\' && o.dir.back() != '/' && o.dir.back() != ':')
    o.dir += '\\';
  return o;
}

// ---- the library and the logging library

// What a library imports: each library's name and the functions taken from
// it (by name; "#N" by ordinal). Read from an image mapped without its
// imports resolved, so the import tables still hold the names.
using Imports = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Walks the import tables of a mapped 32-bit image; the offsets in them count from the module's
// base. An image with other signatures or without an import directory gives an empty list.
Imports ImportsOf(HMODULE m) {
  Imports out;
  const auto* base = reinterpret_cast<const unsigned char*>(m);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return out;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return out;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return out;
  // The table has no count; a descriptor whose Name is zero ends it.
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0;
       ++d) {
    std::vector<std::string> names;
    // OriginalFirstThunk may be zero. FirstThunk then serves as well, because with the imports
    // unresolved it still holds names and ordinals, not addresses.
    DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks); t->u1.AddressOfData != 0; ++t) {
      // The top bit marks an import by ordinal and the low 16 bits hold it: 0x80000015 becomes
      // "#21".
      if (IMAGE_SNAP_BY_ORDINAL32(t->u1.Ordinal))
        names.push_back("#" + std::to_string(IMAGE_ORDINAL32(t->u1.Ordinal)));
      else
        names.push_back(reinterpret_cast<const char*>(
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name));
    }
    // The names are copied into strings, so the result stays valid after the module is freed.
    out.emplace_back(reinterpret_cast<const char*>(base + d->Name), names);
  }
  return out;
}

bool IsLogLibrary(const std::string& name) { return ::lstrcmpiA(name.c_str(), "qkWrtLog.dll") == 0; }

// Takes the names as ImportsOf writes them. For "#21" the number itself is passed in place of a
// name pointer, which GetProcAddress reads as an ordinal.
FARPROC Lookup(HMODULE m, const std::string& name) {
  if (!name.empty() && name[0] == '#')
    return ::GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(std::stoul(name.substr(1)))));
  return ::GetProcAddress(m, name.c_str());
}

// The library itself: found, mapped, its version, its exports, and whether
// the system libraries it imports give it every function it takes. Returns
// what it imports from the host's logging library.
// Beyond the catalogue's twenty record exports: GetLastCallStatus.
constexpr uint32_t kCallStatusOrdinal = 21;

std::vector<std::string> CheckLibrary(Report& r, const std::string& dll) {
  // The answer when the library cannot be read or its import table names no logging library, so
  // that CheckLogLibrary still has a function to look for.
  std::vector<std::string> fromLog = {"GetWrtLogFuncPointer"};
  if (!IsFile(dll)) {
    r.Line(Verdict::Fail, "qkRN.dll", Format(Id::kNotFoundAt, {U(dll)}), Format(Id::kHintPutLibrary));
    return fromLog;
  }
  // Mapped without running it and without its imports: no start banner is
  // written, and the check works when the logging library is missing.
  HMODULE m = ::LoadLibraryExA(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (m == nullptr) {
    // Taken before the texts are put together, since the calls made there may set another error.
    DWORD err = ::GetLastError();
    r.Line(Verdict::Fail, "qkRN.dll", Format(Id::kCannotMap, {U(dll), ErrorWords(err)}),
           Format(Id::kHintDamaged));
    return fromLog;
  }
  const std::string version = qk::GetFileVersionText(dll);
  std::vector<std::string> missing;
  size_t count = 0;
  // An export passes when its name is found and its ordinal leads to the same address. One found
  // by name but elsewhere by ordinal is listed with the ordinal it should have, because callers
  // may bind either way.
  auto check = [&](const char* name, uint32_t ordinal) {
    ++count;
    FARPROC byName = ::GetProcAddress(m, name);
    FARPROC byOrdinal = ::GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)));
    if (byName == nullptr)
      missing.push_back(name);
    else if (byOrdinal != byName)
      missing.push_back(Format(Id::kNotAtOrdinal, {name, N(ordinal)}));
  };
  for (const qkcat::Export& e : qkcat::Exports()) check(e.name, static_cast<uint32_t>(e.ordinal));
  // The one export that takes no record and so has no row in the catalogue.
  check("GetLastCallStatus", kCallStatusOrdinal);
  // The tables lie in the mapped image, so they are read, like the exports above, before it is
  // freed.
  const Imports imports = ImportsOf(m);
  ::FreeLibrary(m);
  r.Line(Verdict::Ok, "qkRN.dll",
         Format(Id::kLibraryVersion, {U(dll), version.empty() ? qkmsg::Text(Id::kUnknown) : version}));
  if (missing.empty()) {
    r.Line(Verdict::Ok, "qkRN.dll exports", Format(Id::kExportsAll, {N(count)}));
  } else {
    std::string list;
    for (const std::string& s : missing) list += (list.empty() ? "" : ", ") + s;
    r.Line(Verdict::Fail, "qkRN.dll exports", Format(Id::kExportsMissing, {N(missing.size()), list}),
           Format(Id::kHintNotTheLibrary));
  }
  // The system libraries it needs to load (the logging library has its own line).
  std::string libs, unresolved;
  for (const auto& imp : imports) {
    if (IsLogLibrary(imp.first)) {
      // What the library really imports replaces the default name; this library is left out of the
      // system libraries' verdict.
      fromLog = imp.second;
      continue;
    }
    libs += (libs.empty() ? "" : ", ") + imp.first;
    // A copy already in this process is used as it is; otherwise the library is mapped without
    // running its code.
    HMODULE lib = ::GetModuleHandleA(imp.first.c_str());
    if (lib == nullptr) lib = ::LoadLibraryExA(imp.first.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (lib == nullptr) {
      // A library that cannot be found is listed by its name alone, while a function lacking in
      // one that was found is listed as "library!function".
      unresolved += (unresolved.empty() ? "" : ", ") + imp.first;
      continue;
    }
    for (const std::string& f : imp.second)
      if (Lookup(lib, f) == nullptr) unresolved += (unresolved.empty() ? "" : ", ") + imp.first + "!" + f;
  }
  if (unresolved.empty())
    r.Line(Verdict::Ok, "qkRN.dll imports", Format(Id::kImportsAll, {libs}));
  else
    r.Line(Verdict::Fail, "qkRN.dll imports", Format(Id::kImportsMissing, {unresolved}),
           Format(Id::kHintSystemLibrary));
  return fromLog;
}

// wanted is what CheckLibrary returned, so this compares the two files as they stand: each
// function the library takes must be exported here, by name or as "#N" by ordinal.
void CheckLogLibrary(Report& r, const std::string& dir, const std::vector<std::string>& wanted) {
  const std::string path = dir + "qkWrtLog.dll";
  const std::string hint = Format(Id::kHintLogLibrary);
  if (!IsFile(path)) {
    r.Line(Verdict::Fail, "qkWrtLog.dll", Format(Id::kNotFoundAt, {U(path)}), hint);
    return;
  }
  HMODULE m = ::LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (m == nullptr) {
    r.Line(Verdict::Fail, "qkWrtLog.dll", Format(Id::kCannotMap, {U(path), ErrorWords(::GetLastError())}), hint);
    return;
  }
  std::string has, lacks;
  for (const std::string& f : wanted) {
    // The reference picks the list that gets this function, so one append serves both.
    std::string& list = Lookup(m, f) != nullptr ? has : lacks;
    list += (list.empty() ? "" : ", ") + f;
  }
  ::FreeLibrary(m);
  if (lacks.empty())
    r.Line(Verdict::Ok, "qkWrtLog.dll", Format(Id::kLogLibraryExports, {U(path), has}));
  else
    r.Line(Verdict::Fail, "qkWrtLog.dll", Format(Id::kLogLibraryLacks, {U(path), lacks}), hint);
}

// ---- the log folder and file

std::string NowStamp() {
  // Local time with each field padded with zeros, 23 characters in all for a four-digit year.
  // JudgeLastLine gets it beside the last line's stamp.
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char b[40];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return b;
}

// Asks first whether the folder could take a log, then looks at the file. A problem with the
// folder ends the check, as does a folder that does not exist yet, since there is no file to read.
void CheckLog(Report& r, const std::string& dll) {
  const std::string file = qk::LogFilePath(dll, qk::kChannel);
  std::string folder = qk::DirectoryOf(file);
  // DirectoryOf leaves the backslash on, which is why one character is taken off here; the probe's
  // name below puts its own in.
  folder.pop_back();  // without its backslash
  DWORD a = ::GetFileAttributesA(folder.c_str());
  // Something that is not a folder has the folder's name, so neither making the folder nor writing
  // into it could work.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    r.Line(Verdict::Fail, "log folder", Format(Id::kLogFolderIsFile, {U(folder)}), Format(Id::kHintLogFolderIsFile));
    return;
  }
  if (a == INVALID_FILE_ATTRIBUTES) {
    // Whether the folder can be made is found by making it and removing it at once.
    // CreateDirectoryA makes a single level, so a missing parent shows up as a failure.
    if (::CreateDirectoryA(folder.c_str(), nullptr)) {
      ::RemoveDirectoryA(folder.c_str());
      r.Line(Verdict::Ok, "log folder", Format(Id::kLogFolderCanBeMade, {U(folder)}));
    } else {
      const DWORD err = ::GetLastError();
      r.Line(Verdict::Fail, "log folder", Format(Id::kLogFolderCannotMake, {U(folder), ErrorWords(err)}),
             qkdiag::LogFolderHint(err));
    }
    return;
  }
  // The process id keeps two runs at the same time from using one name, and CREATE_NEW refuses a
  // file that is already there.
  const std::string probe = folder + "\\qkdoctor-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
  // Creating the file is the whole test and nothing is written. Delete-on-close removes it when
  // the handle closes, even if the process ends early.
  HANDLE h = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    r.Line(Verdict::Fail, "log folder", Format(Id::kLogFolderNotWritable, {U(folder), ErrorWords(err)}),
           qkdiag::LogFolderHint(err));
    return;
  }
  ::CloseHandle(h);
  r.Line(Verdict::Ok, "log folder", Format(Id::kLogFolderWritable, {U(folder)}));

  // A missing file is no failure, as the folder has just proved writable.
  if (!IsFile(file)) {
    r.Line(Verdict::Ok, "log file", Format(Id::kLogFileNotYet, {U(file)}));
    return;
  }
  const uint64_t size = FileSizeOf(file);
  // The time of the last line: read the file's tail.
  std::string tail;
  // Sharing read, write and delete lets the open succeed while a program has the log open for
  // writing, and does not hinder that program.
  HANDLE f = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    // At most the last 64 KB are read, however long the log is: for 100000 bytes the read starts
    // at 34464.
    const uint64_t want = size < 65536 ? size : 65536;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size - want);
    ::SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
    tail.resize(static_cast<size_t>(want));
    DWORD got = 0;
    if (!tail.empty()) ::ReadFile(f, &tail[0], static_cast<DWORD>(tail.size()), &got, nullptr);
    // Cut to what was really read, which is nothing when the read failed; the zero bytes of the
    // unused room must not reach the parser.
    tail.resize(got);
    ::CloseHandle(f);
  }
  // The tail may begin in the middle of a line. The search runs from the end, so that piece is
  // looked at last.
  std::vector<std::string> lines = qkdiag::SplitLines(tail);
  std::string last = qkmsg::Text(Id::kNoLine);
  bool haveLast = false;
  std::string lastStamp;
  // The decrement sits in the test because i is unsigned: with three lines the body sees 2, 1, 0
  // and then stops.
  for (size_t i = lines.size(); i-- > 0;) {
    qkdiag::LogLine l = qkdiag::ParseLine(lines[i], i + 1);
    // Lines in which ParseLine finds no thread are passed over. If none has one, the size is still
    // reported, with the "no line" words, and no "last call" line follows.
    if (l.hasThread) {
      haveLast = true;
      lastStamp = l.prefix;
      last = l.prefix.empty() ? Format(Id::kLastLineNoStamp) : Format(Id::kLastLineAt, {qkout::FromGbk(l.prefix)});
      break;
    }
  }
  r.Line(Verdict::Ok, "log file", Format(Id::kLogFileSize, {U(file), N(size), last}));
  if (haveLast) {
    const Finding j = qkdiag::JudgeLastLine(lastStamp, NowStamp());
    r.Line(j.verdict, "last call", j.found, j.hint);
  }
}

// ---- the published handles

void CheckHandles(Report& r) {
  const std::string keyName = std::string("HKCU\\") + qk::kHandleKey;
  uint32_t mine = 0;
  const bool mineKnown = IntegrityOf(::GetCurrentProcess(), &mine);
  qktools::HelperState states[2];
  bool anyWindow = false;
  for (int i = 0; i < 2; ++i) {
    states[i] = qktools::ReadHelper(qktools::kHelperSides[i]);
    // A window counts when the class search finds it or when the published handle names a live
    // window of the side's class; a live window of another class does not.
    anyWindow = anyWindow || states[i].classSearch != 0 ||
                (states[i].window.exists && states[i].window.className == qktools::kHelperSides[i].cls);
  }
  // Both sides' values lie in this one key, so it gets one line, taken from the first side's open.
  if (states[0].keyOpened)
    r.Line(Verdict::Ok, "handle key", Format(Id::kHandleKeyPresent, {keyName}));
  else
    r.Line(Verdict::Fail, "handle key", keyName + ": " + ErrorWords(static_cast<DWORD>(states[0].keyResult)),
           anyWindow ? Format(Id::kHintHandleKey) : Format(Id::kHintNoHost));
  for (const qktools::HelperState& h : states) {
    const qktools::HelperSide& s = *h.side;
    qkdiag::HandleFacts f;
    f.side = s.name;
    f.expectedClass = s.cls;
    f.keyOpened = h.keyOpened;
    f.present = h.present;
    f.typeName = qktools::RegTypeName(h.type);
    f.isText = h.read == qk::RegText::Ok;
    // Text and handle are passed on only after a good read; otherwise the facts keep their
    // defaults and typeName tells what is there.
    if (f.isText) {
      f.text = U(h.text);
      f.handle = h.handle;
    }
    f.classSearch = h.classSearch;
    // h.window describes the published handle only, so the window from the class search has to be
    // asked about separately.
    f.classSearchHung = h.classSearch != 0 && qktools::DescribeWindow(h.classSearch).hung;
    f.hostRunning = anyWindow;
    // Class, hung state and owner are filled in for a live window only; a stale handle leaves
    // isWindow at its default.
    if (h.window.exists) {
      f.isWindow = true;
      f.className = h.window.className;
      f.hung = h.window.hung;
      f.owner = U(h.window.process) + " (pid " + std::to_string(h.window.pid) + ")";
    }
    Finding j = qkdiag::JudgeHandle(f);
    r.Line(j.verdict, s.value, j.found, j.hint);

    // The helper the library would send to: the published window, or the
    // class search's when nothing usable is published.
    if (f.isWindow && f.className == s.cls) {
      // Reached for a published window of the expected class only, since h.window holds the
      // process id that is needed here.
      uint32_t theirs = 0;
      bool known = mineKnown;
      const DWORD pid = h.window.pid;
      HANDLE proc = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
      // The limited right can be granted where the full one is refused, for example for a process
      // that runs elevated.
      if (proc == nullptr) proc = ::OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid);
      // known is true only if both levels were read. Otherwise theirs may still be the 0 it
      // started with, and the flag tells CompareIntegrity so.
      known = known && proc != nullptr && IntegrityOf(proc, &theirs);
      if (proc != nullptr) ::CloseHandle(proc);
      Finding i = qkdiag::CompareIntegrity(known, mine, theirs);
      r.Line(i.verdict, std::string("integrity (") + s.name + ")", i.found, i.hint);
    }
  }
}

// ---- the reply mailbox

void CheckMailbox(Report& r) {
  // Three outcomes of the open are kept apart: a missing key is a warning, another error a failure
  // with the refused rights, and a key that opens is judged by the replies left in it.
  const std::string name = std::string("HKLM\\") + qk::kReplyKey;
  const qktools::MailboxState m = qktools::ReadMailbox();
  if (m.openResult == ERROR_FILE_NOT_FOUND) {
    // The host makes the key when it leaves its first reply.
    r.Line(Verdict::Warn, "reply mailbox", Format(Id::kMailboxMissing, {name}), Format(Id::kHintMailboxMissing));
    return;
  }
  if (m.openResult != ERROR_SUCCESS) {
    std::string refused;
    // The single rights are listed when ReadMailbox found some; with an empty list the error's own
    // words stand alone.
    for (const std::string& x : m.refused) refused += (refused.empty() ? "" : ", ") + x;
    r.Line(Verdict::Fail, "reply mailbox",
           Format(Id::kMailboxNoAccess, {name, ErrorWords(static_cast<DWORD>(m.openResult))}) +
               (refused.empty() ? std::string() : Format(Id::kMailboxRefused, {refused})),
           Format(Id::kHintMailboxAccess));
    return;
  }
  const std::vector<std::string>& left = m.replies;
  if (left.empty()) {
    r.Line(Verdict::Ok, "reply mailbox", Format(Id::kMailboxClean, {name}));
    return;
  }
  std::string names;
  // At most three names are shown: five replies give the first three, then ", ...", beside the
  // full count of 5.
  for (size_t i = 0; i < left.size() && i < 3; ++i) names += (i ? ", " : "") + left[i];
  if (left.size() > 3) names += ", ...";
  r.Line(Verdict::Fail, "reply mailbox",
         left.size() == 1 ? Format(Id::kMailboxLeftOne, {name, names, m.changed})
                          : Format(Id::kMailboxLeft, {name, N(left.size()), names, m.changed}),
         Format(Id::kHintMailboxLeft));
}

// ---- the caller's program and the member file

std::vector<std::string> ProgramsIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA d;
  // dir already ends in a separator, so the pattern is simply added to it.
  HANDLE h = ::FindFirstFileA((dir + "*.exe").c_str(), &d);
  // No match and an unreadable folder both give an empty list, which CheckCaller reports as no
  // program found.
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled d with the first match, so the body runs before the next one
  // is asked for.
  do {
    // A folder may be named like a program; it is left out.
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(d.cFileName);
  } while (::FindNextFileA(h, &d));
  ::FindClose(h);
  return names;
}

// The caller's executable: --exe, or the one program beside the library.
// Returns the path to look for mem.dat beside (empty: none to look at).
std::string CheckCaller(Report& r, const Options& o) {
  if (!o.exe.empty()) {
    if (IsFile(o.exe)) {
      r.Line(Verdict::Ok, "caller", Format(Id::kCallerGiven, {U(o.exe)}));
      return o.exe;
    }
    r.Line(Verdict::Fail, "caller", Format(Id::kCallerMissing, {U(o.exe)}), Format(Id::kHintCallerMissing));
    // An empty path makes CheckMember return without a line: with a wrong --exe there is no
    // telling which folder to look in.
    return std::string();
  }
  const std::vector<std::string> programs = ProgramsIn(o.dir);
  // Chooses by file names alone. An empty found with candidates above zero means that no single
  // program could be settled on.
  const qkdiag::CallerGuess g = qkdiag::GuessCaller(programs);
  if (!g.found.empty()) {
    r.Line(Verdict::Ok, "caller", Format(Id::kCallerFound, {U(o.dir + g.found)}));
    return o.dir + g.found;
  }
  if (g.candidates == 0) {
    r.Line(Verdict::Warn, "caller", Format(Id::kCallerNone, {U(o.dir)}), Format(Id::kHintCallerPass));
  } else {
    std::string list;
    size_t listed = 0;
    for (const std::string& n : programs) {
      // The kit's own tools are left out of the list, as they are not what the user would pass to
      // --exe.
      if (qkdiag::IsKitTool(n)) continue;
      // Five names at most: with seven candidates the sixth adds ", ..." and ends the loop, while
      // the message still gives the count of 7.
      if (++listed > 5) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + U(n);
    }
    r.Line(Verdict::Warn, "caller", Format(Id::kCallerSeveral, {N(g.candidates), U(o.dir), list}),
           Format(Id::kHintCallerPass));
  }
  // mem.dat is looked for in the library's folder all the same.
  return o.dir + "caller.exe";
}

// exe need not exist; its path only tells where to look. A member file that is present is a
// failure, whereas the marker is fine either way and only decides which window class the line
// names.
void CheckMember(Report& r, const std::string& exe) {
  if (exe.empty()) return;
  const qk::MemberPaths paths = qk::MemberPathsFor(exe);
  const std::string dir = qk::DirectoryOf(exe);
  if (IsFile(paths.member))
    r.Line(Verdict::Fail, "member file",
           Format(Id::kMemberLeft, {U(paths.member), N(FileSizeOf(paths.member))}), Format(Id::kHintMemberLeft));
  else
    r.Line(Verdict::Ok, "member file", Format(Id::kMemberNone, {U(dir)}));
  if (IsFile(paths.marker))
    r.Line(Verdict::Ok, "server marker", Format(Id::kMarkerPresent, {U(paths.marker), qk::kServerClass}));
  else
    r.Line(Verdict::Ok, "server marker", Format(Id::kMarkerNone, {qk::kCashierClass}));
}

}  // namespace

// Returns 0 for help, 2 for a bad argument and otherwise the report's own status, 0 or 1.
int RunDoctor(const std::vector<std::string>& args) {
  // Before the options: the tool's own path is split by characters, which
  // asks the platform's lead-byte test.
  platform::Install(&platform::Win32());
  Options o = ParseOptions(args);
  if (o.help) {
    qkout::Print(Usage(Command::Doctor));
    return 0;
  }
  if (!o.error.empty()) {
    qkout::PrintErr("qkCaller doctor: " + o.error + "\n" + UsageLine(Command::Doctor));
    return 2;
  }
  Report r;
  const std::string dll = o.dir + "qkRN.dll";
  std::string folder = o.dir;
  // The backslash is taken off for the attribute query and the message; the size test keeps a lone
  // "\" from becoming empty.
  if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  r.Group(qkmsg::Text(Id::kGroupLibrary));
  // Only a folder named with --dir is tested; the tool's own folder is taken as it is.
  const bool noDir = o.dirGiven && !IsFolder(folder);
  if (noDir) {
    // Nothing of the library or its log can be looked at there.
    r.Line(Verdict::Fail, "--dir", Format(Id::kDirMissing, {U(folder)}), Format(Id::kHintDirMissing));
  } else {
    // The library comes first because its import table says which functions the logging library
    // has to export.
    const std::vector<std::string> fromLog = CheckLibrary(r, dll);
    CheckLogLibrary(r, o.dir, fromLog);
    r.Group(qkmsg::Text(Id::kGroupLogging));
    CheckLog(r, dll);
  }
  r.Group(qkmsg::Text(Id::kGroupHost));
  CheckHandles(r);
  r.Group(qkmsg::Text(Id::kGroupMailbox));
  CheckMailbox(r);
  // Without a usable folder the caller cannot be looked for, but one named with --exe can still be
  // checked.
  if (!noDir || !o.exe.empty()) {
    r.Group(qkmsg::Text(Id::kGroupMember));
    // CheckCaller runs first as the argument, so its line is printed above those about the member
    // file.
    CheckMember(r, CheckCaller(r, o));
  }
  qkout::Print("\n" + Format(Id::kDoctorCounts, {N(static_cast<uint64_t>(r.Failures())),
                                                   N(static_cast<uint64_t>(r.Warnings()))}) + "\n");
  // Warnings hold back this sentence but do not change the exit status, which depends on failures
  // alone.
  if (r.Failures() == 0 && r.Warnings() == 0) qkout::Print(Format(Id::kDoctorAllWell) + "\n");
  return r.ExitCode();
}

}  // namespace qkcall
