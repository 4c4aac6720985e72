/* A caller that links against qkRN.dll at load time through an import
 * library and the header alone: it registers, swipes a card and fetches the
 * member list, printing one line per call, then asks how the last call
 * ended. The package test compares the lines with what the stand-in host is
 * set to answer. */
#include <stdio.h>
#include <string.h>

#include "qkrn.h"

int main(void) {
  QkrnRegisterRecord reg;
  QkrnCardRecord card;
  char list[256];
  int32_t length = -1;
  int32_t registered, swiped, member, asked;
  QkrnCallStatus status;
  int32_t shown;
  size_t i, untouched = 0;

  memset(&reg, 0, sizeof reg);
  memset(&card, 0, sizeof card);
  memset(list, 0xbd, sizeof list);
  strcpy(card.scard, "8001234");

  registered = RegisterToQK(&reg);
  swiped = BrushCardInfoToQK(&card);
  member = GetMember(list, (int32_t)sizeof list, &length);
  memset(&status, 0, sizeof status);
  status.size = sizeof status;
  asked = GetLastCallStatus(&status);

  shown = length >= 0 && length <= (int32_t)sizeof list ? length : 0;
  for (i = (size_t)shown; i < sizeof list; ++i) untouched += (unsigned char)list[i] == 0xbd;
  printf("version %s\n", QKRN_VERSION_STRING);
  printf("RegisterToQK %ld\n", (long)registered);
  printf("BrushCardInfoToQK %ld\n", (long)swiped);
  printf("GetMember %ld length %ld text %.*s\n", (long)member, (long)length, (int)shown, list);
  printf("bytes after the text untouched %lu of %lu\n", (unsigned long)untouched,
         (unsigned long)(sizeof list - (size_t)shown));
  printf("GetLastCallStatus %ld outcome %ld code %ld %s\n", (long)asked, (long)status.outcome,
         (long)status.helperCode, status.exportName);
  return 0;
}
