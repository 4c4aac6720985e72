/* qkRN.dll loaded on demand, for C and C++ callers that must start without
 * it: a header-only loader over qkrn.h.
 *
 *   #include "qkrn_loader.h"
 *   QkrnApi api;
 *   char why[512];
 *   if (qkrn_load(NULL, &api, why, sizeof why) != 0) {
 *     show(why);                          names qkRN.dll, qkWrtLog.dll or an export
 *   } else {
 *     int32_t answer = api.BrushCardInfoToQK(&card);
 *     qkrn_unload(&api);
 *   }
 *
 * qkrn_load loads qkRN.dll from a full path (NULL: beside the program's
 * executable; a relative path is made full from the current folder) with
 * LOAD_WITH_ALTERED_SEARCH_PATH, so that the system finds the host's
 * qkWrtLog.dll beside qkRN.dll even when that is not the program's folder,
 * and fills the table with the twenty-one exports, each member named as its
 * export. It returns QKRN_LOAD_OK (0), or one of the other QKRN_LOAD_ codes
 * with the reason in why (the file or export that failed and the system's
 * error, NUL-terminated, cut to whySize); the table is then all zero and
 * nothing stays loaded. why may be NULL (whySize 0).
 *
 * Needs <windows.h>; nothing to link (the program imports no qkRN.dll).
 * Every function is static inline: include it in as many files as you like. */
#ifndef QKRN_LOADER_H
#define QKRN_LOADER_H

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "qkrn.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define QKRN_LOADER_FN static inline
#else
#define QKRN_LOADER_FN static
#endif

#define QKRN_LOAD_OK 0
#define QKRN_LOAD_BAD_ARGUMENT 1 /* api is NULL, or the path is too long */
#define QKRN_LOAD_NO_DLL 2       /* no qkRN.dll at the path */
#define QKRN_LOAD_NO_WRTLOG 3    /* qkWrtLog.dll, which qkRN.dll imports, not found */
#define QKRN_LOAD_FAILED 4       /* qkRN.dll is there but did not load */
#define QKRN_LOAD_NO_EXPORT 5    /* qkRN.dll lacks an export (an older library?) */

typedef struct QkrnApi {
  HMODULE module; /* 0 when not loaded */
  int32_t(QKRN_CALL* RegisterToQK)(const void* record);
  int32_t(QKRN_CALL* BrushCardInfoToQK)(const QkrnCardRecord* record);
  int32_t(QKRN_CALL* NonlicetUserInfoToQK)(const QkrnNonlicetUserRecord* record);
  int32_t(QKRN_CALL* SMControl)(const QkrnControlRecord* record);
  int32_t(QKRN_CALL* AddMember)(const QkrnAddMemberRecord* record);
  int32_t(QKRN_CALL* ActivationCard)(const QkrnCardRecord* record);
  int32_t(QKRN_CALL* GetOnline)(const QkrnOnlineRecord* record);
  int32_t(QKRN_CALL* GetSomeThing)(const QkrnSomeThingRecord* record);
  int32_t(QKRN_CALL* BrushSecond)(const QkrnBrushSecondRecord* record);
  int32_t(QKRN_CALL* qkhcbAddCharge)(const QkrnChargeRecord* record);
  int32_t(QKRN_CALL* AppUpMachine)(const QkrnAppUpRecord* record);
  int32_t(QKRN_CALL* AppDownMachine)(const QkrnCardRecord* record);
  int32_t(QKRN_CALL* SetScanServerIP)(const QkrnScanServerRecord* record);
  int32_t(QKRN_CALL* AIOBrushCard)(const QkrnCardRecord* record);
  int32_t(QKRN_CALL* AIOBrushSecond)(const QkrnAioSecondRecord* record);
  int32_t(QKRN_CALL* SetPoliceCenterInfo)(const QkrnPoliceCenterRecord* record);
  int32_t(QKRN_CALL* GetActivation)(QkrnActivationRecord* record);
  int32_t(QKRN_CALL* qkhcbGetSomeStr)(QkrnTextQueryBuffer* buffer);
  int32_t(QKRN_CALL* GetDATAttr)(QkrnAttrBuffer* buffer);
  int32_t(QKRN_CALL* GetMember)(void* buffer, int32_t capacity, int32_t* length);
  int32_t(QKRN_CALL* GetLastCallStatus)(QkrnCallStatus* status);
} QkrnApi;

/* qkrn_load fills the members after the handle as one array of pointers. */
QKRN_STATIC_ASSERT(offsetof(QkrnApi, GetLastCallStatus) - offsetof(QkrnApi, RegisterToQK) ==
                       20 * sizeof(void (*)(void)),
                   "QkrnApi: the exports' pointers follow one another");

/* "error N: <the system's text>", cut to size. */
QKRN_LOADER_FN void qkrn_loader_error_text_(DWORD code, char* out, size_t size) {
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                           0, text, (DWORD)sizeof text, NULL);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                   text[n - 1] == '.'))
    --n;
  text[n] = '\0';
  if (n == 0) strcpy(text, "no text for this code");
  snprintf(out, size, "error %lu: %s", (unsigned long)code, text);
}

QKRN_LOADER_FN int qkrn_loader_fail_(QkrnApi* api, int code, char* why, size_t whySize, const char* what,
                             const char* path, DWORD error) {
  char system[300];
  if (api->module) FreeLibrary(api->module);
  memset(api, 0, sizeof *api);
  if (why == NULL || whySize == 0) return code;
  qkrn_loader_error_text_(error, system, sizeof system);
  switch (code) {
    case QKRN_LOAD_NO_DLL:
      snprintf(why, whySize, "qkRN.dll was not found: %s (%s)", path, system);
      break;
    case QKRN_LOAD_NO_WRTLOG:
      snprintf(why, whySize,
               "qkWrtLog.dll, which qkRN.dll needs, was not found beside it in %s (%s); put the "
               "host's qkWrtLog.dll there",
               path, system);
      break;
    case QKRN_LOAD_NO_EXPORT:
      snprintf(why, whySize, "qkRN.dll (%s) has no export %s (%s)", path, what, system);
      break;
    case QKRN_LOAD_BAD_ARGUMENT:
      snprintf(why, whySize, "qkrn_load: %s", what);
      break;
    default:
      snprintf(why, whySize, "qkRN.dll (%s) could not be loaded: %s", path, system);
      break;
  }
  return code;
}

QKRN_LOADER_FN int qkrn_load(const char* path, QkrnApi* api, char* why, size_t whySize) {
  /* The exports in the table's order, after the module handle. */
  static const char* const names[] = {
      "RegisterToQK",   "BrushCardInfoToQK", "NonlicetUserInfoToQK", "SMControl",
      "AddMember",      "ActivationCard",    "GetOnline",            "GetSomeThing",
      "BrushSecond",    "qkhcbAddCharge",    "AppUpMachine",         "AppDownMachine",
      "SetScanServerIP", "AIOBrushCard",     "AIOBrushSecond",       "SetPoliceCenterInfo",
      "GetActivation",  "qkhcbGetSomeStr",   "GetDATAttr",           "GetMember",
      "GetLastCallStatus"};
  char full[MAX_PATH];
  char folder[MAX_PATH + 16];
  char* filePart = NULL;
  DWORD n, error, attributes;
  HMODULE module;
  size_t i;
  typedef int32_t(QKRN_CALL * QkrnAnyExport_)(void);
  QkrnAnyExport_* slots;

  if (why != NULL && whySize > 0) why[0] = '\0';
  if (api == NULL) {
    if (why != NULL && whySize > 0) snprintf(why, whySize, "qkrn_load: api is NULL");
    return QKRN_LOAD_BAD_ARGUMENT;
  }
  memset(api, 0, sizeof *api);
  if (path == NULL || path[0] == '\0') {
    /* Beside the program: its folder ends at the last backslash. */
    n = GetModuleFileNameA(NULL, full, (DWORD)sizeof full);
    if (n == 0 || n >= sizeof full - 16)
      return qkrn_loader_fail_(api, QKRN_LOAD_BAD_ARGUMENT, why, whySize,
                               "the program's path is too long", "", 0);
    n = (DWORD)(strrchr(full, '\\') ? (size_t)(strrchr(full, '\\') - full) + 1 : 0);
    strcpy(full + n, "qkRN.dll");
  } else {
    n = GetFullPathNameA(path, (DWORD)sizeof full, full, &filePart);
    if (n == 0 || n >= sizeof full)
      return qkrn_loader_fail_(api, QKRN_LOAD_BAD_ARGUMENT, why, whySize, "the path is too long",
                               path, 0);
  }

  module = LoadLibraryExA(full, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == NULL) {
    error = GetLastError();
    attributes = GetFileAttributesA(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return qkrn_loader_fail_(api, QKRN_LOAD_NO_DLL, why, whySize, "", full, error);
    strcpy(folder, full);
    n = (DWORD)(strrchr(folder, '\\') ? (size_t)(strrchr(folder, '\\') - folder) + 1 : 0);
    strcpy(folder + n, "qkWrtLog.dll");
    if (error == ERROR_MOD_NOT_FOUND && GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
      folder[n] = '\0';
      return qkrn_loader_fail_(api, QKRN_LOAD_NO_WRTLOG, why, whySize, "", folder, error);
    }
    return qkrn_loader_fail_(api, QKRN_LOAD_FAILED, why, whySize, "", full, error);
  }

  api->module = module;
  /* The members after the handle are the exports, in the order of names. */
  slots = (QkrnAnyExport_*)((char*)api + offsetof(QkrnApi, RegisterToQK));
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    FARPROC p = GetProcAddress(module, names[i]);
    if (p == NULL) {
      error = GetLastError();
      return qkrn_loader_fail_(api, QKRN_LOAD_NO_EXPORT, why, whySize, names[i], full,
                               error ? error : ERROR_PROC_NOT_FOUND);
    }
    memcpy(&slots[i], &p, sizeof p);
  }
  return QKRN_LOAD_OK;
}

/* Frees the library and zeroes the table; nothing when it is not loaded. */
QKRN_LOADER_FN void qkrn_unload(QkrnApi* api) {
  if (api == NULL) return;
  if (api->module) FreeLibrary(api->module);
  memset(api, 0, sizeof *api);
}

#ifdef __cplusplus
}
#endif

#endif /* QKRN_LOADER_H */
