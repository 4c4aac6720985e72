// memtool: the member file by hand. Scrambles a text file into the form the
// host leaves as mem.dat, or unscrambles such a file back, with the same
// routine and the same default key as the library.
//
//   memtool scramble   [--key KEY] [--seed N] [-o OUT] IN
//   memtool unscramble [--key KEY] [-o OUT] IN
//
// IN may be "-" for standard input; without -o the result goes to standard
// output, byte for byte (no line end is added). Unscrambling reads the file
// as the library does: up to its first NUL byte, without the bytes of value
// 32 or less at either end.
//
// Exit status: 0 done; 1 the file is not a scrambled member text; 2 wrong
// usage; 3 a file could not be read or written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "qkRN/Scramble.h"

namespace {

constexpr int kOk = 0, kMalformed = 1, kUsage = 2, kIoError = 3;

int Usage(const char* why = nullptr) {
  if (why != nullptr) std::fprintf(stderr, "memtool: %s\n", why);
  std::fprintf(stderr,
               "usage: memtool scramble   [--key KEY] [--seed N] [-o OUT] IN\n"
               "       memtool unscramble [--key KEY] [-o OUT] IN\n"
               "IN may be - for standard input; without -o the result goes to standard output.\n"
               "Without --key the default key is used the way the library and the host use it\n"
               "(its first character for every byte); a key given is used in a cycle of its\n"
               "own length. --seed N (0 to 255, decimal or 0x hex) fixes the seed byte; by\n"
               "default it comes from the clock.\n");
  return kUsage;
}

bool ReadAll(const std::string& name, std::string* out) {
  FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  bool ok = !std::ferror(f);
  if (f != stdin) std::fclose(f);
  return ok;
}

bool WriteAll(const std::string& name, const std::string& bytes) {
  FILE* f = name.empty() ? stdout : std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
  return ok;
}

// A seed byte: decimal digits (leading zeros change nothing: 010 is ten) or
// 0x / 0X and hex digits; 0 to 255, nothing before or after.
bool ParseSeed(const char* s, uint8_t* seed) {
  std::string_view t(s);
  unsigned base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  unsigned long v = 0;
  for (char c : t) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = v * base + d;
    if (v > 255) return false;
  }
  *seed = static_cast<uint8_t>(v);
  return true;
}

uint8_t ClockSeedHere() {
  // The library's platform layer is not here; the C clock and time do.
  return qk::SeedFromCounter(static_cast<uint64_t>(std::clock()) * 1000003u +
                             static_cast<uint64_t>(std::time(nullptr)));
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "-h" || mode == "--help") {
    Usage();
    return kOk;
  }
  if (mode != "scramble" && mode != "unscramble") return Usage("the first word is scramble or unscramble");
  const bool scramble = mode == "scramble";

  std::string key, in, out;
  bool haveIn = false, haveSeed = false;
  uint8_t seed = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else if (a == "--seed" && i + 1 < argc && scramble) {
      if (!ParseSeed(argv[++i], &seed)) return Usage("--seed takes a number from 0 to 255");
      haveSeed = true;
    } else if ((a == "-o" || a == "--output") && i + 1 < argc) {
      out = argv[++i];
    } else if (!haveIn && (a == "-" || a.empty() || a[0] != '-')) {
      in = a;
      haveIn = true;
    } else {
      return Usage(("unexpected argument: " + a).c_str());
    }
  }
  if (!haveIn) return Usage("no input file");

  std::string text;
  if (!ReadAll(in, &text)) {
    std::fprintf(stderr, "memtool: cannot read %s: %s\n", in.c_str(), std::strerror(errno));
    return kIoError;
  }

  std::string result;
  if (scramble) {
    result = qk::ScrambleWithSeed(text, key, haveSeed ? seed : ClockSeedHere());
  } else {
    // As the library reads mem.dat: to the first NUL, trimmed at both ends.
    std::string_view v(text);
    v = v.substr(0, v.find('\0'));
    size_t b = 0, e = v.size();
    while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
    if (b == e) {
      std::fprintf(stderr, "memtool: %s: no member text (the file is empty up to its first NUL, "
                   "spaces and control characters aside)\n", in.c_str());
      return kMalformed;
    }
    try {
      result = qk::UnscrambleText(v.substr(b, e - b), key);
    } catch (const qk::ConvertError& err) {
      const size_t at = err.position();
      const std::string what =
          at == 1 ? std::string("the seed") : "byte " + std::to_string((at - 1) / 2) + " of the member text";
      std::string msg = "memtool: " + in + ": not a scrambled member text: " + err.what() +
                        " (group \"" + err.group() + "\" at character " + std::to_string(at) +
                        " of the scrambled text, " + what + "; file offset " +
                        std::to_string(b + at - 1) + ")\n";
      std::fputs(msg.c_str(), stderr);
      return kMalformed;
    }
  }

  if (!WriteAll(out, result)) {
    std::fprintf(stderr, "memtool: cannot write %s: %s\n", out.empty() ? "standard output" : out.c_str(),
                 std::strerror(errno));
    return kIoError;
  }
  return kOk;
}
