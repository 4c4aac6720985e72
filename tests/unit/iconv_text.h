// Texts turned from one encoding into another by iconv, for the native
// tests and test programs: a byte that is no character comes out as '?'
// and the rest goes on.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace testtext {

inline std::string Convert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size(), room = out.size();
  char* dst = &out[0];
  while (left > 0 && iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
    ++src;
    --left;
    *dst++ = '?';
    --room;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

}  // namespace testtext
