// The member-text scrambler: the form in which the host leaves the member
// list in mem.dat. Each byte is mixed with the previous scrambled byte (the
// first with a random seed byte) and with a key byte, and written as two hex
// digits; the seed leads the text.
//
// Scrambling:   m = (s + chain) mod 255, x = m XOR key byte, chain = x.
// Unscrambling: t = x XOR key byte, s = t - chain (t > chain) or t - chain + 255
//               (otherwise), chain = x.
// The modulus 255 makes two bytes not come back as they went in: a plain 0
// comes back as 255 when the chaining value before it is below 255, and a
// plain 255 comes back as 0 when the chaining value before it is 255.
//
// The key: its bytes are used in a cycle as long as the key passed. An empty
// key means the default key, but with a cycle of 0, so only the default key's
// first character is used, for every byte. The host scrambles mem.dat with
// the empty key, and the library unscrambles it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#ifndef QK_MEMBER_KEY
#error "QK_MEMBER_KEY (the default key of the member file) is set by the build"
#endif

namespace qk {

// The default key, from the build setting QK_MEMBER_KEY. The host writes
// mem.dat with it, so both sides must be built with the same one.
inline constexpr char kDefaultMemberKey[] = QK_MEMBER_KEY;
static_assert(sizeof(kDefaultMemberKey) == 9, "the default member key has 8 characters");

// The number-conversion failure of unscrambling. The message is
// "'%s' is not a valid integer value" with %s the failing group: "$" and the
// one or two characters that did not read as hex ("$" alone when the group
// is missing).
class ConvertError : public std::runtime_error {
 public:
  ConvertError(std::string group, size_t position);
  // "$" and the failing characters.
  const std::string& group() const { return group_; }
  // 1-based position of the group's first character in the scrambled text:
  // 1 for the seed, 3, 5, ... for the bytes; a missing group is named where
  // it would start.
  size_t position() const { return position_; }

 private:
  std::string group_;
  size_t position_;
};

// Where the seed byte of a scrambling comes from.
using SeedSource = std::function<uint8_t()>;

// A seed byte drawn from a generator seeded with counter.
uint8_t SeedFromCounter(uint64_t counter);
// The library's seed: the generator re-seeded from the platform's
// performance counter.
uint8_t ClockSeed();

// Scrambles (scramble true) or unscrambles text with key; an empty key means
// the default key. Scrambling draws its seed from seed (ClockSeed when
// empty) and never fails; unscrambling throws ConvertError on a malformed
// text.
std::string ScrambleText(std::string_view text, std::string_view key, bool scramble,
                         const SeedSource& seed = SeedSource());

// The two directions with the seed given.
std::string ScrambleWithSeed(std::string_view plain, std::string_view key, uint8_t seed);
std::string UnscrambleText(std::string_view text, std::string_view key);

// Bytes of plain text that a scrambled text of this many characters gives
// (when it is well formed; texts of fewer than 3 characters never are).
inline size_t UnscrambledSize(size_t characters) {
  return characters >= 4 ? (characters - 2) / 2 : 1;
}

// Unscrambling in two steps, for a caller that must know the text is well
// formed before it writes anything: CheckScrambledText reads every group
// that unscrambling reads and returns the plain size (UnscrambledSize of the
// text's length), throwing ConvertError at the first bad group as
// UnscrambleText does; UnscrambleCheckedInto then writes exactly that many
// bytes to out. It must be given only a text that CheckScrambledText
// accepted.
size_t CheckScrambledText(std::string_view text);
void UnscrambleCheckedInto(std::string_view text, std::string_view key, unsigned char* out);

// Each plain byte depends only on two adjacent groups and its key position,
// so unscrambling runs sixteen bytes at a time with SSE2 where the processor
// has it (asked once, of the processor itself) and one at a time otherwise.
// Tests turn the vector path off to check the other on any machine.
bool VectorPathAvailable();
void UseVectorPath(bool on);

}  // namespace qk
