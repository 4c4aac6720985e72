/* qkRN.dll: the café host bridge, for callers.
 *
 * Every export uses the Windows standard calling convention, takes a pointer
 * to a caller-owned record of fixed size (GetMember takes three arguments)
 * and returns a 32-bit result. Texts are ANSI, code page 936 (GBK). */
#ifndef QKRN_H
#define QKRN_H

#include <stdint.h>

#if defined(_WIN32)
#define QKRN_CALL __stdcall
#else
#define QKRN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registration record: 491 bytes, passed through to the host unread. */
#define QKRN_REGISTER_SIZE 491

int32_t QKRN_CALL RegisterToQK(const void* record);

#ifdef __cplusplus
}
#endif

#endif /* QKRN_H */
