/*
 * Judges texts and reply item lists passed in by value and reports what it finds, with no window,
 * registry or shared state, so the checks can run in any order. The two item checks walk a list in
 * the order the library lays it out and gather every misfit, while CheckGbkText stops at the first
 * flaw.
 */
#include "HostRules.h"

#include <cstdio>

#include "qkRN/ActivationLayout.h"
#include "qkRN/TextToInt.h"

namespace qkcall {

bool IsDecimalText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ReadBareHex(std::string_view text, uint32_t* value) {
  if (text.empty()) return false;
  uint32_t v = 0;
  size_t significant = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Leading zeros do not count: "0000000012" has two significant digits and gives 0x12. The
    // limit of 8 keeps the shift below from pushing set bits out of v, and a refused text leaves
    // *value untouched.
    if (significant > 0 || d != 0) ++significant;
    if (significant > 8) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

std::string DescribeChar(unsigned char c) {
  char buf[48];
  switch (c) {
    case '\r': return "a carriage return (0x0D)";
    case '\n': return "a line feed (0x0A)";
    case '\t': return "a tab (0x09)";
    case ' ': return "a blank (0x20)";
    case 0: return "a NUL byte (0x00)";
    default: break;
  }
  if (c > 32 && c < 127)
    std::snprintf(buf, sizeof buf, "'%c' (0x%02X)", static_cast<char>(c), c);
  else
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
  return buf;
}

ActivationItems CheckActivationItems(const std::vector<std::string>& items) {
  ActivationItems out;
  out.count = items.size();
  // The library fills nothing from a list of fewer than two items.
  if (items.size() < 2) return out;
  // Item 0 has no fixed field, so item k is described by entry k - 1 of the field table.
  for (size_t k = 1; k <= 15 && k < items.size(); ++k) {
    const qk::ReplyField& f = qk::kActivationItemFields[k - 1];
    if (f.kind == qk::FieldKind::Int) {
      int32_t v = 0;
      out.integerItems.push_back(k);
      if (qk::TextToInt32(items[k], &v)) {
        out.integers.push_back(v);
      } else {
        // The zero keeps integers in step with integerItems, so equal indexes speak of the same
        // item.
        out.integers.push_back(0);
        out.badIntegers.push_back(BadInteger{k, items[k]});
      }
    } else if (items[k].size() > f.width) {
      out.cut.push_back(CutItem{k, items[k].size(), f.width});
    }
  }
  const size_t first = qk::kActivationFirstSlotItem;
  for (size_t j = 0; j < qk::kActivationSlots && first + j < items.size(); ++j)
    if (items[first + j].size() > qk::kActivationSlotText)
      out.cut.push_back(CutItem{first + j, items[first + j].size(), qk::kActivationSlotText});
  // With slots starting at item 16 and ten of them, 28 items leave 2 ignored. Comparing before
  // subtracting keeps the unsigned difference from wrapping on short lists.
  const size_t used = first + qk::kActivationSlots;
  out.ignored = items.size() > used ? items.size() - used : 0;
  return out;
}

AttrItems CheckAttrItems(const std::vector<std::string>& items) {
  constexpr size_t kSlots = QKRN_ATTR_SLOTS;
  // One byte of each slot is kept for the NUL.
  constexpr size_t kText = QKRN_ATTR_SLOT_SIZE - 1;
  AttrItems out;
  out.count = items.size();
  for (size_t i = 0; i < kSlots && i < items.size(); ++i)
    if (items[i].size() > kText) out.cut.push_back(CutItem{i, items[i].size(), kText});
  out.ignored = items.size() > kSlots ? items.size() - kSlots : 0;
  return out;
}

GbkCheck CheckGbkText(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F) {
      if (b == '\t' || b == '\r' || b == '\n') continue;
      return GbkCheck{GbkFlaw::Control, i + 1, b};
    }
    if (b < 0x80) continue;
    if (b == 0x80 || b == 0xFF) return GbkCheck{GbkFlaw::NotGbk, i + 1, b};
    // A lead byte: the next must be a trail byte.
    if (i + 1 >= bytes.size()) return GbkCheck{GbkFlaw::BrokenPair, i + 1, b};
    const auto t = static_cast<unsigned char>(bytes[i + 1]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return GbkCheck{GbkFlaw::BrokenPair, i + 1, b};
    // Steps over the trail byte, which would otherwise be judged as a character of its own: in B0
    // 80 the 80 is valid only as a trail.
    ++i;
  }
  return GbkCheck{};
}

}  // namespace qkcall
