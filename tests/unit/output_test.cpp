// The tools' output layer: what goes out through which call, for a console,
// a file and a pipe, and for texts that come in the system's code page
// (GBK): plain ASCII, Chinese, a character whose trail byte is 0x5C (a
// backslash when read byte by byte) and a system error text with its own
// line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Output.h"

namespace {

using qkout::Encoding;

// One standard stream, as the layer sees it: a console or not, and the
// calls made on it.
class FakeSink : public qkout::Sink {
 public:
  explicit FakeSink(bool console) : console_(console) {}
  bool IsConsole() override {
    ++asked;
    return console_;
  }
  void WriteWide(const std::u16string& text) override { wide.push_back(text); }
  void WriteBytes(const std::string& bytes) override { this->bytes.push_back(bytes); }

  int asked = 0;
  std::vector<std::u16string> wide;
  std::vector<std::string> bytes;

 private:
  bool console_;
};

enum class Target { Console, File, Pipe };
const char* Name(Target t) { return t == Target::Console ? "console" : t == Target::File ? "file" : "pipe"; }

struct Text {
  const char* name;
  std::string gbk;       // as the system's A calls give it (code page 936)
  std::u16string wide;   // what a console shows
  std::string utf8;      // a redirected stream, UTF-8 with CR LF
  std::string gbkOut;    // a redirected stream in GBK with CR LF
};

const Text kTexts[] = {
    {"Ascii", "D:\\Cafe\\qkRN.dll\n", u"D:\\Cafe\\qkRN.dll\n", "D:\\Cafe\\qkRN.dll\r\n", "D:\\Cafe\\qkRN.dll\r\n"},
    {"Chinese", "D:\\\xd6\xd0\xce\xc4\\qkRN.dll\n", u"D:\\\u4e2d\u6587\\qkRN.dll\n",
     "D:\\\xe4\xb8\xad\xe6\x96\x87\\qkRN.dll\r\n", "D:\\\xd6\xd0\xce\xc4\\qkRN.dll\r\n"},
    // 乗 is 81 5C in GBK: its trail byte must not become a backslash, nor
    // swallow the backslash after it.
    {"TrailByte5C", "D:\\\x81\x5c\\qkRN.dll\n", u"D:\\\u4e57\\qkRN.dll\n", "D:\\\xe4\xb9\x97\\qkRN.dll\r\n",
     "D:\\\x81\x5c\\qkRN.dll\r\n"},
    // FormatMessage's text ends in CR LF already: one line end, not two.
    {"SystemErrorText", "error 5 \xbe\xdc\xbe\xf8\xb7\xc3\xce\xca\xa1\xa3\r\n", u"error 5 \u62d2\u7edd\u8bbf\u95ee\u3002\r\n",
     "error 5 \xe6\x8b\x92\xe7\xbb\x9d\xe8\xae\xbf\xe9\x97\xae\xe3\x80\x82\r\n",
     "error 5 \xbe\xdc\xbe\xf8\xb7\xc3\xce\xca\xa1\xa3\r\n"},
};

struct Case {
  Target target;
  Encoding encoding;
  Text text;
};

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (Target t : {Target::Console, Target::File, Target::Pipe})
    for (Encoding e : {Encoding::Utf8, Encoding::Gbk})
      for (const Text& x : kTexts) out.push_back(Case{t, e, x});
  return out;
}

class OutputTable : public ::testing::TestWithParam<Case> {};

TEST_P(OutputTable, WhatGoesOutThroughWhichCall) {
  const Case& c = GetParam();
  // A file and a pipe alike: the console mode cannot be read on them.
  FakeSink sink(c.target == Target::Console);
  qkout::Stream stream(sink, qkout::SystemCodec(), c.encoding);
  stream.Write(qkout::FromCodePage(qkout::SystemCodec(), c.text.gbk, qkout::kCodePageGbk));
  if (c.target == Target::Console) {
    // UTF-16 through the console's call, whatever the encoding asked for
    // redirected output; line ends as they are.
    ASSERT_EQ(sink.wide.size(), 1u);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(sink.wide[0], c.text.wide);
  } else {
    ASSERT_EQ(sink.bytes.size(), 1u);
    EXPECT_TRUE(sink.wide.empty());
    EXPECT_EQ(sink.bytes[0], c.encoding == Encoding::Utf8 ? c.text.utf8 : c.text.gbkOut);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputTable, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(Name(i.param.target)) +
                                  (i.param.encoding == Encoding::Utf8 ? "Utf8" : "Gbk") + i.param.text.name;
                         });

// A line end split over two writes is still one CR LF; a lone CR stays.
TEST(Output, LineEndsAcrossWrites) {
  FakeSink sink(false);
  qkout::Stream stream(sink, qkout::SystemCodec());
  stream.Write("a\r");
  stream.Write("\nb\n\nc\rd");
  std::string all;
  for (const std::string& b : sink.bytes) all += b;
  EXPECT_EQ(all, "a\r\nb\r\n\r\nc\rd");
  EXPECT_EQ(sink.asked, 1) << "the console mode is asked once";
}

// Bytes that are no UTF-8 (raw GBK handed over by mistake) never reach a
// UTF-8 stream as they are.
TEST(Output, NoRawBytesInAUtf8Stream) {
  FakeSink sink(false);
  qkout::Stream stream(sink, qkout::SystemCodec());
  stream.Write("x\xd6\xd0y");
  ASSERT_EQ(sink.bytes.size(), 1u);
  EXPECT_EQ(sink.bytes[0].find("\xd6\xd0"), std::string::npos);
  EXPECT_EQ(sink.bytes[0].front(), 'x');
  EXPECT_EQ(sink.bytes[0].back(), 'y');
  EXPECT_NE(sink.bytes[0].find("\xef\xbf\xbd"), std::string::npos) << "the replacement character";
}

// A character GBK lacks becomes '?' in a GBK stream; an empty write writes
// nothing.
TEST(Output, GbkStreamAndEmptyWrites) {
  FakeSink sink(false);
  qkout::Stream stream(sink, qkout::SystemCodec(), Encoding::Gbk);
  stream.Write("");
  EXPECT_TRUE(sink.bytes.empty());
  EXPECT_EQ(sink.asked, 0);
  stream.Write("\xf0\x9f\x98\x80!");  // U+1F600
  ASSERT_EQ(sink.bytes.size(), 1u);
  EXPECT_EQ(sink.bytes[0].back(), '!');
  EXPECT_NE(sink.bytes[0].find('?'), std::string::npos);
}

TEST(Output, EncodingWords) {
  const std::pair<const char*, Encoding> good[] = {{"utf8", Encoding::Utf8}, {"UTF-8", Encoding::Utf8},
                                                   {"65001", Encoding::Utf8}, {"gbk", Encoding::Gbk},
                                                   {"GBK", Encoding::Gbk}, {"cp936", Encoding::Gbk},
                                                   {"936", Encoding::Gbk}};
  for (const auto& g : good) {
    Encoding e = g.second == Encoding::Utf8 ? Encoding::Gbk : Encoding::Utf8;
    EXPECT_TRUE(qkout::ParseEncoding(g.first, &e)) << g.first;
    EXPECT_EQ(e, g.second) << g.first;
  }
  Encoding e = Encoding::Utf8;
  for (const char* bad : {"", "utf16", "big5", "gb"}) EXPECT_FALSE(qkout::ParseEncoding(bad, &e)) << bad;
}

}  // namespace

// Text that goes out as it is must be what the trip through UTF-16 gives:
// well-formed UTF-8 byte for byte, and every ill-formed sequence (overlong,
// a surrogate, past U+10FFFF, cut short, a stray trail byte) converted, in
// either encoding, never passed on raw.
TEST(Output, AsItIsOnlyWhatTheConversionKeeps) {
  struct Case {
    const char* name;
    std::string text;
    bool wellFormed;
  };
  const Case cases[] = {
      {"ascii", "plain text", true},
      {"two bytes", "\xc2\xa9 \xdf\xbf", true},
      {"three bytes", "\xe4\xb8\xad\xe6\x96\x87 \xef\xbf\xbd \xe0\xa0\x80", true},
      {"four bytes", "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {"overlong two", "a\xc0\x80z", false},
      {"overlong three", "a\xe0\x80\x80z", false},
      {"surrogate", "a\xed\xa0\x80z", false},
      {"past U+10FFFF", "a\xf4\x90\x80\x80z", false},
      {"F5", "a\xf5\x80\x80\x80z", false},
      {"cut short", "a\xe4\xb8", false},
      {"stray trail byte", "a\x80z", false},
      {"GBK bytes", "a\xd6\xd0\xce\xc4z", false},
  };
  qkout::Codec& codec = qkout::SystemCodec();
  for (const Case& c : cases)
    for (Encoding e : {Encoding::Utf8, Encoding::Gbk}) {
      FakeSink sink(false);
      qkout::Stream stream(sink, codec, e);
      stream.Write(c.text);
      std::string all;
      for (const std::string& b : sink.bytes) all += b;
      const unsigned cp = e == Encoding::Utf8 ? qkout::kCodePageUtf8 : qkout::kCodePageGbk;
      EXPECT_EQ(all, codec.Encode(codec.Decode(c.text, qkout::kCodePageUtf8), cp))
          << c.name << (e == Encoding::Utf8 ? " utf8" : " gbk");
      if (e == Encoding::Utf8) {
        if (c.wellFormed)
          EXPECT_EQ(all, c.text) << c.name;
        else
          EXPECT_NE(all, c.text) << c.name;
      }
    }
}
