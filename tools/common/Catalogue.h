// The record catalogue: every export of qkRN.dll with its helper code, its
// record and the fields of it that a person sets or reads. One row per
// export; the caller tool builds records from it and prints answers with it,
// and the stand-in host describes the messages it receives with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qkcat {

// How an export is called and what comes back besides the result.
enum class Kind {
  OneWay,      // record in, 32-bit word out
  Activation,  // GetActivation: the record comes back refilled
  TextQuery,   // qkhcbGetSomeStr: the answer area comes back
  Attributes,  // GetDATAttr: ten slots come back
  Member,      // GetMember(buffer, capacity, length): member text comes back
};

enum class Type {
  Text,   // ANSI text; a full field needs no NUL
  TextZ,  // ANSI text that ends with a NUL inside its field
  Int32,  // 32-bit little-endian integer
  Flag,   // one byte: 0 off, anything else on
};

// Where a field matters.
enum Use : unsigned {
  kIn = 1,    // the caller may set it (name=value)
  kOut = 2,   // shown after the call
  kWire = 4,  // shown by the stand-in host when the record arrives
};

struct Field {
  const char* name;
  uint32_t offset;
  uint32_t width;
  Type type;
  unsigned use;
};

struct Export {
  const char* name;
  int ordinal;
  uint32_t code;  // helper code; for GetMember the private message number
  uint32_t size;  // record size in bytes (0: GetMember has no record)
  Kind kind;
  const Field* fields;
  size_t fieldCount;
  const char* what;  // one line for a person
};

// All twenty exports, in ordinal order.
const std::vector<Export>& Exports();
// By exact name (export names are case-sensitive), or null.
const Export* FindExport(const std::string& name);
// A name that differs only in letter case, for a hint; null if none.
const Export* FindExportNoCase(const std::string& name);
// By helper code (GetMember: 2552), or null.
const Export* FindByCode(uint32_t code);
// A field by exact name, or null.
const Field* FindField(const Export& e, const std::string& name);

// The most bytes of text a field takes from the caller.
inline uint32_t MaxTextBytes(const Field& f) {
  return f.type == Type::TextZ ? f.width - 1 : f.width;
}

// How field values are shown.
struct ShowOptions {
  bool raw = false;  // text as its bytes (\xNN past ASCII); otherwise GBK converted to UTF-8
};
// A text field's bytes up to its first NUL (or the whole field), or an
// integer or flag, as a person reads it: texts in double quotes.
std::string ShowField(const Field& f, const uint8_t* record, const ShowOptions& o);
// Text bytes in double quotes: GBK turned into UTF-8 (raw: every byte past
// ASCII as \xNN), control bytes, quotes and backslashes escaped.
std::string ShowText(const uint8_t* bytes, size_t n, const ShowOptions& o);
// GBK (code page 936) bytes as UTF-8; bytes that are no GBK come out as the
// replacement character.
std::string GbkToUtf8(const std::string& gbk);
// UTF-8 as GBK; characters GBK lacks become '?'.
std::string Utf8ToGbk(const std::string& utf8);

}  // namespace qkcat
