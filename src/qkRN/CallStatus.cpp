// GetLastCallStatus: what the calling thread's last call came to.
// (The per-thread record follows; until then no call is recorded.)
#include <cstring>

#include "qkrn.h"

extern "C" int32_t QKRN_CALL GetLastCallStatus(QkrnCallStatus* status) {
  if (status == nullptr || status->size != sizeof(QkrnCallStatus)) return -1;
  std::memset(reinterpret_cast<unsigned char*>(status) + sizeof status->size, 0,
              sizeof(QkrnCallStatus) - sizeof status->size);
  return 1;
}
