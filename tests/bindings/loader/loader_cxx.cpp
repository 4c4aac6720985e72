// qkrn_loader.h compiled as C++ (C++11, warnings as errors), included twice
// over in one program as a header of several files would be: the build
// fails here when the header stops compiling as C++.
#include "qkrn_loader.h"
#include "qkrn_loader.h"

int main() {
  char why[64];
  // No table: refused before anything is loaded.
  return qkrn_load(nullptr, nullptr, why, sizeof why) == QKRN_LOAD_BAD_ARGUMENT ? 0 : 1;
}
