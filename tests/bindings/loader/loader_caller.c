/* A C caller that loads qkRN.dll on demand through bindings/c/qkrn_loader.h,
 * run by tests/bindings/loader_test.cpp under Wine from folders that hold
 * both DLLs, one of them, or a qkRN.dll without an export.
 *   loader_caller [PATH]    PATH: qkRN.dll's path (default: beside the program)
 * Prints "load: ok" or "load: failed N: <why>" (exit status 10 + N), then,
 * once loaded, one line per call and the calls' status:
 *   RegisterToQK: result R
 *   GetDATAttr: result R
 *   status: <GetLastCallStatus's result> <outcome> <export name>   (exit status 0) */
#include <stdio.h>
#include <string.h>

#include "qkrn_loader.h"

int main(int argc, char** argv) {
  QkrnApi api;
  char why[600];
  int code = qkrn_load(argc > 1 ? argv[1] : NULL, &api, why, sizeof why);
  if (code != QKRN_LOAD_OK) {
    /* The table is all zero after a failure. */
    const char* bytes = (const char*)&api;
    size_t i, nonzero = 0;
    for (i = 0; i < sizeof api; ++i) nonzero += bytes[i] != 0;
    printf("load: failed %d: %s\n", code, why);
    if (nonzero != 0) printf("table not cleared: %u bytes\n", (unsigned)nonzero);
    return 10 + code;
  }
  printf("load: ok\n");
  {
    QkrnRegisterRecord reg;
    QkrnAttrBuffer attr;
    QkrnCallStatus status;
    memset(&reg, 0, sizeof reg);
    memset(&attr, 0, sizeof attr);
    printf("RegisterToQK: result %ld\n", (long)api.RegisterToQK(&reg));
    printf("GetDATAttr: result %ld\n", (long)api.GetDATAttr(&attr));
    memset(&status, 0, sizeof status);
    status.size = sizeof status;
    code = (int)api.GetLastCallStatus(&status);
    printf("status: %d %ld %s\n", code, (long)status.outcome, status.exportName);
  }
  qkrn_unload(&api);
  /* Unloaded: the table is zero, a second unload does nothing. */
  qkrn_unload(&api);
  if (api.module != NULL || api.RegisterToQK != NULL) {
    printf("table not cleared by qkrn_unload\n");
    return 1;
  }
  /* No table: refused, with a reason. */
  code = qkrn_load(NULL, NULL, why, sizeof why);
  printf("no table: %d %s\n", code, why);
  return code == QKRN_LOAD_BAD_ARGUMENT ? 0 : 1;
}
