// The fixed file version read from a version resource as it lies in an
// image (VS_VERSIONINFO), without the system's version library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VersionBlock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low byte first whatever the byte order of the machine running the test; at + 1 must
// lie inside the vector.
void PutWord(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void PutDword(Bytes& b, size_t at, uint32_t v) {
  PutWord(b, at, static_cast<uint16_t>(v));
  PutWord(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A version block as the resource compiler lays it out: header, the key in
// UTF-16, padding, VS_FIXEDFILEINFO, then a child block (here filler).
Bytes Block(uint32_t ms, uint32_t ls) {
  // 6 header bytes and 32 for the key with its NUL (16 characters of 2 bytes) make 38, padded to
  // 40 for alignment. Then come 52 bytes of fixed information and 24 of filler, 116 in all.
  Bytes b(40 + 52 + 24, 0);
  PutWord(b, 0, static_cast<uint16_t>(b.size()));
  // The length of the fixed information in bytes; the word before it holds the length of the whole
  // block.
  PutWord(b, 2, 52);
  PutWord(b, 4, 0);
  const std::string key = "VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) PutWord(b, 6 + 2 * i, static_cast<unsigned char>(key[i]));
  PutDword(b, 40, 0xFEEF04BD);
  PutDword(b, 44, 0x00010000);
  PutDword(b, 48, ms);
  PutDword(b, 52, ls);
  PutDword(b, 56, 0x00050006);  // the product version, which is not asked for
  PutDword(b, 60, 0x00070008);
  return b;
}

TEST(VersionBlock, GivesTheFileVersionWords) {
  const Bytes b = Block(0x00010002, 0x00030004);
  uint32_t ms = 0, ls = 0;
  ASSERT_TRUE(qk::platform::FixedFileVersion(b.data(), b.size(), &ms, &ls));
  EXPECT_EQ(ms, 0x00010002u);
  EXPECT_EQ(ls, 0x00030004u);
}

struct BadCase {
  const char* name;
  // May change the bytes, the size passed on, or both.
  void (*spoil)(Bytes& b, size_t& size);
};

// Each entry spoils one thing in a good block. A size of 40 + 51 = 91 ends one byte before the
// fixed information does, and offset 6 + 2 * 15 = 36 is the key's NUL.
const BadCase kBad[] = {
    {"empty", [](Bytes&, size_t& size) { size = 0; }},
    {"cut inside the fixed information", [](Bytes&, size_t& size) { size = 40 + 51; }},
    {"length beyond the bytes there", [](Bytes& b, size_t& size) { size = b.size() - 1; }},
    {"length shorter than its header", [](Bytes& b, size_t&) { PutWord(b, 0, 40); }},
    {"no fixed information", [](Bytes& b, size_t&) { PutWord(b, 2, 0); }},
    {"fixed information too short", [](Bytes& b, size_t&) { PutWord(b, 2, 51); }},
    {"another key", [](Bytes& b, size_t&) { PutWord(b, 6, 'X'); }},
    {"key without its NUL", [](Bytes& b, size_t&) { PutWord(b, 6 + 2 * 15, 'X'); }},
    {"wrong signature", [](Bytes& b, size_t&) { PutDword(b, 40, 0xFEEF04BC); }},
};

class VersionBlockBad : public ::testing::TestWithParam<BadCase> {};
TEST_P(VersionBlockBad, IsNoVersionAndLeavesTheWords) {
  Bytes b = Block(0x00010002, 0x00030004);
  size_t size = b.size();
  GetParam().spoil(b, size);
  // Marker values, which must survive a refused block.
  uint32_t ms = 7, ls = 9;
  EXPECT_FALSE(qk::platform::FixedFileVersion(b.data(), size, &ms, &ls));
  EXPECT_EQ(ms, 7u);
  EXPECT_EQ(ls, 9u);
}
INSTANTIATE_TEST_SUITE_P(Spoilt, VersionBlockBad, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadCase>& i) {
                           // Test names may not contain blanks, so "wrong signature" becomes
                           // "wrong_signature".
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p) n += (*p == ' ' ? '_' : *p);
                           return n;
                         });

// The size is well above zero, so the null pointer itself has to be noticed.
TEST(VersionBlock, NullBlockIsNoVersion) {
  uint32_t ms = 0, ls = 0;
  EXPECT_FALSE(qk::platform::FixedFileVersion(nullptr, 200, &ms, &ls));
}

}  // namespace
