// qkHelperHost: the stand-in helper windows as a program. It opens the
// windows a configuration file asks for, answers every message by its rules,
// leaves the configured reply texts and the member file, and prints one line
// per message received.
//   qkHelperHost [--config FILE] [--no-cashier] [--no-server]
//                [--answer CODE=WORD]... [--delay CODE=MS]... [--record FILE]
//                [--seconds N] [--stop-file FILE] [--quiet]
// The options given after --config override the file. Messages go through
// the tools' output layer (a console gets UTF-16; a file or pipe UTF-8 or
// GBK with CR LF line ends) in the user's language (--lang zh|en).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Catalogue.h"
#include "Config.h"
#include "HelperHost.h"
#include "MemberFile.h"
#include "Messages.h"
#include "Output.h"
#include "Replies.h"
#include "Usage.h"

namespace {

bool ParsePair(const char* s, uint32_t* a, uint32_t* b) {
  char* end = nullptr;
  unsigned long x = std::strtoul(s, &end, 10);
  if (end == s || *end != '=') return false;
  const char* v = end + 1;
  unsigned long y = std::strtoul(v, &end, 0);
  if (end == v || *end != '\0') return false;
  *a = static_cast<uint32_t>(x);
  *b = static_cast<uint32_t>(y);
  return true;
}

using qkmsg::Format;
using qkmsg::Id;

int Bad(const std::string& why) {
  qkout::PrintErr("qkHelperHost: " + why + "\n" + qkcall::UsageLine(qkcall::Command::HelperHost));
  return 2;
}

void Print(const std::string& s) { qkout::Print(s); }

// One line for a message: side, code, export, length and the record's known
// fields (texts from GBK into UTF-8), or its first bytes when it has none.
std::string Describe(const qkhost::Received& r) {
  std::string s = std::string("[") + qkhost::SideName(r.side) + "] ";
  const qkcat::Export* e = nullptr;
  if (r.message == WM_COPYDATA) {
    s += std::to_string(r.code);
    e = qkcat::FindByCode(r.code);
    s += e != nullptr && e->kind != qkcat::Kind::Member ? std::string(" ") + e->name
                                                         : std::string(" (unknown code)");
    s += ", " + std::to_string(r.bytes.size()) + " bytes";
  } else {
    s += "message " + std::to_string(r.message);
    e = qkcat::FindByCode(r.message);
    if (e != nullptr && e->kind == qkcat::Kind::Member) s += std::string(" ") + e->name;
    return s;
  }
  std::string fields;
  if (e != nullptr && e->kind != qkcat::Kind::Member) {
    for (size_t i = 0; i < e->fieldCount; ++i) {
      const qkcat::Field& f = e->fields[i];
      if (!(f.use & qkcat::kWire) || f.offset + f.width > r.bytes.size()) continue;
      fields += std::string(fields.empty() ? ": " : ", ") + f.name + "=" +
                qkcat::ShowField(f, r.bytes.data(), qkcat::ShowOptions{});
    }
  }
  if (fields.empty() && !r.bytes.empty()) {
    static const char* hex = "0123456789abcdef";
    fields = ": ";
    size_t shown = r.bytes.size() < 16 ? r.bytes.size() : 16;
    for (size_t i = 0; i < shown; ++i) {
      if (i) fields += ' ';
      fields += hex[r.bytes[i] >> 4];
      fields += hex[r.bytes[i] & 15];
    }
    if (shown < r.bytes.size()) fields += " ...";
  }
  return s + fields;
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  qkhost::HostConfig config;
  // --lang and --encoding first: every message after them is in their terms.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lang") {
      qkmsg::Lang l;
      if (!qkmsg::ParseLang(argv[i + 1], &l)) return Bad(Format(Id::kArgLang, {qkout::FromAnsi(argv[i + 1])}));
      qkmsg::SetLang(l);
    } else if (a == "--encoding") {
      qkout::Encoding e;
      if (!qkout::ParseEncoding(argv[i + 1], &e))
        return Bad(Format(Id::kArgEncoding, {qkout::FromAnsi(argv[i + 1])}));
      qkout::SetEncoding(e);
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    uint32_t code = 0, value = 0;
    std::string error;
    if (qkcall::IsHelpWord(a)) {
      Print(qkcall::Usage(qkcall::Command::HelperHost));
      return 0;
    } else if ((a == "--lang" || a == "--encoding") && i + 1 < argc) {
      ++i;
    } else if (a == "--config" && i + 1 < argc) {
      const std::string path = argv[++i];
      if (!qkhost::LoadConfig(path, &config, &error)) {
        // The message names the file (ANSI) and quotes its line (UTF-8,
        // as the file is written).
        if (error.compare(0, path.size(), path) == 0)
          error = qkout::FromAnsi(path) + error.substr(path.size());
        else
          error = qkout::FromAnsi(error);
        qkout::PrintErr("qkHelperHost: " + error + "\n");
        return 2;
      }
    } else if (a == "--no-cashier") {
      config.options.cashier = config.options.publishCashier = false;
    } else if (a == "--no-server") {
      config.options.server = config.options.publishServer = false;
    } else if (a == "--quiet") {
      config.print = false;
    } else if (a == "--record" && i + 1 < argc) {
      config.recordFile = argv[++i];
    } else if (a == "--stop-file" && i + 1 < argc) {
      config.stopFile = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      config.seconds = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--answer" && i + 1 < argc && ParsePair(argv[++i], &code, &value)) {
      config.answers[code] = value;
    } else if (a == "--delay" && i + 1 < argc && ParsePair(argv[++i], &code, &value)) {
      config.delaysMs[code] = value;
    } else if (a == "--answer" || a == "--delay") {
      return Bad(Format(Id::kArgPair, {a, i < argc ? qkout::FromAnsi(argv[i]) : std::string()}));
    } else if (i + 1 >= argc && (a == "--config" || a == "--record" || a == "--stop-file" || a == "--seconds" ||
                                 a == "--lang" || a == "--encoding")) {
      return Bad(Format(Id::kArgWantsValue, {a}));
    } else {
      return Bad(Format(Id::kArgUnknown, {qkout::FromAnsi(a)}));
    }
  }

  qkhost::HelperHost host;
  // The rules, the queries' replies and the member file, as configured.
  const qkhost::Installed installed = qkhost::InstallConfig(host, config);
  if (!config.stopFile.empty()) ::DeleteFileA(config.stopFile.c_str());
  if (!host.Start(config.options)) {
    qkout::PrintErr(std::string("qkHelperHost: ") + qkmsg::Text(Id::kHostNoWindows) + "\n");
    return 1;
  }
  Print("qkHelperHost: ready, cashier window " +
        std::to_string(host.WindowValue(qkhost::Side::Cashier)) + ", server window " +
        std::to_string(host.WindowValue(qkhost::Side::Server)) + "\n");

  auto flush = [&] {
    for (const qkhost::Received& r : host.Take()) {
      std::string line = Describe(r) + "\n";
      if (config.print) Print(line);
      if (!config.recordFile.empty()) {
        if (FILE* f = std::fopen(config.recordFile.c_str(), "ab")) {
          std::fwrite(line.data(), 1, line.size(), f);
          std::fclose(f);
        }
      }
    }
  };
  for (unsigned t = 0; config.seconds == 0 || t < config.seconds * 20; ++t) {
    ::Sleep(50);
    flush();
    if (!config.stopFile.empty() && FileExists(config.stopFile)) {
      ::DeleteFileA(config.stopFile.c_str());
      break;
    }
  }
  host.Stop();
  flush();
  Print("qkHelperHost: stopped\n");
  return 0;
}
