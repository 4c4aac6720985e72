// The texts of `log` are the tools' messages (MessageTable.inc, "log"
// section), chosen here by id and language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Messages.h"

namespace qkdiag {

using Lang = qkmsg::Lang;
using T = qkmsg::Id;

using qkmsg::Text;  // Text(id, lang)
// The text with its placeholders {1}, {2}, ... filled.
inline std::string Tx(Lang lang, T id, std::initializer_list<std::string> args = {}) {
  return qkmsg::FormatIn(lang, id, args);
}

// The same, appended to out: no text of its own to make.
inline void AppendTx(std::string& out, Lang lang, T id, std::initializer_list<std::string_view> args = {}) {
  const char* f = Text(id, lang);
  for (const char* p = f; *p != '\0'; ++p) {
    if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
      const size_t n = static_cast<size_t>(p[1] - '1');
      if (n < args.size()) out += *(args.begin() + n);
      p += 2;
    } else {
      out += *p;
    }
  }
}

}  // namespace qkdiag
