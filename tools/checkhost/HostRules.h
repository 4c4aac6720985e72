// The rules `qkCaller check-host` holds the host's side to, as far as they
// need no window: what a handle value's text, an activation reply's items,
// an attribute reply's items and an unscrambled member text must look like.
// Each takes the library's own rules (text-to-handle, the activation
// record's fields) from the library's sources, so the check and the library
// cannot disagree. Portable: tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qkcall {

// Unsigned decimal digits and nothing else: the form the host publishes a
// handle in (leading zeros allowed, no sign, no blank).
bool IsDecimalText(std::string_view text);

// The text read as bare hexadecimal digits (no prefix, at most 8
// significant): how a handle written in hex without a prefix reads. False
// when it is not such a text.
bool ReadBareHex(std::string_view text, uint32_t* value);

// A character as a person reads it in a message: "'A'", "a line feed (0x0A)",
// "a blank (0x20)", "byte 0xB0".
std::string DescribeChar(unsigned char c);

// A field or slot that an item does not fit: the library cuts the item.
struct CutItem {
  size_t item;    // item number, from 0
  size_t length;  // the item's bytes
  size_t room;    // the most the field or slot takes
};

// An integer item that does not convert by the text-to-number rule.
struct BadInteger {
  size_t item;
  std::string text;
};

// What an activation reply's items give in the record: items 1 to 15 into
// the fixed fields, 16 onwards into the slots.
struct ActivationItems {
  size_t count = 0;                  // items in the list
  std::vector<size_t> integerItems;  // the integer items present, in order
  std::vector<int32_t> integers;     // ... and what the library makes of them
  std::vector<BadInteger> badIntegers;
  std::vector<CutItem> cut;          // text items and slot items too long
  size_t ignored = 0;                // items after the last slot's
};
ActivationItems CheckActivationItems(const std::vector<std::string>& items);

// An attribute reply's items in the ten 100-character slots.
struct AttrItems {
  size_t count = 0;
  std::vector<CutItem> cut;
  size_t ignored = 0;  // items after item 9
};
AttrItems CheckAttrItems(const std::vector<std::string>& items);

// Whether bytes read as text in code page 936 (GBK): no control bytes but
// tab and line ends, no byte that is neither a single-byte character nor a
// lead byte (0x80, 0xFF), every lead byte (0x81 to 0xFE) followed by a trail
// byte (0x40 to 0xFE but 0x7F).
enum class GbkFlaw { None, Control, NotGbk, BrokenPair };
struct GbkCheck {
  GbkFlaw flaw = GbkFlaw::None;
  size_t position = 0;   // 1-based byte position of the flaw
  unsigned char byte = 0;  // the byte at that position (0 for a pair cut by the end)
};
GbkCheck CheckGbkText(std::string_view bytes);

}  // namespace qkcall
