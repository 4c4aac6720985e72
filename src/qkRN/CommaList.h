// Comma lists: the text form of the activation and attribute replies.
//
// The text is read up to its first NUL. A blank is a byte from 1 to 32.
// Characters are taken whole in the ANSI code page: a lead byte and the byte
// after it are one character, and neither is ever taken for a comma, a
// double quote or a blank.
//  - Leading blanks are skipped.
//  - An item starting with '"' is quoted: it runs to the next '"' not doubled;
//    each "" inside stands for one '"'; without a closing quote it takes the
//    rest of the text. Blanks and commas inside belong to the item.
//  - Any other item runs up to a comma, a blank or the end (it may be empty).
//  - After an item, blanks are skipped; a comma is stepped over with the
//    blanks after it, and a comma that is the text's last character adds one
//    empty item. Anything else starts the next item, so a blank separates
//    items as a comma does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uGlobal/AnsiText.h"

namespace qk {

// With the given lead-byte test (null: single-byte text).
std::vector<std::string> SplitCommaList(std::string_view text, LeadByteTest isLead);

// With the ANSI code page of the platform in use.
std::vector<std::string> SplitCommaList(std::string_view text);

}  // namespace qk
