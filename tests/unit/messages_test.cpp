// The tools' message catalogue: every message in both languages with the
// same placeholders, the language rule, and the filling of placeholders.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "Messages.h"
#include "Output.h"

namespace {

using qkmsg::Id;
using qkmsg::Lang;

// The placeholders {1} ... {9} a text uses.
std::set<int> Placeholders(const std::string& text) {
  std::set<int> out;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 1] == '{') {
      ++i;
      continue;
    }
    if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') out.insert(text[i + 1] - '0');
  }
  return out;
}

// No Chinese character (nothing from U+3000 on) in an English text.
bool HasNoCjk(const std::string& utf8) {
  for (char16_t c : qkout::SystemCodec().Decode(utf8, qkout::kCodePageUtf8))
    if (c >= 0x3000) return false;
  return true;
}

// word in text as a word of its own (not "WARN" in "WARNING").
bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    const bool before = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const bool after = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
    if (before && after) return true;
  }
  return false;
}

TEST(Messages, EveryMessageHasBothFormsWithTheSamePlaceholders) {
  std::set<std::string> names;
  for (size_t i = 0; i < qkmsg::kMessageCount; ++i) {
    const qkmsg::Entry& e = qkmsg::Table()[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(static_cast<size_t>(e.id), i);
    EXPECT_TRUE(names.insert(e.name).second) << "one entry per id";
    const std::string en = e.en, zh = e.zh;
    EXPECT_FALSE(en.empty());
    EXPECT_FALSE(zh.empty());
    EXPECT_EQ(Placeholders(en), Placeholders(zh));
    // The placeholders used are 1 to n, none left out.
    const std::set<int> p = Placeholders(en);
    if (!p.empty()) {
      EXPECT_EQ(static_cast<int>(p.size()), *p.rbegin());
    }
    EXPECT_TRUE(HasNoCjk(en)) << en;
    // The Chinese form is UTF-8 (it round-trips through UTF-16 unchanged).
    EXPECT_EQ(qkout::FromCodePage(qkout::SystemCodec(), zh, qkout::kCodePageUtf8), zh);
    // The words scripts read stay the same in both.
    for (const char* word : {"OK", "WARN", "FAIL", "qkRN.dll", "qkWrtLog.dll", "--dir", "--exe"})
      EXPECT_EQ(HasWord(en, word), HasWord(zh, word)) << word;
  }
}

TEST(Messages, ChineseForAChineseInterface) {
  const std::pair<uint16_t, Lang> cases[] = {
      {0x0804, Lang::Zh}, {0x0404, Lang::Zh}, {0x0c04, Lang::Zh}, {0x1004, Lang::Zh}, {0x1404, Lang::Zh},
      {0x0409, Lang::En}, {0x0809, Lang::En}, {0x0411, Lang::En}, {0x0412, Lang::En}, {0x0000, Lang::En},
  };
  for (const auto& c : cases) EXPECT_EQ(qkmsg::LangFromLangId(c.first), c.second) << std::hex << c.first;
}

TEST(Messages, LanguageWords) {
  const std::pair<const char*, Lang> good[] = {{"zh", Lang::Zh}, {"ZH", Lang::Zh}, {"cn", Lang::Zh},
                                               {"zh-CN", Lang::Zh}, {"en", Lang::En}, {"English", Lang::En}};
  for (const auto& g : good) {
    Lang l = g.second == Lang::Zh ? Lang::En : Lang::Zh;
    EXPECT_TRUE(qkmsg::ParseLang(g.first, &l)) << g.first;
    EXPECT_EQ(l, g.second) << g.first;
  }
  Lang l = Lang::En;
  for (const char* bad : {"", "de", "chs", "zh-tw-x"}) EXPECT_FALSE(qkmsg::ParseLang(bad, &l)) << bad;
}

TEST(Messages, FillsPlaceholders) {
  EXPECT_EQ(qkmsg::Fill("{2} and {1}", {"a", "b"}), "b and a");
  EXPECT_EQ(qkmsg::Fill("{1}{1}", {"x"}), "xx");
  EXPECT_EQ(qkmsg::Fill("{1} {2}", {"x"}), "x ") << "a missing argument is empty";
  EXPECT_EQ(qkmsg::Fill("{{1} {0} {x}", {"x"}), "{1} {0} {x}");
  EXPECT_EQ(qkmsg::Fill("end {", {}), "end {");
  EXPECT_EQ(qkmsg::FormatIn(Lang::En, Id::kDoctorCounts, {"2", "1"}), "2 failed, 1 warnings");
  EXPECT_EQ(qkmsg::FormatIn(Lang::Zh, Id::kDoctorCounts, {"2", "1"}), u8"2 项失败，1 项警告");
}

TEST(Messages, SetLangChoosesTheTexts) {
  const Lang before = qkmsg::CurrentLang();
  qkmsg::SetLang(Lang::Zh);
  EXPECT_STREQ(qkmsg::Text(Id::kGroupLibrary), u8"库");
  qkmsg::SetLang(Lang::En);
  EXPECT_STREQ(qkmsg::Text(Id::kGroupLibrary), "library");
  EXPECT_STREQ(qkmsg::Text(Id::kCount), "");
  qkmsg::SetLang(before);
}

}  // namespace
