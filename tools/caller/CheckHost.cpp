/*
 * Ignores its arguments, writes one line to stderr, returns 2.
 */
#include <cstdio>

#include "Commands.h"

namespace qkcall {

int RunCheckHost(const std::vector<std::string>&) {
  std::fprintf(stderr, "qkCaller: check-host is not built yet\n");
  return 2;
}

}  // namespace qkcall
