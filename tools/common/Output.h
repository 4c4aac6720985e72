// The tools' output layer. Every text a tool prints is UTF-8 inside the
// tool; texts from elsewhere (paths, arguments, the system's error texts:
// the ANSI code page; the log's lines: GBK) are converted into UTF-8 where
// they are read, with FromCodePage.
//
// A stream that is a console gets UTF-16 through the console's own call
// (WriteConsoleW), so every console shows every character whatever its code
// page. A redirected stream (a file, a pipe) gets one encoding for all of
// it, UTF-8 unless GBK is asked for, and Windows line ends (CR LF).
//
// The decisions and conversions are portable: a Sink stands for one
// standard stream and a Codec for the system's code page conversions, so the
// native tests check what goes out through which call.
#pragma once

#include <string>
#include <string_view>

namespace qkout {

constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageUtf8 = 65001;

// The encoding of a redirected stream.
enum class Encoding { Utf8, Gbk };
// "utf8" / "utf-8" / "gbk" / "936" (any letter case); false for others.
bool ParseEncoding(std::string_view word, Encoding* out);

// One standard stream.
class Sink {
 public:
  virtual ~Sink() = default;
  // The stream is a console (GetConsoleMode succeeds on it).
  virtual bool IsConsole() = 0;
  // UTF-16 text to the console (WriteConsoleW).
  virtual void WriteWide(const std::u16string& text) = 0;
  // Bytes to a file or a pipe (WriteFile).
  virtual void WriteBytes(const std::string& bytes) = 0;
};

// The system's conversions between a code page and UTF-16. Characters the
// target lacks become '?'; bytes that are no character become U+FFFD.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual std::u16string Decode(std::string_view bytes, unsigned codePage) = 0;
  virtual std::string Encode(std::u16string_view text, unsigned codePage) = 0;
};

// The codec of this system: MultiByteToWideChar on Windows, iconv elsewhere.
Codec& SystemCodec();

// Bytes of a code page as UTF-8.
std::string FromCodePage(Codec& codec, std::string_view bytes, unsigned codePage);

// A stream of the tool's UTF-8 text into a sink.
class Stream {
 public:
  Stream(Sink& sink, Codec& codec, Encoding redirected = Encoding::Utf8)
      : sink_(sink), codec_(codec), encoding_(redirected) {}
  void SetEncoding(Encoding e) { encoding_ = e; }
  Encoding encoding() const { return encoding_; }
  // Writes UTF-8 text: to a console as UTF-16, elsewhere in the stream's
  // encoding with every line end CR LF (a CR LF already there stays one).
  void Write(std::string_view utf8);

 private:
  Sink& sink_;
  Codec& codec_;
  Encoding encoding_;
  bool lastWasCr_ = false;
  int console_ = -1;  // asked once: -1 not yet, 0 no, 1 yes
};

// The process's standard output and error (Windows: the standard handles;
// elsewhere: file descriptors 1 and 2, never a console).
Stream& Out();
Stream& Err();
// Both streams' encoding when redirected: from --encoding, else from the
// environment variable QKCALLER_ENCODING, else UTF-8.
void SetEncoding(Encoding e);

// Shorthands.
inline void Print(std::string_view utf8) { Out().Write(utf8); }
inline void PrintErr(std::string_view utf8) { Err().Write(utf8); }

// Whether every byte is below 0x80: text that reads the same in GBK and
// UTF-8.
bool IsAscii(std::string_view bytes);

// Text of the system's ANSI code page (paths, arguments, the system's error
// texts) as UTF-8.
std::string FromAnsi(std::string_view bytes);
// GBK bytes (the log's lines, the records' texts) as UTF-8.
std::string FromGbk(std::string_view bytes);

}  // namespace qkout
