// qkCaller: loads qkRN.dll and calls its exports by name, the way a caller
// program does, and shows what came back. Usage: qkCaller --help.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Args.h"
#include "Catalogue.h"
#include "Commands.h"
#include "Messages.h"
#include "Output.h"
#include "Usage.h"
#include "platform/win32_platform.h"
#include "qkrn.h"
#include "uGlobal/AnsiText.h"
#include "uRecordLog/uRecordLog.h"

#ifndef QK_TOOL_VERSION
#define QK_TOOL_VERSION "0"
#endif

namespace {

using qkcat::Export;
using qkcat::Kind;
using RecordFn = int32_t(QKRN_CALL*)(void*);
using MemberFn = decltype(&GetMember);

constexpr int32_t kPoison = static_cast<int32_t>(0xdeadbeef);

using qkmsg::Format;
using qkmsg::Id;

void Out(const std::string& s) { qkout::Print(s); }

std::string Result(const Export& e, int32_t r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: result %ld (unsigned %lu)\n", e.name, static_cast<long>(r),
                static_cast<unsigned long>(static_cast<uint32_t>(r)));
  return buf;
}

std::string ExeDir() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string p(buf, n);
  // By characters: a name such as 乗.exe ends in the byte 0x5C.
  return p.substr(0, qk::FileNameStart(p, [](unsigned char b) { return ::IsDBCSLeadByte(b) != 0; }));
}

std::string SystemText(DWORD code) {
  char* text = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return qkout::FromAnsi(s);
}

bool FileThere(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Why the library did not load, in words that name what is missing.
std::string LoadFailure(const std::string& dll, DWORD err) {
  const std::string shown = qkout::FromAnsi(dll);
  std::string m = Format(Id::kLoadFailed, {shown, std::to_string(err), SystemText(err)});
  if (!FileThere(dll)) {
    m += Format(Id::kLoadNoFile);
  } else if (err == ERROR_MOD_NOT_FOUND) {
    // The library is there: a library it imports is not. The host's
    // logging library is the one a café machine lacks.
    const std::string dir = dll.substr(0, qk::FileNameStart(dll, [](unsigned char b) {
                                         return ::IsDBCSLeadByte(b) != 0;
                                       }));
    char found[MAX_PATH * 2];
    if (!FileThere(dir + "qkWrtLog.dll") && ::SearchPathA(nullptr, "qkWrtLog.dll", nullptr, sizeof found, found, nullptr) == 0)
      m += Format(Id::kLoadNoLogLibrary, {qkout::FromAnsi(dir)});
    else
      m += Format(Id::kLoadNoDependency);
  }
  return m + Format(Id::kLoadSeeDoctor) + "\n";
}

// Started from Explorer, the tool is the only process on its console, and
// the console closes with it: the tool waits for a key first.
bool OwnConsole() {
  DWORD list[4];
  return ::GetConsoleProcessList(list, 4) == 1;
}

// Waits for a key (or a line of input when standard input is no console),
// at most ten minutes.
void WaitForKey() {
  qkout::Print(std::string("\n") + qkmsg::Text(Id::kPressKey) + "\n");
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const DWORD deadline = ::GetTickCount() + 10u * 60u * 1000u;
  DWORD mode = 0;
  if (::GetConsoleMode(in, &mode)) {
    for (;;) {
      const DWORD now = ::GetTickCount();
      if (static_cast<int32_t>(deadline - now) <= 0) return;
      if (::WaitForSingleObject(in, deadline - now) != WAIT_OBJECT_0) return;
      INPUT_RECORD rec;
      DWORD n = 0;
      if (!::ReadConsoleInputW(in, &rec, 1, &n)) return;
      if (n == 1 && rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown) return;
    }
  }
  for (;;) {
    DWORD avail = 0;
    if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr)) {
      // A file or nothing: read what is there and go.
      char c;
      DWORD n = 0;
      ::ReadFile(in, &c, 1, &n, nullptr);
      return;
    }
    if (avail > 0) {
      char c;
      DWORD n = 0;
      ::ReadFile(in, &c, 1, &n, nullptr);
      return;
    }
    if (static_cast<int32_t>(deadline - ::GetTickCount()) <= 0) return;
    ::Sleep(50);
  }
}

std::string LibraryVersion(const std::string& dll) {
  if (!FileThere(dll)) return Format(Id::kVersionNoLibrary, {qkout::FromAnsi(dll)});
  const std::string v = qk::GetFileVersionText(dll);
  return Format(Id::kVersionLibrary, {qkout::FromAnsi(dll), v.empty() ? qkmsg::Text(Id::kUnknown) : v});
}

// The options every command takes: --lang and --encoding (also as
// --lang=zh), taken out of the words. False with a message for a bad value.
bool TakeGlobalOptions(std::vector<std::string>* args, std::string* error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    std::string a = (*args)[i], value;
    bool isLang = a == "--lang" || a.compare(0, 7, "--lang=") == 0;
    bool isEnc = a == "--encoding" || a.compare(0, 11, "--encoding=") == 0;
    if (!isLang && !isEnc) {
      rest.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    } else if (i + 1 < args->size()) {
      value = (*args)[++i];
    }
    if (isLang) {
      qkmsg::Lang l;
      if (!qkmsg::ParseLang(value, &l)) {
        *error = Format(Id::kArgLang, {qkout::FromAnsi(value)});
        return false;
      }
      qkmsg::SetLang(l);
    } else {
      qkout::Encoding e;
      if (!qkout::ParseEncoding(value, &e)) {
        *error = Format(Id::kArgEncoding, {qkout::FromAnsi(value)});
        return false;
      }
      qkout::SetEncoding(e);
    }
  }
  *args = rest;
  return true;
}

// One call; prints its result and, for the queries, what came back.
void RunCall(qkcall::Call& call, FARPROC fn, const qkcat::ShowOptions& show) {
  const Export& e = *call.ex;
  if (e.kind == Kind::Member) {
    int32_t cap = call.capacity;
    // One poisoned byte past the capacity shows an overrun.
    std::vector<uint8_t> buffer(static_cast<size_t>(cap > 0 ? cap : 0) + 1, 0xbd);
    int32_t length = kPoison;
    int32_t r = reinterpret_cast<MemberFn>(reinterpret_cast<void*>(fn))(buffer.data(), cap, &length);
    Out(Result(e, r));
    if (length == kPoison) {
      Out(std::string("  length: ") + qkmsg::Text(Id::kNotWritten) + "\n");
    } else {
      Out("  length: " + std::to_string(length) + "\n");
      if (r == 0 && length >= 0 && length <= cap)
        Out("  text: " + qkcat::ShowText(buffer.data(), static_cast<size_t>(length), show) + "\n");
    }
    if (buffer[static_cast<size_t>(cap > 0 ? cap : 0)] != 0xbd)
      Out(std::string("  ") + qkmsg::Text(Id::kWarnPastCapacity) + "\n");
    return;
  }
  // One poisoned byte past the record shows an overrun.
  std::vector<uint8_t> rec(call.record);
  rec.push_back(0xbd);
  int32_t r = reinterpret_cast<RecordFn>(reinterpret_cast<void*>(fn))(rec.data());
  Out(Result(e, r));
  if (e.kind != Kind::OneWay) {
    for (size_t i = 0; i < e.fieldCount; ++i) {
      const qkcat::Field& f = e.fields[i];
      if (!(f.use & qkcat::kOut)) continue;
      Out(std::string("  ") + f.name + ": " + qkcat::ShowField(f, rec.data(), show) + "\n");
    }
  }
  if (rec.back() != 0xbd) Out(std::string("  ") + qkmsg::Text(Id::kWarnPastRecord) + "\n");
}

int Run(std::vector<std::string> args) {
  std::string error;
  if (!TakeGlobalOptions(&args, &error)) {
    qkout::PrintErr("qkCaller: " + error + "\n" + qkmsg::Format(Id::kSeeHelp, {"qkCaller"}) + "\n");
    return 2;
  }
  if (args.empty() && OwnConsole()) {
    // Double-clicked: no words to act on, so the help.
    Out(qkcall::Usage(qkcall::Command::Tool));
    return 0;
  }
  if (!args.empty()) {
    if (qkcall::CommandFn command = qkcall::FindCommand(args[0]))
      return command(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--version") continue;
    // The tool's version, and the library's that it would load.
    std::string dll = ExeDir() + "qkRN.dll";
    for (size_t j = 0; j + 1 < args.size(); ++j)
      if (args[j] == "--dll") dll = args[j + 1];
    Out(Format(Id::kVersionTool, {QK_TOOL_VERSION}) + "\n" + LibraryVersion(dll) + "\n");
    return 0;
  }
  qkcall::Parsed p = qkcall::ParseArgs(args);
  if (p.help) {
    Out(qkcall::Usage(qkcall::Command::Tool));
    return 0;
  }
  if (p.list) {
    Out(qkcall::ListExports());
    return 0;
  }
  std::string dll = p.dll.empty() ? ExeDir() + "qkRN.dll" : p.dll;
  if (!p.error.empty()) {
    qkout::PrintErr("qkCaller: " + p.error + "\n" + qkmsg::Format(Id::kSeeHelp, {"qkCaller"}) + "\n");
    return 2;
  }
  HMODULE lib = ::LoadLibraryA(dll.c_str());
  if (lib == nullptr) {
    DWORD err = ::GetLastError();
    qkout::PrintErr("qkCaller: " + LoadFailure(dll, err));
    return 3;
  }
  // Every export is found before the first is called.
  std::vector<FARPROC> fns;
  for (const qkcall::Call& c : p.calls) {
    FARPROC f = ::GetProcAddress(lib, c.ex->name);
    if (f == nullptr) {
      qkout::PrintErr("qkCaller: " + Format(Id::kNoSuchExport, {qkout::FromAnsi(dll), c.ex->name}) + "\n");
      ::FreeLibrary(lib);
      return 3;
    }
    fns.push_back(f);
  }
  qkcat::ShowOptions show;
  show.raw = p.raw;
  for (size_t i = 0; i < p.calls.size(); ++i) RunCall(p.calls[i], fns[i], show);
  ::FreeLibrary(lib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The library's own rules (file versions, paths) ask the platform.
  qk::platform::Install(&qk::platform::Win32());
  // Asked before anything is printed: a console of its own closes with the
  // tool, so the tool waits for a key before it ends.
  const bool ownConsole = OwnConsole();
  const int rc = Run(std::vector<std::string>(argv + 1, argv + argc));
  if (ownConsole) WaitForKey();
  return rc;
}
