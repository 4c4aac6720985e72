/*
 * Takes no notice of arguments, prints to stderr, returns 2.
 */
#include <cstdio>

#include "Commands.h"

namespace qkcall {

int RunLog(const std::vector<std::string>&) {
  std::fprintf(stderr, "qkCaller: log is not built yet\n");
  return 2;
}

}  // namespace qkcall
