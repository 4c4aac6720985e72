// The log command on the build machine, for the browser test and the
// README's picture: log_page LOG OUT.html|- [zh|en]. Files by stdio, texts
// turned by iconv.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "LogCommand.h"
#include "iconv_text.h"

namespace {

using testtext::Convert;

// Owns the open stream. Both methods seek before they act, so no file position has to survive
// between calls and their order is free.
class FileSource : public qkdiag::LogSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  // f_ must not be null here, which env.open ensures by building a FileSource only after fopen
  // succeeded.
  ~FileSource() override { std::fclose(f_); }
  uint64_t Size() override {
    fseeko(f_, 0, SEEK_END);
    return static_cast<uint64_t>(ftello(f_));
  }
  bool ReadAt(uint64_t at, char* buf, size_t n, size_t* got) override {
    if (fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    *got = std::fread(buf, 1, n, f_);
    // A short read at the end of the file is still a success, with the smaller count in *got; only
    // a stream error gives false.
    return !std::ferror(f_);
  }

 private:
  std::FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: log_page LOG OUT.html [zh|en]\n";
    return 2;
  }
  qkdiag::LogEnv env;
  env.open = [](const std::string& path, uint32_t* error) -> std::unique_ptr<qkdiag::LogSource> {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *error = 2;
      return nullptr;
    }
    return std::make_unique<FileSource>(f);
  };
  env.writeFile = [](const std::string& path, const std::string& bytes, uint32_t* error) {
    std::ofstream out(path, std::ios::binary);
    // If the open failed, this insertion does nothing and the stream stays failed, so the one test
    // below covers both steps.
    out << bytes;
    *error = out ? 0 : 5;
    return static_cast<bool>(out);
  };
  // A fixed time in place of the system clock keeps the command's idea of now the same on every
  // run.
  env.now = qkdiag::MakeStamp(2026, 12, 23, 23, 59, 0, 0);
  // Only an exact "zh" picks Chinese; a missing or different argument gives English.
  env.lang = argc > 3 && std::string(argv[3]) == "zh" ? qkdiag::Lang::Zh : qkdiag::Lang::En;
  env.out = [](const std::string& s) { std::cout << s; };
  env.err = [](const std::string& s) { std::cerr << s; };
  env.fromAnsi = [](const std::string& s) { return Convert(s, "GBK", "UTF-8"); };
  env.utf8ToGbk = [](std::string_view s) { return Convert(s, "UTF-8", "GBK"); };
  // "-" for no page: the call lines on standard output.
  if (std::string(argv[2]) == "-") return qkdiag::RunLogCommand({argv[1]}, env);
  return qkdiag::RunLogCommand({argv[1], "--html", argv[2]}, env);
}
