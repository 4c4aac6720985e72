// A registry value read as text, the one way the library reads the host's
// values (window handles, query replies).
#pragma once

#include <string>

#include "platform/platform.h"

namespace qk {

enum class RegText {
  Ok,       // *text holds the value's text (empty for a value with no data)
  Missing,  // no such value (or it could not be asked for)
  NotText,  // a value with data, of a type other than REG_SZ / REG_EXPAND_SZ
  Failed,   // the data read failed (or the value grew between the queries)
};

// Type and size first, then the data: REG_SZ or REG_EXPAND_SZ (read
// unexpanded), up to its first zero. *text is changed only on Ok.
RegText ReadRegText(platform::Handle key, const char* name, std::string* text);

}  // namespace qk
