/*
 * Keeps a fixed table of the DLL's exports with their record fields, and turns record bytes into
 * text for a person. The field arrays take offsets and widths from the public structs, MakeTable
 * ties them to the exports, and Exports builds the table once for the Find functions, which return
 * pointers into it. ShowField picks the bytes of one field and passes texts on to ShowText, which
 * converts them from GBK and escapes them.
 */
#include "Catalogue.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "qkrn.h"

namespace qkcat {

namespace {

// A field of a record struct of the public header: offset and width come
// from the struct itself.
#define QK_FIELD(Rec, member, label, type, use) \
  Field { label, offsetof(Rec, member), sizeof(static_cast<Rec*>(nullptr)->member), type, use }

// Records that only go out use kInWire, since nothing in them needs showing after the call. kAll
// marks the activation texts that are set by the caller and then overwritten by the reply.
constexpr unsigned kInWire = kIn | kWire;
constexpr unsigned kAll = kIn | kOut | kWire;

const Field kCard[] = {QK_FIELD(QkrnCardRecord, scard, "scard", Type::Text, kInWire)};
const Field kAppUp[] = {QK_FIELD(QkrnAppUpRecord, scard, "scard", Type::Text, kInWire)};
const Field kAioSecond[] = {QK_FIELD(QkrnAioSecondRecord, scard, "scard", Type::Text, kInWire)};
const Field kScanServer[] = {
    QK_FIELD(QkrnScanServerRecord, ServerIP, "ServerIP", Type::Text, kInWire),
    QK_FIELD(QkrnScanServerRecord, IsOpen, "IsOpen", Type::Flag, kInWire),
};
// The TextZ fields give up one byte to the NUL, so MaxTextBytes allows width - 1 for them, while
// IsOpen is a single flag byte.
const Field kPoliceCenter[] = {
    QK_FIELD(QkrnPoliceCenterRecord, IP, "IP", Type::TextZ, kInWire),
    QK_FIELD(QkrnPoliceCenterRecord, Port, "Port", Type::TextZ, kInWire),
    QK_FIELD(QkrnPoliceCenterRecord, AreaCode, "AreaCode", Type::TextZ, kInWire),
    QK_FIELD(QkrnPoliceCenterRecord, IsOpen, "IsOpen", Type::Flag, kInWire),
};

// GetActivation: three named texts the caller fills; after the call every
// field holds a reply item (the header names them by item number).
#define QK_ACT(member, label, type, use) QK_FIELD(QkrnActivationRecord, member, label, type, use)
// The index serves twice, as array index and as part of the label: QK_ACT_SLOT(3) describes
// slots[3] under the name "slot3".
#define QK_ACT_SLOT(i) QK_ACT(slots[i], "slot" #i, Type::TextZ, kOut)
const Field kActivation[] = {
    QK_ACT(cbIDCard, "cbIDCard", Type::Text, kAll),
    QK_ACT(sCardID, "sCardID", Type::Text, kAll),  // on the wire: the reply token
    QK_ACT(item2, "item2", Type::Text, kOut),
    QK_ACT(item3, "item3", Type::Text, kOut),
    QK_ACT(item4, "item4", Type::Int32, kOut),
    QK_ACT(item5, "item5", Type::Int32, kOut),
    QK_ACT(sIDCard, "sIDCard", Type::Text, kAll),
    QK_ACT(item7, "item7", Type::Int32, kOut),
    QK_ACT(item8, "item8", Type::Text, kOut),
    QK_ACT(item9, "item9", Type::Text, kOut),
    QK_ACT(item10, "item10", Type::Text, kOut),
    QK_ACT(item11, "item11", Type::Text, kOut),
    QK_ACT(item12, "item12", Type::Text, kOut),
    QK_ACT(item13, "item13", Type::Int32, kOut),
    QK_ACT(item14, "item14", Type::Text, kOut),
    QK_ACT(item15, "item15", Type::Int32, kOut),
    QK_ACT_SLOT(0), QK_ACT_SLOT(1), QK_ACT_SLOT(2), QK_ACT_SLOT(3), QK_ACT_SLOT(4),
    QK_ACT_SLOT(5), QK_ACT_SLOT(6), QK_ACT_SLOT(7), QK_ACT_SLOT(8), QK_ACT_SLOT(9),
    QK_ACT(reserved, "reserved", Type::Int32, kOut),
};

// qkhcbGetSomeStr: the request area goes out; the token arrives at the answer
// area, where the answer text comes back.
const Field kSomeStr[] = {
    QK_FIELD(QkrnTextQueryBuffer, request, "request", Type::Text, kIn | kWire),
    QK_FIELD(QkrnTextQueryBuffer, answer, "token", Type::TextZ, kWire),
    QK_FIELD(QkrnTextQueryBuffer, answer, "answer", Type::TextZ, kOut),
};

// GetDATAttr: ten slots of 101 bytes; the token travels in slot 0.
#define QK_ATTR_SLOT(i) QK_FIELD(QkrnAttrBuffer, slots[i], "slot" #i, Type::TextZ, kIn | kOut)
// The first slot is listed twice over the same bytes: as "token" for an arriving record and as
// "slot0" for the caller. The use bits tell the two apart, so code that shows fields must filter
// by them.
const Field kDatAttr[] = {
    QK_FIELD(QkrnAttrBuffer, slots[0], "token", Type::TextZ, kWire),
    QK_ATTR_SLOT(0), QK_ATTR_SLOT(1), QK_ATTR_SLOT(2), QK_ATTR_SLOT(3), QK_ATTR_SLOT(4),
    QK_ATTR_SLOT(5), QK_ATTR_SLOT(6), QK_ATTR_SLOT(7), QK_ATTR_SLOT(8), QK_ATTR_SLOT(9),
};

// Taking the array by reference lets the compiler deduce N, so fieldCount follows the array when a
// field is added. The row keeps only the pointer, so the array must outlive the table, as the
// namespace-level ones here do.
template <size_t N>
Export Row(const char* name, int ordinal, uint32_t code, uint32_t size, Kind kind,
           const Field (&fields)[N], const char* what) {
  return Export{name, ordinal, code, size, kind, fields, N, what};
}
// For exports without named fields: the count of 0 keeps FindField from touching the null pointer.
Export Row(const char* name, int ordinal, uint32_t code, uint32_t size, Kind kind,
           const char* what) {
  return Export{name, ordinal, code, size, kind, nullptr, 0, what};
}

// Rows stand in ordinal order, but the codes do not follow the ordinals: ordinals 15, 16 and 17
// have codes 2542, 2543 and 2544, while 14 has 2545. A code must therefore be looked up, never
// computed from an ordinal.
std::vector<Export> MakeTable() {
  std::vector<Export> t = {
      Row("SetPoliceCenterInfo", 1, 2571, QKRN_POLICE_CENTER_SIZE, Kind::OneWay, kPoliceCenter,
          "police centre address, port and area code"),
      Row("AIOBrushSecond", 2, 2570, QKRN_AIO_SECOND_SIZE, Kind::OneWay, kAioSecond,
          "kiosk: second-generation ID card swiped (returns the send status)"),
      Row("AIOBrushCard", 3, 2569, QKRN_CARD_SIZE, Kind::OneWay, kCard,
          "kiosk: card swiped (returns the send status)"),
      Row("AppDownMachine", 4, 2554, QKRN_CARD_SIZE, Kind::OneWay, kCard,
          "someone goes offline at a machine"),
      Row("AppUpMachine", 5, 2553, QKRN_APPUP_SIZE, Kind::OneWay, kAppUp,
          "someone goes online at a machine"),
      Row("SetScanServerIP", 6, 2555, QKRN_SCAN_SERVER_SIZE, Kind::OneWay, kScanServer,
          "scan server address"),
      Row("GetMember", 7, 2552, 0, Kind::Member, "the host's member list (capacity=BYTES)"),
      Row("GetDATAttr", 8, 2551, QKRN_ATTR_SIZE, Kind::Attributes, kDatAttr,
          "ask for up to ten attribute texts"),
      Row("qkhcbAddCharge", 9, 2550, QKRN_CHARGE_SIZE, Kind::OneWay, "a charge added"),
      Row("qkhcbGetSomeStr", 10, 2549, QKRN_TEXT_QUERY_SIZE, Kind::TextQuery, kSomeStr, "ask for one text"),
      Row("BrushSecond", 11, 2548, QKRN_BRUSH_SECOND_SIZE, Kind::OneWay,
          "second-generation ID card swiped"),
      Row("GetSomeThing", 12, 2547, QKRN_SOME_THING_SIZE, Kind::OneWay, "ask for information"),
      Row("GetOnline", 13, 2546, QKRN_ONLINE_SIZE, Kind::OneWay, "ask whether someone is online"),
      Row("GetActivation", 14, 2545, QKRN_ACTIVATION_SIZE, Kind::Activation, kActivation,
          "ask whether a card is activated; the record comes back refilled"),
      Row("SMControl", 15, 2542, QKRN_CONTROL_SIZE, Kind::OneWay, "control characters"),
      Row("AddMember", 16, 2543, QKRN_ADD_MEMBER_SIZE, Kind::OneWay, "a member added"),
      Row("ActivationCard", 17, 2544, QKRN_CARD_SIZE, Kind::OneWay, kCard, "a card activated"),
      Row("NonlicetUserInfoToQK", 18, 2541, QKRN_NONLICET_USER_SIZE, Kind::OneWay,
          "force a customer offline"),
      Row("BrushCardInfoToQK", 19, 2540, QKRN_CARD_SIZE, Kind::OneWay, kCard,
          "card swiped at the counter"),
      Row("RegisterToQK", 20, 2539, QKRN_REGISTER_SIZE, Kind::OneWay,
          "register with the host; gated exports send only after it"),
  };
  return t;
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Goes through UTF-16, because the Windows calls convert only between a code page and wide
// characters. Each half runs twice: first without a buffer to learn the size, then to fill one of
// that size.
std::string Convert(const std::string& in, UINT from, UINT to) {
  if (in.empty()) return std::string();
  // The length is passed explicitly, so NUL bytes inside the text are converted too and no
  // terminator is added to the count. Empty input has returned above because the call rejects a
  // length of 0.
  int n = ::MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  // When a conversion fails the input comes back unchanged, so the caller still has something to
  // show.
  if (n <= 0) return in;
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(from, 0, in.data(), static_cast<int>(in.size()), &w[0], n);
  int m = ::WideCharToMultiByte(to, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return in;
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(to, 0, w.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// Puts the value together byte by byte, so p needs no alignment: 78 56 34 12 gives 0x12345678. The
// casts come before the shifts so that a high top byte does not shift into the sign bit of an int.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Built on the first call and not changed afterwards, which is what keeps the pointers handed out
// by the Find functions valid.
const std::vector<Export>& Exports() {
  static const std::vector<Export> table = MakeTable();
  return table;
}

const Export* FindExport(const std::string& name) {
  for (const Export& e : Exports())
    if (name == e.name) return &e;
  return nullptr;
}

// Both sides are lowered, so "getmember" finds GetMember. An exact name matches too, so a caller
// that wants only a hint tries FindExport first.
const Export* FindExportNoCase(const std::string& name) {
  std::string l = Lower(name);
  for (const Export& e : Exports())
    if (l == Lower(e.name)) return &e;
  return nullptr;
}

const Export* FindByCode(uint32_t code) {
  for (const Export& e : Exports())
    if (e.code == code) return &e;
  return nullptr;
}

const Field* FindField(const Export& e, const std::string& name) {
  for (size_t i = 0; i < e.fieldCount; ++i)
    if (name == e.fields[i].name) return &e.fields[i];
  return nullptr;
}

std::string GbkToUtf8(const std::string& gbk) { return Convert(gbk, 936, CP_UTF8); }
std::string Utf8ToGbk(const std::string& utf8) { return Convert(utf8, CP_UTF8, 936); }

std::string ShowText(const uint8_t* bytes, size_t n, const ShowOptions& o) {
  std::string text(reinterpret_cast<const char*>(bytes), n);
  // Conversion has to come before escaping: a GBK trail byte may be 0x5C, the backslash, and
  // escaping it first would break the pair. In raw mode each byte stands alone, so such a trail
  // byte does come out as an escaped backslash.
  if (!o.raw) text = GbkToUtf8(text);
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f || (o.raw && c >= 0x80)) {
      // Four characters and the NUL fit. Bytes from 0x80 up get here only in raw mode; otherwise
      // they are parts of UTF-8 characters and must stay whole.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// The record must hold at least offset + width bytes, as no length is passed in to check against.
std::string ShowField(const Field& f, const uint8_t* record, const ShowOptions& o) {
  const uint8_t* p = record + f.offset;
  switch (f.type) {
    case Type::Text:
    case Type::TextZ: {
      // The search is bounded by the field's width, because a full Text field has no NUL and an
      // open search would run into the next field.
      const void* nul = std::memchr(p, 0, f.width);
      size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : f.width;
      std::string s = ShowText(p, n, o);
      if (nul == nullptr) s += " (fills the field, no NUL)";
      return s;
    }
    case Type::Int32: {
      // Shown signed and in hex, so FF FF FF FF reads "-1 (0xffffffff)".
      uint32_t v = ReadU32(p);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%ld (0x%08lx)", static_cast<long>(static_cast<int32_t>(v)),
                    static_cast<unsigned long>(v));
      return buf;
    }
    case Type::Flag: {
      char buf[32];
      // The number is printed beside the word so that an unusual value stays visible: 5 gives "5
      // (on)".
      std::snprintf(buf, sizeof buf, "%u (%s)", p[0], p[0] ? "on" : "off");
      return buf;
    }
  }
  // Reached only when the type is none of the four cases.
  return std::string();
}

}  // namespace qkcat
