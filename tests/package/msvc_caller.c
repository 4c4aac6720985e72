/* The caller of load_caller.c for the MSVC ABI, with no C library: built
 * by clang for i686-pc-windows-msvc, freestanding, and linked by lld-link
 * without default libraries against qkRN.lib and a kernel32 import library.
 * Prints the same lines as load_caller.c. */
#include "qkrn.h"

/* Declared by hand to match kernel32: on 32-bit x86 the __stdcall convention and argument sizes
   enter the linked name, so a changed parameter list can break the link. */
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

/* The compiler may call these for copies and fills. */
void* memset(void* to, int value, size_t size) {
  unsigned char* p = (unsigned char*)to;
  while (size--) *p++ = (unsigned char)value;
  return to;
}
void* memcpy(void* to, const void* from, size_t size) {
  unsigned char* p = (unsigned char*)to;
  const unsigned char* q = (const unsigned char*)from;
  while (size--) *p++ = *q++;
  return to;
}

/* The whole output gathers here and leaves in one WriteFile. used never passes the array's size,
   because Put drops what no longer fits. */
static char out[1024];
static size_t used;

static void Put(const char* text, size_t size) {
  while (size-- && used < sizeof out) out[used++] = *text++;
}
static void PutText(const char* text) {
  size_t size = 0;
  while (text[size]) ++size;
  Put(text, size);
}
static void PutNumber(long value) {
  /* Enough for a 32-bit long, which has at most ten digits; the sign goes straight to Put. */
  char digits[12];
  size_t n = 0;
  /* Negating as unsigned also holds for the smallest long, whose positive value a long can't
     represent. */
  unsigned long v = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  if (value < 0) Put("-", 1);
  /* Runs at least once, so zero prints "0". Digits come lowest first: 120 is stored as 0, 2, 1 and
     then written backwards. */
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) Put(&digits[--n], 1);
}

/* Static storage starts zeroed, which replaces the memset calls of load_caller.c for the records. */
static QkrnRegisterRecord reg;
static QkrnCardRecord card;
static char list[256];
static QkrnCallStatus status;

void start(void) {
  int32_t length = -1;
  int32_t registered, swiped, member, shown, asked;
  size_t i, untouched = 0;
  unsigned long written = 0;

  memset(list, 0xbd, sizeof list);
  /* Eight bytes: seven digits and the terminating NUL. */
  memcpy(card.scard, "8001234", 8);

  registered = RegisterToQK(&reg);
  swiped = BrushCardInfoToQK(&card);
  member = GetMember(list, (int32_t)sizeof list, &length);
  status.size = sizeof status;
  /* Must follow GetMember directly, since it reports on the latest call. */
  asked = GetLastCallStatus(&status);

  /* A length outside the buffer counts as 0, so neither the loop nor Put reads past list. With
     length 5, 251 bytes remain to be checked. */
  shown = length >= 0 && length <= (int32_t)sizeof list ? length : 0;
  /* Without the cast, a signed char holding 0xbd would compare as -67 and never match. */
  for (i = (size_t)shown; i < sizeof list; ++i) untouched += (unsigned char)list[i] == 0xbd;
  PutText("version " QKRN_VERSION_STRING "\n");
  PutText("RegisterToQK "); PutNumber(registered); PutText("\n");
  PutText("BrushCardInfoToQK "); PutNumber(swiped); PutText("\n");
  PutText("GetMember "); PutNumber(member); PutText(" length "); PutNumber(length);
  PutText(" text "); Put(list, (size_t)shown); PutText("\n");
  PutText("bytes after the text untouched "); PutNumber((long)untouched);
  PutText(" of "); PutNumber((long)(sizeof list - (size_t)shown)); PutText("\n");
  PutText("GetLastCallStatus "); PutNumber(asked); PutText(" outcome "); PutNumber(status.outcome);
  PutText(" code "); PutNumber(status.helperCode); PutText(" "); PutText(status.exportName);
  PutText("\n");
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, (unsigned long)used, &written, 0);
  /* No C runtime called this function, so it ends the process itself instead of returning. */
  ExitProcess(0);
}
