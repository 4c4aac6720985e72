// The texts of `log` are the tools' messages (MessageTable.inc, "log"
// section), chosen here by id and language.
#pragma once

#include <initializer_list>
#include <string>

#include "Messages.h"

namespace qkdiag {

using Lang = qkmsg::Lang;
using T = qkmsg::Id;

using qkmsg::Text;  // Text(id, lang)
// The text with its placeholders {1}, {2}, ... filled.
inline std::string Tx(Lang lang, T id, std::initializer_list<std::string> args = {}) {
  return qkmsg::FormatIn(lang, id, args);
}

}  // namespace qkdiag
