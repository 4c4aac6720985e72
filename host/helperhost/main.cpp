// qkHelperHost: runs the stand-in helper windows until its time is up or it
// is stopped.
//   qkHelperHost [--no-cashier] [--no-server] [--answer CODE=WORD]...
//                [--delay CODE=MS]... [--record FILE] [--seconds N] [--quiet]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HelperHost.h"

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
int Usage() {
  std::fprintf(stderr,
               "usage: qkHelperHost [--no-cashier] [--no-server] [--answer CODE=WORD]... "
               "[--delay CODE=MS]... [--record FILE] [--seconds N] [--quiet]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  qkhost::HostOptions options;
  options.print = true;
  qkhost::HelperHost host;
  std::vector<std::pair<uint32_t, qkhost::Rule>> rules;
  std::map<uint32_t, qkhost::Rule> byCode;
  unsigned seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    uint32_t code = 0, value = 0;
    if (a == "--no-cashier") options.cashier = false;
    else if (a == "--no-server") options.server = false;
    else if (a == "--quiet") options.print = false;
    else if (a == "--record" && i + 1 < argc) options.recordFile = argv[++i];
    else if (a == "--seconds" && i + 1 < argc) seconds = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (a == "--answer" && i + 1 < argc && ParsePair(argv[++i], &code, &value)) byCode[code].answer = value;
    else if (a == "--delay" && i + 1 < argc && ParsePair(argv[++i], &code, &value)) byCode[code].delayMs = value;
    else return Usage();
  }
  for (auto& kv : byCode) host.SetRule(kv.first, kv.second);
  if (!host.Start(options)) {
    std::fprintf(stderr, "qkHelperHost: could not create the helper windows\n");
    return 1;
  }
  std::printf("qkHelperHost: cashier=%u server=%u\n", host.WindowValue(qkhost::Side::Cashier),
              host.WindowValue(qkhost::Side::Server));
  std::fflush(stdout);
  for (unsigned t = 0; seconds == 0 || t < seconds * 10; ++t) ::Sleep(100);
  host.Stop();
  return 0;
}
