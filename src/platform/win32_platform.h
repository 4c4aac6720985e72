// The platform as the system gives it: each call forwards to the Win32 API.
#pragma once

#include "platform/platform.h"

namespace qk::platform {

// The one Win32 platform object of the process.
Platform& Win32();

}  // namespace qk::platform
