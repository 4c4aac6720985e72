// qkCaller: loads qkRN.dll and calls its exports by name, the way a caller
// program does, and shows what came back. Usage: qkCaller --help.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Args.h"
#include "Catalogue.h"
#include "Commands.h"
#include "qkrn.h"
#include "uGlobal/AnsiText.h"

namespace {

using qkcat::Export;
using qkcat::Kind;
using RecordFn = int32_t(QKRN_CALL*)(void*);
using MemberFn = decltype(&GetMember);

constexpr int32_t kPoison = static_cast<int32_t>(0xdeadbeef);

void Out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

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
  return qkcat::GbkToUtf8(s);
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
      Out("  length: not written\n");
    } else {
      Out("  length: " + std::to_string(length) + "\n");
      if (r == 0 && length >= 0 && length <= cap)
        Out("  text: " + qkcat::ShowText(buffer.data(), static_cast<size_t>(length), show) + "\n");
    }
    if (buffer[static_cast<size_t>(cap > 0 ? cap : 0)] != 0xbd)
      Out("  WARNING: the library wrote past the buffer's capacity\n");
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
  if (rec.back() != 0xbd) Out("  WARNING: the library wrote past the record\n");
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    if (qkcall::CommandFn command = qkcall::FindCommand(args[0]))
      return command(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  qkcall::Parsed p = qkcall::ParseArgs(args);
  if (p.help) {
    Out(qkcall::Usage());
    return 0;
  }
  if (p.list) {
    Out(qkcall::ListExports());
    return 0;
  }
  if (!p.error.empty()) {
    // Arguments are ANSI (GBK); the terminal reads UTF-8.
    std::string msg = "qkCaller: " + qkcat::GbkToUtf8(p.error) + "\n(qkCaller --help for usage)\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 2;
  }
  std::string dll = p.dll.empty() ? ExeDir() + "qkRN.dll" : p.dll;
  HMODULE lib = ::LoadLibraryA(dll.c_str());
  if (lib == nullptr) {
    DWORD err = ::GetLastError();
    std::fprintf(stderr, "qkCaller: cannot load %s: error %lu %s\n", dll.c_str(),
                 static_cast<unsigned long>(err), SystemText(err).c_str());
    return 3;
  }
  // Every export is found before the first is called.
  std::vector<FARPROC> fns;
  for (const qkcall::Call& c : p.calls) {
    FARPROC f = ::GetProcAddress(lib, c.ex->name);
    if (f == nullptr) {
      std::fprintf(stderr, "qkCaller: %s has no export %s\n", dll.c_str(), c.ex->name);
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
