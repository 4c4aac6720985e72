// qkCaller log FILE: a qkrn.log read back, one line per call (LogParse).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Commands.h"
#include "LogParse.h"
#include "Messages.h"
#include "Output.h"
#include "Usage.h"
#include "platform/win32_platform.h"

namespace qkcall {

namespace {

using qkmsg::Format;
using qkmsg::Id;

bool ReadWhole(const std::string& path, std::string* out) {
  HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = ::GetFileSizeEx(f, &size) != 0 && size.QuadPart < 0x7fffffff;
  if (ok) {
    out->resize(static_cast<size_t>(size.QuadPart));
    size_t at = 0;
    while (ok && at < out->size()) {
      DWORD got = 0;
      ok = ::ReadFile(f, &(*out)[at], static_cast<DWORD>(out->size() - at), &got, nullptr) != 0;
      if (got == 0) break;
      at += got;
    }
    out->resize(at);
  }
  ::CloseHandle(f);
  return ok;
}

int Bad(const std::string& message) {
  qkout::PrintErr("qkCaller log: " + message + "\n" + UsageLine(Command::Log));
  return 2;
}

std::string SystemText(uint32_t code) {
  std::string t = qk::platform::Win32().ErrorText(static_cast<long>(code));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  return qkout::FromAnsi(t);
}

}  // namespace

int RunLog(const std::vector<std::string>& args) {
  std::string file;
  qkdiag::LogFilter filter;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsHelpWord(a)) {
      qkout::Print(Usage(Command::Log));
      return 0;
    } else if (a == "--failures") {
      filter.failuresOnly = true;
    } else if (a == "--export" || a == "--since") {
      if (i + 1 >= args.size()) return Bad(Format(Id::kArgWantsValue, {a}));
      const std::string& v = args[++i];
      if (a == "--export") {
        if (qkcat::FindExport(v) == nullptr) return Bad(Format(Id::kArgUnknownExport, {qkout::FromAnsi(v)}));
        filter.exportName = v;
      } else {
        filter.since = qkdiag::ParseStamp(v);
        if (!filter.since.valid)
          return Bad(Format(Id::kArgSince, {qkout::FromAnsi(v)}));
        filter.haveSince = true;
      }
    } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
      return Bad(Format(Id::kArgUnknownOption, {qkout::FromAnsi(a)}));
    } else if (file.empty()) {
      file = a;
    } else {
      return Bad(Format(Id::kArgOneLogFile));
    }
  }
  if (file.empty()) return Bad(Format(Id::kArgNoLogFile));
  std::string text;
  if (!ReadWhole(file, &text)) {
    DWORD err = ::GetLastError();
    qkout::PrintErr("qkCaller log: " +
                    Format(Id::kLogCannotRead, {qkout::FromAnsi(file), std::to_string(err), SystemText(err)}) + "\n");
    return 3;
  }
  qkdiag::Wording w;
  // The log's lines are GBK; the system's texts are in its ANSI code page.
  w.fromLog = [](const std::string& s) { return qkout::FromGbk(s); };
  w.systemText = [](uint32_t code) { return SystemText(code); };
  const qkdiag::LogRead log = qkdiag::ReadLog(text);
  const std::string out = qkdiag::FormatLog(log, filter, w);
  qkout::Print(out);
  return 0;
}

}  // namespace qkcall
