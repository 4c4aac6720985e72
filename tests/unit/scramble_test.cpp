// The member-text scrambler: both directions, the key cycle, the seed, the
// modulus-255 exceptions and the conversion failure.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qkRN/Scramble.h"

using qk::ConvertError;
using qk::ScrambleText;
using qk::ScrambleWithSeed;
using qk::UnscrambleText;

namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// A key of one NUL byte leaves every byte as the chaining made it: the
// vectors below can be worked out by hand.
const std::string kZeroKey(1, '\0');

bool OnlyCapitalHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The scrambled byte k (1-based; 0 is the seed) of a scrambled text.
unsigned Group(const std::string& scrambled, size_t k) {
  return static_cast<unsigned>(std::stoul(scrambled.substr(2 * k, 2), nullptr, 16));
}

// What unscrambling gives back for plain, by the two documented exceptions:
// a 0 after a chaining value below 255 comes back as 255, a 255 after a
// chaining value of 255 comes back as 0.
std::string ExpectedBack(const std::string& plain, const std::string& scrambled) {
  std::string out = plain;
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned chain = Group(scrambled, i);
    auto s = static_cast<unsigned char>(plain[i]);
    if (s == 0 && chain < 255) out[i] = static_cast<char>(255);
    if (s == 255 && chain == 255) out[i] = 0;
  }
  return out;
}

// ---- round trips

struct RoundTripCase {
  const char* name;
  std::string key;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, RandomTextsComeBackWhole) {
  const std::string& key = GetParam().key;
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(1, 254);  // 0 and 255: see the next test
  for (size_t n : {0u, 1u, 2u, 3u, 5u, 8u, 31u, 100u, 1000u}) {
    for (int seed : {0, 1, 0x7F, 0xFE, 0xFF}) {
      std::string plain;
      for (size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>(byte(rng)));
      std::string s = ScrambleWithSeed(plain, key, static_cast<uint8_t>(seed));
      ASSERT_EQ(s.size(), 2 + 2 * n);
      EXPECT_EQ(Group(s, 0), static_cast<unsigned>(seed));
      EXPECT_TRUE(OnlyCapitalHex(s)) << s;
      if (n == 0) continue;  // two characters alone do not unscramble
      EXPECT_EQ(UnscrambleText(s, key), plain) << "n=" << n << " seed=" << seed;
    }
  }
}

TEST_P(RoundTripTest, EveryByteComesBackButForTheModulusExceptions) {
  const std::string& key = GetParam().key;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string plain;
    for (int i = 0; i < 40; ++i) plain.push_back(static_cast<char>(byte(rng)));
    plain[5] = 0;
    plain[6] = static_cast<char>(255);
    std::string s = ScrambleWithSeed(plain, key, static_cast<uint8_t>(byte(rng)));
    EXPECT_EQ(UnscrambleText(s, key), ExpectedBack(plain, s)) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RoundTripTest,
    ::testing::Values(RoundTripCase{"Empty", ""}, RoundTripCase{"One", "K"},
                      RoundTripCase{"Three", "a\x91z"},
                      RoundTripCase{"LongerThanAnyText", std::string(1500, 'x') + "tail"},
                      RoundTripCase{"HighBytes", "\xff\x80\x01\xfe"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& i) { return i.param.name; });

// ---- the two exceptions of the modulus 255, as the text shows them

struct ModulusCase {
  int seed;
  std::string plain;
  std::string back;
};

class ModulusTest : public ::testing::TestWithParam<ModulusCase> {};

TEST_P(ModulusTest, ZeroAnd255) {
  const ModulusCase& c = GetParam();
  EXPECT_EQ(UnscrambleText(ScrambleWithSeed(c.plain, kZeroKey, static_cast<uint8_t>(c.seed)), kZeroKey),
            c.back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModulusTest,
    ::testing::Values(ModulusCase{0x10, Bytes({0}), Bytes({255})},      // 0 after 10: 255
                      ModulusCase{0xFE, Bytes({0}), Bytes({255})},      // 0 after FE: 255
                      ModulusCase{0xFF, Bytes({0}), Bytes({0})},        // 0 after FF: whole
                      ModulusCase{0xFF, Bytes({255}), Bytes({0})},      // 255 after FF: 0
                      ModulusCase{0x10, Bytes({255}), Bytes({255})},    // 255 after 10: whole
                      ModulusCase{0x00, Bytes({0xFF, 0}), Bytes({0xFF, 0xFF})},
                      ModulusCase{0xFF, Bytes({0xFF, 0xFF}), Bytes({0, 0xFF})}),
    [](const ::testing::TestParamInfo<ModulusCase>& i) {
      std::string name = "Seed" + std::to_string(i.param.seed);
      for (char c : i.param.plain) name += "_" + std::to_string(static_cast<unsigned char>(c));
      return name;
    });

TEST(Scramble, ModulusExceptionsInTheMiddleOfATextWithTheDefaultKey) {
  // With seed 0 and the empty key, a first byte of FF XOR the default key's
  // first character scrambles to FF.
  const int k0 = static_cast<unsigned char>(qk::kDefaultMemberKey[0]);
  std::string plain = Bytes({0xFF ^ k0, 255, 'a', 0, 'b'});
  std::string s = ScrambleWithSeed(plain, "", 0);
  ASSERT_EQ(Group(s, 1), 0xFFu);
  ASSERT_LT(Group(s, 3), 0xFFu);
  EXPECT_EQ(UnscrambleText(s, ""), Bytes({0xFF ^ k0, 0, 'a', 255, 'b'}));
}

// ---- the key

TEST(Scramble, WorkedVectorShowsModulusKeyCycleAndCapitals) {
  // seed F0; 10+F0 = 100 mod 255 = 01, ^'a' = 60; 20+60 = 80, ^'b' = E2;
  // 30+E2 = 112 mod 255 = 13, ^'a' again = 72.
  EXPECT_EQ(ScrambleWithSeed(Bytes({0x10, 0x20, 0x30}), "ab", 0xF0), "F060E272");
  EXPECT_EQ(UnscrambleText("F060E272", "ab"), Bytes({0x10, 0x20, 0x30}));
  EXPECT_EQ(UnscrambleText("f060e272", "ab"), Bytes({0x10, 0x20, 0x30}));
}

TEST(Scramble, EmptyKeyUsesOnlyTheDefaultKeysFirstCharacter) {
  const std::string plain = "member list: 张三,李四,王五";
  const std::string first(1, qk::kDefaultMemberKey[0]);
  EXPECT_EQ(ScrambleWithSeed(plain, "", 0x42), ScrambleWithSeed(plain, first, 0x42));
  EXPECT_EQ(UnscrambleText(ScrambleWithSeed(plain, first, 0x42), ""), plain);
  const std::string whole = qk::kDefaultMemberKey;
  if (whole.find_first_not_of(whole[0]) == std::string::npos)
    GTEST_SKIP() << "the default key repeats one character";
  EXPECT_NE(ScrambleWithSeed(plain, "", 0x42), ScrambleWithSeed(plain, whole, 0x42));
}

TEST(Scramble, KeyLongerThanTheTextUsesOnlyItsFirstBytes) {
  const std::string plain = "abcde";
  const std::string key = "0123456789ABCDEFGHIJ";
  EXPECT_EQ(ScrambleWithSeed(plain, key, 9), ScrambleWithSeed(plain, key.substr(0, 5), 9));
  EXPECT_NE(ScrambleWithSeed(plain, key, 9), ScrambleWithSeed(plain, key.substr(0, 4), 9));
}

TEST(Scramble, OneCharacterKeyIsMixedIntoEveryByte) {
  // With plain bytes chosen so that every m is 0, the text shows the key.
  std::string plain = Bytes({255 - 0x20});  // seed 20: m = FF mod 255 = 0
  std::string s = ScrambleWithSeed(plain, "K", 0x20);
  EXPECT_EQ(s, "204B");
  plain = Bytes({255 - 0x20, 255 - 0x4B, 255 - 0x4B});
  EXPECT_EQ(ScrambleWithSeed(plain, "K", 0x20), "204B4B4B");
}

// ---- scrambling: seed and form

TEST(Scramble, EmptyTextGivesTheSeedDigitsAlone) {
  EXPECT_EQ(ScrambleWithSeed("", "", 0x0A), "0A");
  EXPECT_EQ(ScrambleWithSeed("", "key", 0xFF), "FF");
  EXPECT_EQ(ScrambleText("", "", true, [] { return uint8_t{3}; }), "03");
}

TEST(Scramble, WritesCapitalsOnlyForEveryByteAndSeed) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int seed = 0; seed < 256; ++seed) {
    std::string s = ScrambleWithSeed(all, "k3y", static_cast<uint8_t>(seed));
    ASSERT_TRUE(OnlyCapitalHex(s)) << seed;
  }
}

TEST(Scramble, SeedComesFromThePerformanceCounterOnEveryScrambling) {
  qk::fake::FakeScope scope;  // its counter steps by 7919 from 1000
  std::string a = ScrambleText("same text", "", true);
  std::string b = ScrambleText("same text", "", true);
  EXPECT_EQ(scope.fake().CountOf(qk::platform::Call::PerfCounter), 2);
  EXPECT_EQ(Group(a, 0), qk::SeedFromCounter(1000 + 7919));
  EXPECT_EQ(Group(b, 0), qk::SeedFromCounter(1000 + 2 * 7919));
  // Different seeds, different texts, one plain text.
  ASSERT_NE(Group(a, 0), Group(b, 0));
  EXPECT_NE(a, b);
  EXPECT_EQ(ScrambleText(a, "", false), "same text");
  EXPECT_EQ(ScrambleText(b, "", false), "same text");
  EXPECT_EQ(scope.fake().CountOf(qk::platform::Call::PerfCounter), 2);  // unscrambling draws none
}

TEST(Scramble, SeedsCoverEveryByteValue) {
  std::set<unsigned> seen;
  for (uint64_t c = 0; c < 20000 && seen.size() < 256; ++c) seen.insert(qk::SeedFromCounter(c * 3));
  EXPECT_EQ(seen.size(), 256u);
}

// ---- unscrambling: lengths, letters, failures

struct UnscrambleCase {
  const char* name;
  std::string text;
  std::string plain;    // when ok
  std::string message;  // when not: the conversion message
  size_t position = 0;  // ... and the failing group's position
};

UnscrambleCase Ok(const char* name, std::string text, std::string plain) {
  return UnscrambleCase{name, std::move(text), std::move(plain), std::string(), 0};
}
UnscrambleCase Bad(const char* name, std::string text, std::string message, size_t position) {
  return UnscrambleCase{name, std::move(text), std::string(), std::move(message), position};
}

class UnscrambleTest : public ::testing::TestWithParam<UnscrambleCase> {};

TEST_P(UnscrambleTest, ByTheZeroKey) {
  const UnscrambleCase& c = GetParam();
  if (c.message.empty()) {
    EXPECT_EQ(UnscrambleText(c.text, kZeroKey), c.plain);
    return;
  }
  try {
    UnscrambleText(c.text, kZeroKey);
    ADD_FAILURE() << "no failure";
  } catch (const ConvertError& e) {
    // what() is a C string: it ends at a NUL in the group.
    EXPECT_EQ(std::string(e.what()), c.message.substr(0, c.message.find('\0')));
    EXPECT_EQ(e.position(), c.position);
    EXPECT_EQ("'" + e.group() + "' is not a valid integer value", c.message);
  }
}

// Worked with the zero key: the plain byte is x - chain, or x - chain + 255
// when x is not above the chain.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnscrambleTest,
    ::testing::Values(
        Bad("Empty", "", "'$' is not a valid integer value", 1),
        Bad("OneCharacter", "7", "'$' is not a valid integer value", 3),
        Bad("OneBadCharacter", "G", "'$G' is not a valid integer value", 1),
        Bad("TwoCharacters", "7F", "'$' is not a valid integer value", 3),
        Ok("ThreeCharactersOneByte", "7F3", Bytes({3 - 0x7F + 255})),
        Bad("ThreeCharactersBadLast", "7FZ", "'$Z' is not a valid integer value", 3),
        Ok("FourCharacters", "7F90", Bytes({0x90 - 0x7F})),
        Ok("FiveCharactersLastIgnored", "7F03X", Bytes({3 - 0x7F + 255})),
        Ok("EvenLengthGivesNBytes", "00102030", Bytes({0x10, 0x10, 0x10})),
        Ok("EqualValuesGive255", "4242", Bytes({255})),
        Ok("SmallLetters", "7f0a", Bytes({0x0A - 0x7F + 255})),
        Ok("CapitalLetters", "7F0A", Bytes({0x0A - 0x7F + 255})),
        Ok("MixedLetters", "aBcDeF", Bytes({0xCD - 0xAB, 0xEF - 0xCD})),
        Bad("SpaceInside", "7F0A 1", "'$ 1' is not a valid integer value", 5),
        Bad("GInside", "7F0A1G22", "'$1G' is not a valid integer value", 5),
        Bad("GInTheFirstGroup", "7FG1", "'$G1' is not a valid integer value", 3),
        Bad("BadSeed", "x7F0", "'$x7' is not a valid integer value", 1),
        Bad("SignInside", "00-1", "'$-1' is not a valid integer value", 3),
        Bad("PlusInside", "00+1", "'$+1' is not a valid integer value", 3),
        Bad("NulInside", std::string("00\0" "1", 4),
            std::string("'$\0" "1'", 5) + " is not a valid integer value", 3)),
    [](const ::testing::TestParamInfo<UnscrambleCase>& i) { return i.param.name; });

TEST(Scramble, UnscrambleTextAndScrambleTextAgree) {
  EXPECT_EQ(ScrambleText("F060E272", "ab", false), UnscrambleText("F060E272", "ab"));
  EXPECT_THROW(ScrambleText("F0 0", "", false), ConvertError);
}

TEST(Scramble, FailureLeavesAtTheFirstBadGroupOfALongText) {
  std::string s = ScrambleWithSeed(std::string(5000, 'm'), "", 1);
  s[2 + 2 * 3000 + 1] = 'g';  // the second digit of byte 3001
  try {
    UnscrambleText(s, "");
    ADD_FAILURE() << "no failure";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.position(), 2u + 2 * 3000 + 1);
    EXPECT_EQ(e.group(), "$" + s.substr(2 + 2 * 3000, 2));
  }
}

// ---- the two paths: sixteen bytes at a time and one at a time

// Runs body once on each path this machine has, with the path's name.
template <class Body>
void OnEachPath(Body body) {
  for (bool vector : {false, true}) {
    if (vector && !qk::VectorPathAvailable()) continue;
    qk::UseVectorPath(vector);
    body(vector ? "vector" : "scalar");
  }
  qk::UseVectorPath(true);
}

// UnscrambleText's outcome as one comparable text: the plain bytes, or the
// failure's group and position.
std::string Outcome(const std::string& text, const std::string& key) {
  try {
    return "ok:" + UnscrambleText(text, key);
  } catch (const ConvertError& e) {
    return "fail:" + e.group() + "@" + std::to_string(e.position());
  }
}

// The two-step form, on a buffer with poison past the plain bytes.
std::string TwoStepOutcome(const std::string& text, const std::string& key) {
  size_t n = 0;
  try {
    n = qk::CheckScrambledText(text);
  } catch (const ConvertError& e) {
    return "fail:" + e.group() + "@" + std::to_string(e.position());
  }
  if (n != qk::UnscrambledSize(text.size())) return "size " + std::to_string(n);
  std::string out(n + 16, static_cast<char>(0xbd));
  qk::UnscrambleCheckedInto(text, key, reinterpret_cast<unsigned char*>(&out[0]));
  if (out.substr(n) != std::string(16, static_cast<char>(0xbd))) return "written past the plain bytes";
  return "ok:" + out.substr(0, n);
}

const std::vector<std::string>& PathKeys() {
  static const std::vector<std::string> keys = {"", std::string(1, '\0'), "K", "a\x91z",
                                                "sixteen-byte-key", "seventeen-byte-ky",
                                                std::string(40, 'q') + "\xfe"};
  return keys;
}

TEST(UnscramblePaths, EveryLengthAndKeyGivesTheSameBytesOnBothPaths) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::string& key : PathKeys()) {
    for (size_t n = 0; n < 80; ++n) {
      std::string plain;
      for (size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>(byte(rng)));
      std::string s = ScrambleWithSeed(plain, key, static_cast<uint8_t>(byte(rng)));
      if (n % 3 == 1) s += "7";  // an odd last character, left over
      if (n % 4 == 2)
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::vector<std::string> seen;
      OnEachPath([&](const char* path) {
        std::string got = Outcome(s, key);
        EXPECT_EQ(got, TwoStepOutcome(s, key)) << path << " n=" << n;
        seen.push_back(got);
      });
      for (const std::string& got : seen) EXPECT_EQ(got, seen[0]) << "n=" << n;
      if (n > 0) {
        EXPECT_EQ(seen[0], "ok:" + ExpectedBack(plain, s.substr(0, 2 + 2 * n)));
      }
    }
  }
}

// A text of 100 bytes with one bad character at each place in turn, of each
// kind that sits next to the hex digits: both paths and both forms name the
// first bad group.
TEST(UnscramblePaths, ABadCharacterAnywhereIsFoundAtItsGroup) {
  const std::string good = ScrambleWithSeed(std::string(100, 'm'), "", 0x33);
  const char bad[] = {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xb0', '\xc6', '\xff'};
  for (size_t at = 0; at < good.size(); ++at) {
    for (char c : bad) {
      std::string s = good;
      s[at] = c;
      const size_t start = at & ~size_t{1};
      const std::string want = "fail:$" + s.substr(start, 2) + "@" + std::to_string(start + 1);
      OnEachPath([&](const char* path) {
        EXPECT_EQ(Outcome(s, ""), want) << path << " at " << at;
        EXPECT_EQ(TwoStepOutcome(s, ""), want) << path << " at " << at;
      });
    }
  }
}

TEST(UnscramblePaths, TwoBadGroupsNameTheFirstOnBothPaths) {
  std::string s = ScrambleWithSeed(std::string(300, 'x'), "ab", 1);
  s[2 + 2 * 250] = 'z';
  s[2 + 2 * 20 + 1] = 'z';
  OnEachPath([&](const char* path) {
    EXPECT_EQ(Outcome(s, "ab"), "fail:$" + s.substr(42, 2) + "@43") << path;
  });
}

TEST(UnscramblePaths, ShortTextsTakeTheirOwnWayOnBothPaths) {
  for (const char* text : {"", "7", "G", "7F", "7F3", "7FZ", "7F90", "7F03X"}) {
    std::vector<std::string> seen;
    OnEachPath([&](const char* path) {
      EXPECT_EQ(Outcome(text, ""), TwoStepOutcome(text, "")) << path << " " << text;
      seen.push_back(Outcome(text, ""));
    });
    for (const std::string& got : seen) EXPECT_EQ(got, seen[0]) << text;
  }
}

}  // namespace
