// qkCaller log FILE: a qkrn.log read back, one line per call (LogParse).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Commands.h"
#include "LogParse.h"
#include "platform/win32_platform.h"

namespace qkcall {

namespace {

const char kUsage[] = "usage: qkCaller log FILE [--failures] [--export NAME] [--since TIME]\n";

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
  std::string m = "qkCaller log: " + message + "\n" + kUsage;
  std::fwrite(m.data(), 1, m.size(), stderr);
  return 2;
}

}  // namespace

int RunLog(const std::vector<std::string>& args) {
  std::string file;
  qkdiag::LogFilter filter;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--failures") {
      filter.failuresOnly = true;
    } else if (a == "--export" || a == "--since") {
      if (i + 1 >= args.size()) return Bad(a + " wants a value");
      const std::string& v = args[++i];
      if (a == "--export") {
        if (qkcat::FindExport(v) == nullptr) return Bad("unknown export \"" + v + "\"");
        filter.exportName = v;
      } else {
        filter.since = qkdiag::ParseStamp(v);
        if (!filter.since.valid)
          return Bad("--since wants YYYY-MM-DD, \"YYYY-MM-DD HH:MM[:SS]\" or HH:MM[:SS], not \"" + v + "\"");
        filter.haveSince = true;
      }
    } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
      return Bad("unknown option \"" + a + "\"");
    } else if (file.empty()) {
      file = a;
    } else {
      return Bad("one log file only");
    }
  }
  if (file.empty()) return Bad("no log file named");
  std::string text;
  if (!ReadWhole(file, &text)) {
    DWORD err = ::GetLastError();
    std::string m = "qkCaller log: cannot read " + qkcat::GbkToUtf8(file) + ": error " + std::to_string(err) +
                    " " + qkcat::GbkToUtf8(qk::platform::Win32().ErrorText(static_cast<long>(err))) + "\n";
    std::fwrite(m.data(), 1, m.size(), stderr);
    return 3;
  }
  qkdiag::Wording w;
  w.fromLog = [](const std::string& s) { return qkcat::GbkToUtf8(s); };
  w.systemText = [](uint32_t code) {
    return qkcat::GbkToUtf8(qk::platform::Win32().ErrorText(static_cast<long>(code)));
  };
  const qkdiag::LogRead log = qkdiag::ReadLog(text);
  const std::string out = qkdiag::FormatLog(log, filter, w);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace qkcall
