// The tools' messages, each in English and Chinese, in one table
// (MessageTable.inc). A message is chosen by its id; {1} ... {9} in it are
// filled by Format. Chinese is shown when the user's interface language is
// Chinese, English otherwise; --lang zh|en or the environment variable
// QKCALLER_LANG choose. The words OK, WARN, FAIL, PASS, SKIP and the check
// names are the same in both languages, so scripts read either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qkmsg {

enum class Id : unsigned {
#define QK_MESSAGE(id, en, zh) id,
#include "MessageTable.inc"
#undef QK_MESSAGE
  kCount
};

enum class Lang { En, Zh };

struct Entry {
  Id id;
  const char* name;
  const char* en;  // UTF-8
  const char* zh;  // UTF-8
};
// Every message, in the order of Id.
const Entry* Table();
constexpr size_t kMessageCount = static_cast<size_t>(Id::kCount);

// The language from a Windows language id: Chinese when its primary
// language is LANG_CHINESE (0x04), English otherwise.
Lang LangFromLangId(uint16_t langId);
// "zh" / "en" (also "chinese", "english", "cn"; any letter case).
bool ParseLang(std::string_view word, Lang* out);

// The language in use: set by SetLang, else QKCALLER_LANG, else the user's
// interface language (GetUserDefaultUILanguage; English off Windows).
Lang CurrentLang();
void SetLang(Lang lang);

// A message's text in the language in use (or in the one named).
const char* Text(Id id);
const char* Text(Id id, Lang lang);
// The text with {1} ... {9} replaced by args (UTF-8); "{{" is a brace.
std::string Format(Id id, std::initializer_list<std::string> args = {});
std::string FormatIn(Lang lang, Id id, std::initializer_list<std::string> args = {});
std::string Fill(std::string_view text, std::initializer_list<std::string> args);

// Two words equal but for the letter case of ASCII letters.
bool SameWord(std::string_view a, std::string_view b);
// An environment variable's value; false when it is not set.
bool EnvValue(const char* name, std::string* value);

}  // namespace qkmsg
