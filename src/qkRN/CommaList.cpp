#include "qkRN/CommaList.h"

#include "platform/platform.h"

namespace qk {

namespace {

constexpr char kComma = ',';
constexpr char kQuote = '"';

bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

template <class Lead>
std::vector<std::string> Split(std::string_view text, Lead&& isLead) {
  text = text.substr(0, text.find('\0'));
  const size_t n = text.size();
  // Length of the character at i: two for a lead byte with a byte after it
  // inside the text, else one. A lone lead byte at the end stays one.
  auto width = [&](size_t i) -> size_t {
    return (i + 1 < n && isLead(static_cast<unsigned char>(text[i]))) ? 2 : 1;
  };
  auto skipBlanks = [&](size_t& i) {
    while (i < n && IsBlank(text[i])) ++i;
  };

  std::vector<std::string> items;
  size_t i = 0;
  skipBlanks(i);
  while (i < n) {
    std::string item;
    if (text[i] == kQuote) {
      ++i;
      while (i < n) {
        if (text[i] == kQuote) {
          if (i + 1 < n && text[i + 1] == kQuote) {
            item += kQuote;
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        size_t w = width(i);
        item.append(text.data() + i, w);
        i += w;
      }
    } else {
      size_t start = i;
      while (i < n && text[i] != kComma && !IsBlank(text[i])) i += width(i);
      item.assign(text.data() + start, i - start);
    }
    items.push_back(std::move(item));
    skipBlanks(i);
    if (i < n && text[i] == kComma) {
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipBlanks(i);
    }
  }
  return items;
}

}  // namespace

std::vector<std::string> SplitCommaList(std::string_view text, LeadByteTest isLead) {
  return Split(text, [isLead](unsigned char b) { return isLead != nullptr && isLead(b); });
}

std::vector<std::string> SplitCommaList(std::string_view text) {
  platform::Platform& p = platform::Current();
  return Split(text, [&p](unsigned char b) { return p.IsLeadByte(b); });
}

}  // namespace qk
