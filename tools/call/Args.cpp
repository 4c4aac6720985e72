/*
 * Turns command line arguments into a list of calls, each an export with a filled record or a
 * capacity, and prints the table of exports with their input fields. ParseArgs first gathers
 * name=value pairs under the export named before them, and then Build turns each group into a
 * call. Build lays down starting bytes from hex= or file= and writes the named fields over them,
 * with names, offsets and widths taken from the qkcat table. A problem ends the work with a
 * message in the result and no calls.
 */
#include "Args.h"

#include "Messages.h"
#include "Output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qkcall {

using qkcat::Export;
using qkcat::Field;
using qkcat::Type;

namespace {

using qkmsg::Format;
using qkmsg::Id;

// An argument echoed in a message: the ANSI code page's text as UTF-8.
std::string A(const std::string& ansi) { return qkout::FromAnsi(ansi); }

// Leaves *v alone when c is no digit. ParseInt uses it for decimal too and turns down values of 10
// and above itself.
bool HexDigit(char c, int* v) {
  if (c >= '0' && c <= '9') *v = c - '0';
  else if (c >= 'a' && c <= 'f') *v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') *v = c - 'A' + 10;
  else return false;
  return true;
}

// Hex digits in pairs; spaces between pairs are allowed.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  // The first digit of a pair still waiting for its second; -1 means that none is waiting.
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ') {
      // A blank inside a pair is an error: "4 1" is refused at position 2, counted from 1 for the
      // message.
      if (high >= 0) {
        *why = Format(Id::kHexSpace, {std::to_string(i + 1)});
        return false;
      }
      continue;
    }
    int v = 0;
    if (!HexDigit(c, &v)) {
      *why = Format(Id::kHexDigit, {A(std::string(1, c)), std::to_string(i + 1)});
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      // "4A" gives 4 * 16 + 10 = 74.
      out->push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) {
    *why = Format(Id::kHexOdd);
    return false;
  }
  return true;
}

// A 32-bit value: decimal with an optional sign, or 0x followed by hex
// digits; -2147483648 to 4294967295.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* v) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  bool neg = false;
  size_t at = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    at = 1;
  }
  int base = 10;
  if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
    base = 16;
    at += 2;
  }
  // Refuses a sign or prefix with no digits after it, such as "-" or "0x", as well as overlong
  // text.
  if (at >= text.size() || text.size() - at > 20) return false;
  int64_t n = 0;
  for (size_t i = at; i < text.size(); ++i) {
    int d = 0;
    if (!HexDigit(s[i], &d) || d >= base) return false;
    n = n * base + d;
    // Stops long before the 64-bit integer could overflow: n is at most 2^33 ahead of the next
    // multiplication by 10 or 16.
    if (n > (int64_t{1} << 33)) return false;
  }
  if (neg) n = -n;
  // Checked after the sign is applied, so "-0x1" counts as -1. *v is written only on success.
  if (n < lo || n > hi) return false;
  *v = n;
  return true;
}

// The words must match exactly, in lower case. A number from 0 to 255 is stored as it is, so 2
// stays 2 and does not become 1.
bool ParseFlag(const std::string& text, uint8_t* v) {
  static const char* const kOn[] = {"true", "on", "yes"};
  static const char* const kOff[] = {"false", "off", "no"};
  for (const char* w : kOn)
    if (text == w) return *v = 1, true;
  for (const char* w : kOff)
    if (text == w) return *v = 0, true;
  int64_t n = 0;
  if (!ParseInt(text, 0, 255, &n)) return false;
  *v = static_cast<uint8_t>(n);
  return true;
}

// Lists what the user may write, for the message about an unknown field. Fields that are not input
// are left out, and a Member export takes capacity= alone.
std::string FieldList(const Export& e) {
  std::string s;
  for (size_t i = 0; i < e.fieldCount; ++i) {
    if (!(e.fields[i].use & qkcat::kIn)) continue;
    s += e.fields[i].name;
    s += "=, ";
  }
  if (e.kind == qkcat::Kind::Member) return "capacity=";
  return s + "hex=, file=";
}

// Fills one field from its text; false with a message when it does not fit.
bool SetField(const Export& e, const Field& f, const std::string& value, std::vector<uint8_t>* rec,
              std::string* error) {
  uint8_t* p = rec->data() + f.offset;
  switch (f.type) {
    case Type::Text:
    case Type::TextZ: {
      uint32_t max = qkcat::MaxTextBytes(f);
      // Text that is too long is refused, not cut.
      if (value.size() > max) {
        *error = Format(Id::kArgTextTooLong, {e.name, f.name, std::to_string(max), std::to_string(value.size())});
        return false;
      }
      // Clears the full width first; otherwise a short text laid over starting bytes would keep
      // the tail of the old one.
      std::memset(p, 0, f.width);
      std::memcpy(p, value.data(), value.size());
      return true;
    }
    case Type::Int32: {
      int64_t n = 0;
      // The range covers signed and unsigned notation, so -1 and 4294967295 are both accepted and
      // give the same four bytes.
      if (!ParseInt(value, INT32_MIN, UINT32_MAX, &n)) {
        *error = Format(Id::kArgWantsNumber, {e.name, f.name, A(value)});
        return false;
      }
      auto u = static_cast<uint32_t>(n);
      // Low byte first: 658 is 0x292 and is stored as 92 02 00 00.
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
      return true;
    }
    case Type::Flag: {
      uint8_t v = 0;
      if (!ParseFlag(value, &v)) {
        *error = Format(Id::kArgWantsFlag, {e.name, f.name, A(value)});
        return false;
      }
      *p = v;
      return true;
    }
  }
  return false;
}

// One export with its pairs in the order given. They are kept as text until the arguments have
// been read, so hex= or file= may come after the fields that overwrite it.
struct Pending {
  const Export* ex = nullptr;
  std::vector<std::pair<std::string, std::string>> pairs;
};

bool Build(const Pending& pending, Call* call, std::string* error) {
  const Export& e = *pending.ex;
  call->ex = &e;
  // Starts as zeros, so bytes that neither the starting bytes nor a field sets are sent as zero.
  call->record.assign(e.size, 0);
  // The starting bytes first, then the named fields over them.
  const std::pair<std::string, std::string>* base = nullptr;
  for (const auto& kv : pending.pairs) {
    // This pass looks for the starting bytes alone; the named fields wait for the second loop.
    if (kv.first != "hex" && kv.first != "file") continue;
    if (e.kind == qkcat::Kind::Member) {
      *error = Format(Id::kArgMemberNoRecord, {e.name});
      return false;
    }
    if (base != nullptr) {
      *error = Format(Id::kArgBaseOnce, {e.name});
      return false;
    }
    base = &kv;
  }
  if (base != nullptr) {
    std::vector<uint8_t> bytes;
    if (base->first == "hex") {
      std::string why;
      if (!ParseHex(base->second, &bytes, &why)) {
        *error = Format(Id::kArgBadHex, {e.name, why});
        return false;
      }
    } else {
      // Binary mode keeps the file's bytes free of line-end translation.
      std::ifstream f(base->second, std::ios::binary);
      if (!f) {
        *error = Format(Id::kArgCannotRead, {e.name, A(base->second)});
        return false;
      }
      bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Too many bytes are an error, while fewer are fine and leave the rest of the record zero.
    if (bytes.size() > e.size) {
      *error = Format(Id::kArgRecordTooSmall,
                      {e.name, std::to_string(e.size), base->first, std::to_string(bytes.size())});
      return false;
    }
    std::memcpy(call->record.data(), bytes.data(), bytes.size());
  }
  // Fields are written in the order given, so when one is named twice the later value wins.
  for (const auto& kv : pending.pairs) {
    if (kv.first == "hex" || kv.first == "file") continue;
    if (e.kind == qkcat::Kind::Member) {
      int64_t n = 0;
      if (kv.first != "capacity") {
        *error = Format(Id::kArgUnknownField, {e.name, A(kv.first), "capacity="});
        return false;
      }
      // Zero and negative capacities pass; only the upper end has a limit of its own.
      if (!ParseInt(kv.second, INT32_MIN, kMaxCapacity, &n)) {
        *error = Format(Id::kArgCapacity, {e.name, std::to_string(kMaxCapacity), A(kv.second)});
        return false;
      }
      call->capacity = static_cast<int32_t>(n);
      continue;
    }
    const Field* f = qkcat::FindField(e, kv.first);
    // A field that exists but is not input is reported just like an unknown one.
    if (f == nullptr || !(f->use & qkcat::kIn)) {
      *error = Format(Id::kArgUnknownField, {e.name, A(kv.first), FieldList(e)});
      return false;
    }
    if (!SetField(e, *f, kv.second, &call->record, error)) return false;
  }
  return true;
}

}  // namespace

Parsed ParseArgs(const std::vector<std::string>& args) {
  Parsed p;
  std::vector<Pending> pending;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--raw") {
      p.raw = true;
    } else if (a == "--help" || a == "-h" || a == "/?" || a == "-?") {
      p.help = true;
    } else if (a == "--list") {
      p.list = true;
    } else if (a == "--dll") {
      // The next argument is taken as the path whatever it looks like, even "--raw".
      if (i + 1 >= args.size()) {
        p.error = Format(Id::kArgWantsValue, {"--dll"});
        return p;
      }
      p.dll = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a.find('=') == std::string::npos) {
      // A lone "-" does not get here and is looked up as an export name.
      p.error = Format(Id::kArgUnknownOption, {A(a)});
      return p;
    } else if (a.find('=') == std::string::npos) {
      const Export* e = qkcat::FindExport(a);
      if (e == nullptr) {
        p.error = Format(Id::kArgUnknownExport, {A(a)});
        if (const Export* near = qkcat::FindExportNoCase(a)) p.error += Format(Id::kArgExportCase, {near->name});
        p.error += Format(Id::kArgListShows);
        return p;
      }
      pending.push_back(Pending{e, {}});
    } else {
      // Splits at the first '=', so the value may contain more of them: "name=a=b" gives the value
      // "a=b".
      size_t eq = a.find('=');
      if (pending.empty()) {
        p.error = Format(Id::kArgBeforeExport, {A(a)});
        return p;
      }
      if (eq == 0) {
        p.error = Format(Id::kArgNoFieldName, {A(a)});
        return p;
      }
      // The pair belongs to the latest export. Naming an export twice makes two separate calls.
      pending.back().pairs.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  if (pending.empty() && !p.help && !p.list) {
    p.error = Format(Id::kArgNoExport);
    return p;
  }
  for (const Pending& one : pending) {
    Call call;
    if (!Build(one, &call, &p.error)) {
      // Drops the calls already built, so that an error in a later one does not leave a partial
      // list to run.
      p.calls.clear();
      return p;
    }
    p.calls.push_back(std::move(call));
  }
  return p;
}

// Sizes of zero are left out, and so are fields that are not input, since they cannot be set from
// the command line.
std::string ListExports() {
  std::ostringstream s;
  for (const Export& e : qkcat::Exports()) {
    s << e.ordinal << "\t" << e.name << "  (code " << e.code;
    if (e.size != 0) s << ", " << e.size << " bytes";
    s << ")  " << e.what << "\n";
    if (e.kind == qkcat::Kind::Member) {
      s << "\t    capacity=BYTES\n";
      continue;
    }
    for (size_t i = 0; i < e.fieldCount; ++i) {
      const Field& f = e.fields[i];
      if (!(f.use & qkcat::kIn)) continue;
      s << "\t    " << f.name << "=  at " << f.offset << ", ";
      switch (f.type) {
        case Type::Text: s << "text of up to " << f.width << " bytes"; break;
        case Type::TextZ: s << "text of up to " << f.width - 1 << " bytes and a NUL"; break;
        case Type::Int32: s << "32-bit number"; break;
        case Type::Flag: s << "flag (on/off)"; break;
      }
      s << "\n";
    }
  }
  return s.str();
}

}  // namespace qkcall
