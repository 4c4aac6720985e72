/*
 * Turns a message id into English or Chinese text and fills its numbered places. The id's number
 * is its row in a table built from the same include as the ids. The language is one process-wide
 * value: SetLang overwrites it, and otherwise the first call of CurrentLang settles it from the
 * environment or the system and keeps it. Format and FormatIn look a text up and pass it to Fill.
 */
#include "Messages.h"

#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qkmsg {

namespace {

const Entry kTable[] = {
#define QK_MESSAGE(id, en, zh) {Id::id, #id, en, zh},
#include "MessageTable.inc"
#undef QK_MESSAGE
};
static_assert(sizeof kTable / sizeof kTable[0] == kMessageCount, "one entry per id");

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Lang SystemLang() {
  std::string v;
  Lang l = Lang::En;
  if (EnvValue("QKCALLER_LANG", &v) && ParseLang(v, &l)) return l;
#ifdef _WIN32
  return LangFromLangId(::GetUserDefaultUILanguage());
#else
  return Lang::En;
#endif
}

int g_lang = -1;  // -1: not chosen yet

}  // namespace

const Entry* Table() { return kTable; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EnvValue(const char* name, std::string* value) {
#ifdef _WIN32
  // The system's own call: the C runtime's copy of the environment is not
  // the one a child of this process is given.
  char buf[256];
  const DWORD n = ::GetEnvironmentVariableA(name, buf, sizeof buf);
  // Zero covers both an unset and an empty variable. A value that does not fit makes the call
  // return the size it needs, so one of 256 or more characters counts as not set.
  if (n == 0 || n >= sizeof buf) return false;
  value->assign(buf, n);
  return true;
#else
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  *value = v;
  return true;
#endif
}

// The low ten bits are the primary language: 0x0804 gives 0x004 and Zh, 0x0409 gives 0x009 and En.
Lang LangFromLangId(uint16_t langId) { return (langId & 0x3ff) == 0x04 ? Lang::Zh : Lang::En; }

bool ParseLang(std::string_view word, Lang* out) {
  if (SameWord(word, "zh") || SameWord(word, "cn") || SameWord(word, "chinese") ||
      SameWord(word, "zh-cn") || SameWord(word, "zh_cn")) {
    *out = Lang::Zh;
    return true;
  }
  if (SameWord(word, "en") || SameWord(word, "english") || SameWord(word, "en-us")) {
    *out = Lang::En;
    return true;
  }
  return false;
}

Lang CurrentLang() {
  if (g_lang < 0) g_lang = SystemLang() == Lang::Zh ? 1 : 0;
  return g_lang == 1 ? Lang::Zh : Lang::En;
}

void SetLang(Lang lang) { g_lang = lang == Lang::Zh ? 1 : 0; }

const char* Text(Id id, Lang lang) {
  const size_t i = static_cast<size_t>(id);
  if (i >= kMessageCount) return "";
  return lang == Lang::Zh ? kTable[i].zh : kTable[i].en;
}

const char* Text(Id id) { return Text(id, CurrentLang()); }

std::string Fill(std::string_view text, std::initializer_list<std::string> args) {
  const std::vector<std::string> a(args);
  std::string out;
  out.reserve(text.size() + 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // "{{1}" comes out as "{1}": skipping the second brace keeps the rest from being read as a
    // place.
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (c == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
               text[i + 2] == '}') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // "{3}" with two arguments leaves nothing behind. Argument text is not scanned again, so
      // braces in it stay.
      if (n < a.size()) out += a[n];
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Format(Id id, std::initializer_list<std::string> args) { return Fill(Text(id), args); }

std::string FormatIn(Lang lang, Id id, std::initializer_list<std::string> args) {
  return Fill(Text(id, lang), args);
}

}  // namespace qkmsg
