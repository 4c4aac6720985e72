// Unwind tables that stay with the library's own unwinder.
//
// gcc's start-up code for a DLL (crtbegin.o) registers the DLL's unwind
// tables before DllMain runs. It first asks GetModuleHandleA whether the
// shared libgcc (libgcc_s_dw2-1.dll) is already in the process and, when it
// is, registers the tables with that DLL. The unwinder linked into this
// library never looks there: the first C++ exception inside the library
// would find no handler and end the caller's process. A caller that has
// loaded any MinGW-built DLL with the shared libgcc is such a process.
//
// That lookup is the one call of GetModuleHandleA in the library, and it
// goes through the import slot defined here instead of the system's: the
// shared libgcc reads as not loaded, so crtbegin takes the unwinder linked
// in; any other name is answered as the system answers it. Being defined
// here, the slot keeps the linker from taking kernel32's, so the library
// imports no GetModuleHandleA at all (the build checks the import table).
#include <windows.h>

namespace {

// "libgcc_s..." as the file name part of a module name, in any letter case:
// the dw2, sjlj and seh builds of the shared libgcc.
bool IsSharedLibgcc(const char* name) {
  const char* file = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') file = p + 1;
  }
  static const char kPrefix[] = "libgcc_s";
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    char c = file[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

HMODULE WINAPI ModuleLookup(LPCSTR name) {
  if (name != nullptr && IsSharedLibgcc(name)) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module))
    return nullptr;
  return module;
}

}  // namespace

// The import slot through which code compiled with GetModuleHandleA's
// dllimport declaration calls it.
extern "C" HMODULE(WINAPI* const qkGetModuleHandleASlot)(LPCSTR) __asm__("__imp__GetModuleHandleA@4");
extern "C" HMODULE(WINAPI* const qkGetModuleHandleASlot)(LPCSTR) = ModuleLookup;
