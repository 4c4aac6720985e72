// A registry value read as text, the one way the library reads the host's
// values (window handles, query replies).
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace qk {

enum class RegText {
  Ok,       // *text holds the value's text (empty for a value with no data)
  Missing,  // no such value (or it could not be asked for)
  NotText,  // a value with data, of a type other than REG_SZ / REG_EXPAND_SZ
  Failed,   // the sized read failed, or the value kept growing under it
};

// What the first query takes on the stack: a handle value is a few digits,
// a reply a line of Base64. A larger value costs one sized read more.
constexpr size_t kHandleFirstRead = 64;
constexpr size_t kReplyFirstRead = 4096;

// One query into a buffer of firstRead bytes (at most kReplyFirstRead);
// only a value that does not fit is read again, into a buffer of the size
// the system gave, and again while the value grows. REG_SZ or REG_EXPAND_SZ
// (read unexpanded), up to its first zero. *text is changed only on Ok.
// A query that fails leaves its code in *error, when given (0 otherwise):
// a caller that keeps its key open tells a deleted key by it.
RegText ReadRegText(platform::Handle key, const char* name, std::string* text,
                    size_t firstRead = kHandleFirstRead, long* error = nullptr);

}  // namespace qk
