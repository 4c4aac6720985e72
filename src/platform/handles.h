// Owners for platform handles: one type per kind, closing on every path.
// The system's last error is kept across the close, since callers log it
// after the fact.
#pragma once

#include "platform/platform.h"

namespace qk::platform {

template <long (Platform::*Close)(Handle)>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.h_) { o.h_ = 0; }
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = 0;
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  explicit operator bool() const { return h_ != 0; }
  Handle get() const { return h_; }
  // For the open calls: the slot to receive a new handle (the old one is
  // closed first).
  Handle* put() {
    reset();
    return &h_;
  }
  void reset() {
    if (h_ != 0) {
      Handle h = h_;
      h_ = 0;
      (Current().*Close)(h);
    }
  }

 private:
  Handle h_ = 0;
};

using UniqueRegKey = UniqueHandle<&Platform::CloseKey>;
using UniqueFile = UniqueHandle<&Platform::CloseFile>;

}  // namespace qk::platform
