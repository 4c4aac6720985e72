/*
 * Sends the tools' UTF-8 text to standard output and error and converts text of other code pages
 * into UTF-8. Stream::Write picks the way: a console gets UTF-16 and keeps its bare line feeds,
 * while a redirected stream gets CR LF line ends and then one encoding. Conversions run through
 * UTF-16 in a Codec, and a Sink does the writing; there is one pair of these for Windows and one
 * for other systems. Out and Err build their streams on first use, from QKCALLER_ENCODING, and
 * share the codec.
 */
#include "Output.h"

#include "Messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qkout {

using qkmsg::SameWord;

bool ParseEncoding(std::string_view word, Encoding* out) {
  if (SameWord(word, "utf8") || SameWord(word, "utf-8") || word == "65001") {
    *out = Encoding::Utf8;
    return true;
  }
  if (SameWord(word, "gbk") || SameWord(word, "cp936") || word == "936") {
    *out = Encoding::Gbk;
    return true;
  }
  return false;
}

std::string FromCodePage(Codec& codec, std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return std::string();
  return codec.Encode(codec.Decode(bytes, codePage), kCodePageUtf8);
}

namespace {

// Whether the text is well-formed UTF-8: no overlong form, no surrogate,
// nothing past U+10FFFF. Such text comes back from UTF-16 byte for byte, so
// a UTF-8 stream can take it as it is.
bool IsWellFormedUtf8(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    // C0 and C1 could only start overlong forms and 80 to BF only continue a character, so they
    // fall to the last branch with F5 and above.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // E0 80..9F would be an overlong form of something below U+0800, and ED A0..BF a surrogate.
      // In the same way F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within
      // U+10FFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length is tested first, so a sequence cut off at the end is refused before a byte past
    // it is read.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool IsAscii(std::string_view t) {
  for (char c : t)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Each call is converted on its own, so a character's bytes must not be split between two calls;
// only the CR state carries over.
void Stream::Write(std::string_view utf8) {
  if (utf8.empty()) return;
  if (console_ < 0) console_ = sink_.IsConsole() ? 1 : 0;
  if (console_ == 1) {
    sink_.WriteWide(codec_.Decode(utf8, kCodePageUtf8));
    return;
  }
  std::string text;
  text.reserve(utf8.size() + utf8.size() / 16 + 2);
  size_t from = 0;
  while (from < utf8.size()) {
    const size_t lf = utf8.find('\n', from);
    const size_t end = lf == std::string_view::npos ? utf8.size() : lf;
    text.append(utf8.data() + from, end - from);
    // Kept across calls: after Write("a\r"), Write("\n") finds nothing before its LF, leaves the
    // flag set and adds no second CR.
    if (end > from) lastWasCr_ = utf8[end - 1] == '\r';
    if (lf == std::string_view::npos) break;
    if (!lastWasCr_) text += '\r';
    text += '\n';
    // Without this, the second LF of "\r\n\n" would be taken as having its CR.
    lastWasCr_ = false;
    from = lf + 1;
  }
  // Whatever reaches the stream is text of its one encoding. Well-formed
  // UTF-8 is already what a UTF-8 stream takes, and ASCII is the same in
  // GBK; anything else goes through UTF-16 (a byte that is no UTF-8 becomes
  // U+FFFD, a character GBK lacks '?').
  if (encoding_ == Encoding::Utf8 ? IsWellFormedUtf8(text) : IsAscii(text)) {
    sink_.WriteBytes(text);
    return;
  }
  const std::u16string wide = codec_.Decode(text, kCodePageUtf8);
  sink_.WriteBytes(codec_.Encode(wide, encoding_ == Encoding::Gbk ? kCodePageGbk : kCodePageUtf8));
}

// ---- this system's streams and conversions

#ifdef _WIN32

namespace {

// wchar_t is a UTF-16 unit here: the conversions work in the strings'
// own buffers.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

class Win32Codec : public Codec {
 public:
  std::u16string Decode(std::string_view bytes, unsigned codePage) override {
    if (bytes.empty()) return std::u16string();
    const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // A failed conversion still shows: one U+FFFD for each input byte, not an empty text.
    if (n <= 0) return std::u16string(bytes.size(), u'\xFFFD');
    std::u16string w(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                          reinterpret_cast<wchar_t*>(&w[0]), n);
    return w;
  }
  std::string Encode(std::u16string_view text, unsigned codePage) override {
    if (text.empty()) return std::string();
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int len = static_cast<int>(text.size());
    // UTF-8 takes no default character.
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    const int n = ::WideCharToMultiByte(codePage, 0, w, len, nullptr, 0, fallback, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, w, len, &out[0], n, fallback, nullptr);
    return out;
  }
};

class Win32Sink : public Sink {
 public:
  explicit Win32Sink(DWORD which) : which_(which) {}
  bool IsConsole() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which_), &mode) != 0;
  }
  void WriteWide(const std::u16string& text) override {
    const HANDLE h = ::GetStdHandle(which_);
    size_t at = 0;
    while (at < text.size()) {
      // Long text goes in pieces: 20000 units are offered as 8192, 8192 and 3616 if each piece is
      // taken whole.
      const DWORD chunk = static_cast<DWORD>(text.size() - at < 8192 ? text.size() - at : 8192);
      DWORD n = 0;
      if (!::WriteConsoleW(h, reinterpret_cast<const wchar_t*>(text.data() + at), chunk, &n, nullptr) || n == 0)
        return;
      at += n;
    }
  }
  void WriteBytes(const std::string& bytes) override {
    const HANDLE h = ::GetStdHandle(which_);
    size_t at = 0;
    while (at < bytes.size()) {
      // WriteFile may take fewer bytes than offered, so the loop goes on from there; a failure or
      // a count of zero ends it and the rest is dropped.
      DWORD n = 0;
      if (!::WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &n, nullptr) || n == 0)
        return;
      at += n;
    }
  }

 private:
  DWORD which_;
};

Win32Sink& OutSink() {
  static Win32Sink s(STD_OUTPUT_HANDLE);
  return s;
}
Win32Sink& ErrSink() {
  static Win32Sink s(STD_ERROR_HANDLE);
  return s;
}

constexpr unsigned kAnsi = CP_ACP;

}  // namespace

Codec& SystemCodec() {
  static Win32Codec c;
  return c;
}

#else

namespace {

const char* IconvName(unsigned codePage) {
  switch (codePage) {
    case kCodePageGbk: return "CP936";
    case kCodePageUtf8: return "UTF-8";
    default: return "CP936";  // the code page the tools are made for
  }
}

// iconv, with '?' for a character the target lacks and U+FFFD for a byte
// that is no character.
std::string Iconv(const char* to, const char* from, std::string_view in, const std::string& bad) {
  std::string out;
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::string src(in);
  char* ip = &src[0];
  size_t il = src.size();
  char buf[256];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = ::iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    // E2BIG means only that the 256-byte buffer is full, and the loop goes on with it emptied.
    // Other errors stop at the input that failed, after what converted before it has been
    // appended.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // One unit of the input that does not convert: a UTF-16 unit when
      // encoding, a byte when decoding.
      const size_t step = std::string(from) == "UTF-16LE" ? 2 : 1;
      out += bad;
      // The last step is cut to what is left, so an odd byte at the end cannot make il wrap.
      ip += step <= il ? step : il;
      il -= step <= il ? step : il;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return out;
}

class IconvCodec : public Codec {
 public:
  std::u16string Decode(std::string_view bytes, unsigned codePage) override {
    // The replacement is U+FFFD in the target's byte order, low byte first.
    const std::string u = Iconv("UTF-16LE", IconvName(codePage), bytes, std::string("\xFD\xFF", 2));
    std::u16string w(u.size() / 2, u'\0');
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(static_cast<unsigned char>(u[2 * i]) |
                                   (static_cast<unsigned char>(u[2 * i + 1]) << 8));
    return w;
  }
  std::string Encode(std::u16string_view text, unsigned codePage) override {
    std::string u;
    // Low byte first, as the name UTF-16LE promises iconv: U+4E2D becomes 2D 4E.
    for (char16_t c : text) {
      u += static_cast<char>(c & 0xff);
      u += static_cast<char>(c >> 8);
    }
    const std::string bad = codePage == kCodePageUtf8 ? std::string("\xEF\xBF\xBD") : std::string("?");
    return Iconv(IconvName(codePage), "UTF-16LE", u, bad);
  }
};

// Never a console: the native build runs tests only.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool IsConsole() override { return false; }
  void WriteWide(const std::u16string&) override {}
  void WriteBytes(const std::string& bytes) override {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

FdSink& OutSink() {
  static FdSink s(1);
  return s;
}
FdSink& ErrSink() {
  static FdSink s(2);
  return s;
}

// Stands for the ANSI code page, so FromAnsi reads its input as GBK here.
constexpr unsigned kAnsi = kCodePageGbk;

}  // namespace

Codec& SystemCodec() {
  static IconvCodec c;
  return c;
}

#endif

namespace {

Encoding InitialEncoding() {
  Encoding e = Encoding::Utf8;
  std::string v;
  // ParseEncoding writes to e only for a word it knows, so an unset or unknown value leaves UTF-8.
  if (qkmsg::EnvValue("QKCALLER_ENCODING", &v)) ParseEncoding(v, &e);
  return e;
}

}  // namespace

// The two streams keep separate console and CR states, so one may be redirected while the other is
// a console.
Stream& Out() {
  static Stream s(OutSink(), SystemCodec(), InitialEncoding());
  return s;
}

Stream& Err() {
  static Stream s(ErrSink(), SystemCodec(), InitialEncoding());
  return s;
}

void SetEncoding(Encoding e) {
  Out().SetEncoding(e);
  Err().SetEncoding(e);
}

std::string FromAnsi(std::string_view bytes) { return FromCodePage(SystemCodec(), bytes, kAnsi); }
std::string FromGbk(std::string_view bytes) { return FromCodePage(SystemCodec(), bytes, kCodePageGbk); }

}  // namespace qkout
