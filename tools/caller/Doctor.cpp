/*
 * Ignores its arguments, prints one stderr line and returns 2.
 */
#include <cstdio>

#include "Commands.h"

namespace qkcall {

int RunDoctor(const std::vector<std::string>&) {
  std::fprintf(stderr, "qkCaller: doctor is not built yet\n");
  return 2;
}

}  // namespace qkcall
