// exportdoc: writes the export reference (docs/exports.md) from the
// library's own tables, or checks that a file is what they give.
//   exportdoc --def qkRN.def [--out FILE]     write it (standard output without --out)
//   exportdoc --def qkRN.def --check FILE     exit 1 when FILE differs
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ExportDoc.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: exportdoc --def qkRN.def [--out FILE | --check FILE]\n"
               "  writes the export reference from the library's tables (to standard output\n"
               "  without --out); --check exits 1 when FILE is not what they give\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// 1-based number of the first line where a and b differ.
std::size_t FirstDifferentLine(const std::string& a, const std::string& b) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string def, out, check;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--def" && i + 1 < argc) def = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--check" && i + 1 < argc) check = argv[++i];
    else if (a == "--help" || a == "-h" || a == "/?") { Usage(); return 0; }
    else return Usage();
  }
  if (def.empty() || (!out.empty() && !check.empty())) return Usage();
  std::string defText;
  if (!ReadFile(def, &defText)) {
    std::fprintf(stderr, "exportdoc: cannot read %s\n", def.c_str());
    return 2;
  }
  std::string text, error;
  if (!qkdoc::WriteReference(qkdoc::LibraryTables(defText), &text, &error)) {
    std::fprintf(stderr, "exportdoc: %s\n", error.c_str());
    return 1;
  }
  if (!check.empty()) {
    std::string committed;
    if (!ReadFile(check, &committed)) {
      std::fprintf(stderr, "exportdoc: cannot read %s (./build.sh docs writes it)\n", check.c_str());
      return 1;
    }
    if (committed != text) {
      std::fprintf(stderr,
                   "exportdoc: %s is not what the library's tables give (first difference in "
                   "line %zu); ./build.sh docs writes it again\n",
                   check.c_str(), FirstDifferentLine(committed, text));
      return 1;
    }
    std::printf("exportdoc: %s is up to date\n", check.c_str());
    return 0;
  }
  if (out.empty()) {
    std::cout << text;
    return std::cout ? 0 : 1;
  }
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) {
    std::fprintf(stderr, "exportdoc: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
