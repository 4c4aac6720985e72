// A logging library for the benchmarks whose write routine does nothing, so
// that a benchmark of an export measures the library and the system, not
// the writing of log files.
#include <windows.h>

#include <cstdint>

namespace {
int32_t __stdcall NoWrite(const char*, int32_t length) { return length; }
}  // namespace

extern "C" void* __stdcall GetWrtLogFuncPointer(const char*) {
  return reinterpret_cast<void*>(&NoWrite);
}
