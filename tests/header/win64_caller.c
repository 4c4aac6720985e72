/* A caller built for 64-bit Windows: the header must stop it at once with
 * its #error, before any declaration could let it through to the link. */
#include "qkrn.h"

int main(void) {
  QkrnCallStatus status = {0};
  status.size = sizeof status;
  return (int)GetLastCallStatus(&status);
}
