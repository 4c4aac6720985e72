// A caller that has another copy of libgcc in its process before it loads
// the library, as a program does that uses a MinGW-built DLL with the
// shared libgcc (libgcc_s_dw2-1.dll):
//   foreign_libgcc_caller [--preload PATH-OF-libgcc_s_dw2-1.dll]
// Loads that DLL (when given), then qkRN.dll from its own folder, registers
// and calls GetMember once. Prints
//   preloaded yes|no
//   GetMember <result> length <length>
// and exits 0; 4 when a DLL or an export could not be had. A C++ exception
// that escaped the library's own handlers would end the process instead
// (exit code 3, nothing printed after "preloaded").
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using RegisterFn = int32_t(__stdcall*)(const void*);
using GetMemberFn = int32_t(__stdcall*)(void*, int32_t, int32_t*);

std::string OwnFolder() {
  char path[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n);
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const char* preload = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--preload") == 0) {
    preload = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: foreign_libgcc_caller [--preload PATH]\n");
    return 2;
  }
  if (preload != nullptr &&
      ::LoadLibraryExA(preload, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", preload, ::GetLastError());
    return 4;
  }
  std::printf("preloaded %s\n", ::GetModuleHandleA("libgcc_s_dw2-1.dll") != nullptr ? "yes" : "no");
  std::fflush(stdout);

  HMODULE lib = ::LoadLibraryA((OwnFolder() + "qkRN.dll").c_str());
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load qkRN.dll (error %lu)\n", ::GetLastError());
    return 4;
  }
  auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "RegisterToQK")));
  auto get = reinterpret_cast<GetMemberFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "GetMember")));
  if (reg == nullptr || get == nullptr) return 4;
  unsigned char record[491] = {};
  reg(record);
  char buffer[64];
  int32_t length = -1;
  int32_t result = get(buffer, sizeof buffer, &length);
  std::printf("GetMember %ld length %ld\n", static_cast<long>(result), static_cast<long>(length));
  std::fflush(stdout);
  ::FreeLibrary(lib);
  return 0;
}
