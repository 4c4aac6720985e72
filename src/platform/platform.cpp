/*
 * Keeps the one Platform pointer that Current hands out and Install replaces, and maps call kinds
 * to printable names.
 */
#include "platform/platform.h"

namespace qk::platform {

namespace {
Platform* g_current = nullptr;
}

// Install must have run with a non-null pointer first; the object is not owned here and has to
// outlive its use.
Platform& Current() { return *g_current; }
void Install(Platform* p) { g_current = p; }

const char* CallName(Call c) {
  // Entries follow the order of Call; the assertion below compares only the number, so two swapped
  // names would still compile.
  static const char* const names[] = {
      "OpenKey",     "QueryValue",     "DeleteValue", "CloseKey",
      "FindWindow",     "SendCopyData",      "SendPlain",      "GetLastError",
      "ThreadId",       "ProcessId",         "ModulePath",     "ExePath",
      "FileExists",     "OpenFileExclusive", "FileSize",       "ReadFile",
      "CloseFile",      "RemoveFile",        "ErrorText",      "PerfCounter",
      "IsLeadByte",     "CompareNoCase",     "VersionInfoSize", "VersionInfo",
      "VersionQueryRoot", "GetWriteRoutine", "TlsAlloc",       "TlsFree",
      "TlsGet",         "TlsSet",            "AllocBlock",     "FreeBlock",
      "TickCount",
  };
  static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(Call::Count),
                "one name per call");
  int i = static_cast<int>(c);
  return (i >= 0 && i < static_cast<int>(Call::Count)) ? names[i] : "?";
}

}  // namespace qk::platform
