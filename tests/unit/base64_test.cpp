// Base64: the decoding rules the replies rely on (groups of four, pads in
// place 3 or 4, leftovers ignored, foreign characters stepped over), the
// bounds of the worker, and the encoder of the host stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base64/Base64.h"

namespace {

// Both sides of the decode comparison go through this, so a mismatch prints NULs and high bytes as
// digit pairs: byte 0xfc becomes "fc".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a signed char holding 0x80 would be negative, and c >> 4 would
  // index before the digit table.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

struct DecodeCase {
  // Used as the suffix of the generated test name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string encoded;
  std::string decoded;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Hex(qk::Base64Decode(c.encoded)), Hex(c.decoded));
}

// Takes the length because building a string from a bare literal stops at the first NUL: Z("a\0b",
// 3) keeps three bytes where the plain constructor would keep "a".
const std::string Z(const char* s, size_t n) { return std::string(s, n); }

// A pad in place 1 or 2 enters the bit arithmetic as 255: "=AAA" gives 255 << 2, cut to 0xfc, then
// two zero bytes; "A=AA" gives 255 >> 4 = 0x0f, then 255 << 4 cut to 0xf0, then zero. In "aA=x"
// the pad in place 3 ends the group after one byte, 26 << 2 = 104, 'h'. The split literal "\xff"
// "bG8=" keeps the b from being read as a further hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, Base64DecodeTest,
    ::testing::Values(
        DecodeCase{"Empty", "", ""},
        DecodeCase{"OneChar", "Q", ""},
        DecodeCase{"TwoChars", "QQ", ""},
        DecodeCase{"ThreeChars", "QQE", ""},
        DecodeCase{"ThreeBytes", "aGVs", "hel"},
        DecodeCase{"PadInPlace4", "aGk=", "hi"},
        DecodeCase{"PadInPlace3", "aA==", "h"},
        DecodeCase{"PadInPlace3DecidesWhateverPlace4Holds", "aA=x", "h"},
        DecodeCase{"PadInPlace3And4Hello", "aGVsbG8=", "hello"},
        DecodeCase{"FourKPlusOne", "aGVsbG8=Q", "hello"},
        DecodeCase{"FourKPlusTwo", "aGVsbG8=QQ", "hello"},
        DecodeCase{"FourKPlusThree", "aGVsbG8=QQE", "hello"},
        DecodeCase{"TwoPaddedEncodingsJoined", "aA==aGk=", "hhi"},
        DecodeCase{"PaddedThenPlain", "aGk=aGVs", "hihel"},
        DecodeCase{"PadInPlace1CountsAs255", "=AAA", Z("\xfc\x00\x00", 3)},
        DecodeCase{"PadInPlace2CountsAs255", "A=AA", Z("\x0f\xf0\x00", 3)},
        DecodeCase{"AllOnes", "////", "\xff\xff\xff"},
        DecodeCase{"Plus", "++++", "\xfb\xef\xbe"},
        DecodeCase{"Zeros", "AAAA", Z("\0\0\0", 3)},
        DecodeCase{"NulInsideTheBytes", "YQBi", Z("a\0b", 3)},
        DecodeCase{"LineBreaksSkipped", "aGVs\r\nbG8=", "hello"},
        DecodeCase{"BlanksSkipped", "aG Vs\tbG 8=", "hello"},
        DecodeCase{"HighBytesSkipped", "aG\x80Vs\xff" "bG8=", "hello"},
        DecodeCase{"WrappedEveryChar", "a\nG\nk\n=", "hi"},
        DecodeCase{"SkippedCharsDoNotCompleteAGroup", "aGk\n", ""},
        DecodeCase{"TrailingLineBreak", "aGk=\r\n", "hi"},
        DecodeCase{"OnlyForeign", "\r\n \t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  std::string bytes;
  std::string encoded;
};
class Base64EncodeTest : public ::testing::TestWithParam<EncodeCase> {};
// Each pair is checked in both directions, so an encoder and a decoder that shared the same wrong
// alphabet would still fail against the fixed text.
TEST_P(Base64EncodeTest, StandardVectors) {
  EXPECT_EQ(qk::Base64Encode(GetParam().bytes), GetParam().encoded);
  EXPECT_EQ(qk::Base64Decode(GetParam().encoded), GetParam().bytes);
}
// The last pair reaches the top of the alphabet: ff fe 80 splits into the six-bit values 63, 63,
// 58 and 0, which are "//6A".
INSTANTIATE_TEST_SUITE_P(Rfc, Base64EncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"f", "Zg=="},
                                           EncodeCase{"fo", "Zm8="}, EncodeCase{"foo", "Zm9v"},
                                           EncodeCase{"foob", "Zm9vYg=="},
                                           EncodeCase{"fooba", "Zm9vYmE="},
                                           EncodeCase{"foobar", "Zm9vYmFy"},
                                           EncodeCase{"\xff\xfe\x80", "//6A"}));

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // The fixed seed makes a failing length repeat on the next run.
  std::mt19937 rng(1234);
  for (size_t len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    EXPECT_EQ(qk::Base64Decode(qk::Base64Encode(bytes)), bytes) << len;
  }
  // All 256 byte values in one string; 256 is 85 * 3 + 1, so the encoding ends in two pads.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(qk::Base64Decode(qk::Base64Encode(all)), all);
}

TEST(Base64, WrappedEncodingDecodesToTheSameBytes) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37);
  std::string plain = qk::Base64Encode(bytes), wrapped;
  // 300 bytes encode to 400 characters, giving five lines of 76 and one of 20, each ended by a
  // line break, the last included; substr shortens the final piece by itself.
  for (size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
  EXPECT_EQ(qk::Base64Decode(wrapped), bytes);
}

// The worker writes into room for (n / 4) * 3 bytes and reads n characters:
// both buffers here are exactly that big, on the heap, so the address
// sanitizer sees a single byte too many; a sentinel past a second copy of
// the room shows the same without it.
struct BoundsCase {
  std::string encoded;
  // Can be less than the room: "aA==aA==aA==" has room for 9 bytes, but its three padded groups
  // yield one byte each.
  size_t written;
};
class Base64BoundsTest : public ::testing::TestWithParam<BoundsCase> {};
TEST_P(Base64BoundsTest, NeverPastTheTextOrTheRoom) {
  const BoundsCase& c = GetParam();
  const size_t n = c.encoded.size();
  // Integer division drops leftovers: the 11 characters of "aGVsbG8=QQE" give room for 6 bytes,
  // the same as the 8 without them.
  const size_t room = (n / 4) * 3;
  std::unique_ptr<char[]> src(new char[n == 0 ? 1 : n]);
  std::memcpy(src.get(), c.encoded.data(), n);  // no NUL after it
  std::unique_ptr<uint8_t[]> dst(new uint8_t[room == 0 ? 1 : room]);
  EXPECT_EQ(qk::Base64DecodeBuffer(src.get(), dst.get(), n), c.written);

  // One byte longer than the room, filled with a marker value, so index room is the first byte the
  // worker must leave alone.
  std::vector<uint8_t> guarded(room + 1, 0xbd);
  EXPECT_EQ(qk::Base64DecodeBuffer(src.get(), guarded.data(), n), c.written);
  EXPECT_EQ(guarded[room], 0xbd);
  // Bytes inside the room but past the returned count must stay untouched too: for "aA==aA==aA=="
  // that is indices 3 to 8, so padded groups may not leave filler behind.
  for (size_t i = c.written; i < room; ++i) EXPECT_EQ(guarded[i], 0xbd) << i;
}
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64BoundsTest,
    ::testing::Values(BoundsCase{"", 0}, BoundsCase{"QQE", 0}, BoundsCase{"aGVs", 3},
                      BoundsCase{"aGVsbG8=", 5}, BoundsCase{"aGVsbG8=QQE", 5},
                      BoundsCase{"aA==aA==aA==", 3}, BoundsCase{"aGVs\r\nbG8=", 5},
                      BoundsCase{"////////", 6}, BoundsCase{"\n\n\naGVs", 3}));

// The length argument alone sets how much is read: three characters form no group, and a length of
// 0 yields nothing even though the pointer leads to a whole one.
TEST(Base64, NoWholeGroupWritesNothing) {
  uint8_t out[1] = {0xbd};
  EXPECT_EQ(qk::Base64DecodeBuffer("aGk", out, 3), 0u);
  EXPECT_EQ(out[0], 0xbd);
  EXPECT_EQ(qk::Base64DecodeBuffer("aGk=", out, 0), 0u);
  EXPECT_EQ(out[0], 0xbd);
}

// ---- the strict form that a host must write: every place the decoder would
// step over a character, take a misplaced pad or ignore a short group is
// named with its position.

struct StrictCase {
  const char* name;
  std::string text;
  qk::Base64Flaw flaw;
  // Counted from 1, with 0 meaning no flaw: after 76 letters the carriage return is at 77. For a
  // short last group it is the place where that group starts, so "aGVsbG8" gives 5.
  size_t position;
};

class Base64StrictTest : public ::testing::TestWithParam<StrictCase> {};

// Order matters when a text has several flaws: "aG s" also lacks a full group of usable
// characters, yet the blank at 3 is reported. In "QQ===" the first pad, at 3, is named, because a
// further character follows its group.
TEST_P(Base64StrictTest, NamesTheFirstFlaw) {
  const StrictCase& c = GetParam();
  qk::Base64Strictness s = qk::CheckBase64Strict(c.text);
  // Compared as integers so that a mismatch prints plain numbers.
  EXPECT_EQ(static_cast<int>(s.flaw), static_cast<int>(c.flaw));
  EXPECT_EQ(s.position, c.position);
}

using F = qk::Base64Flaw;
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64StrictTest,
    ::testing::Values(
        StrictCase{"Empty", "", F::None, 0},
        StrictCase{"WholeGroups", "aGVsbG8h", F::None, 0},
        StrictCase{"OnePad", "aGVsbG8=", F::None, 0},
        StrictCase{"TwoPads", "aGVsbA==", F::None, 0},
        StrictCase{"EveryLetter", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", F::None, 0},
        StrictCase{"LineBreakAfter76", std::string(76, 'Q') + "\r\nQQQQ", F::Skipped, 77},
        StrictCase{"LineFeedOnly", "aGVs\nbG8h", F::Skipped, 5},
        StrictCase{"LeadingBlank", " aGVs", F::Skipped, 1},
        StrictCase{"TrailingBlank", "aGVs ", F::Skipped, 5},
        StrictCase{"UrlAlphabet", "aGV-bG8_", F::Skipped, 4},
        StrictCase{"HighByte", "aGVs\xb0\xa1" "bG8h", F::Skipped, 5},
        StrictCase{"NulInside", std::string("aG\0s", 4), F::Skipped, 3},
        StrictCase{"PadInsideText", "aGVsbA==aGVs", F::Pad, 7},
        StrictCase{"PadInPlaceTwo", "A===", F::Pad, 2},
        StrictCase{"ThreePadsAtTheEnd", "QQ===", F::Pad, 3},
        StrictCase{"PadBeforeLetter", "aGk=a", F::Pad, 4},
        StrictCase{"ShortLastGroup", "aGVsbG8", F::Length, 5},
        StrictCase{"OneLeftOver", "aGVsQ", F::Length, 5},
        StrictCase{"SkipBeforeLength", "aG s", F::Skipped, 3}),
    [](const ::testing::TestParamInfo<StrictCase>& i) { return std::string(i.param.name); });

// What the check accepts the decoder reads as the encoder meant it.
TEST(Base64, EveryEncodingIsStrict) {
  std::string bytes;
  for (int len = 0; len < 40; ++len) {
    EXPECT_EQ(qk::CheckBase64Strict(qk::Base64Encode(bytes)).flaw, qk::Base64Flaw::None) << len;
    // Appended after the check, so the lengths tested run from 0 to 39 and cover encodings with no
    // pad, one pad and two pads.
    bytes += static_cast<char>(len * 37);
  }
}

}  // namespace
