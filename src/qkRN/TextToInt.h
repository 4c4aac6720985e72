// The text-to-number rule used for window handle values in the registry and
// for integer items of query replies.
#pragma once

#include <cstdint>
#include <string_view>

namespace qk {

// Leading spaces (code 32 only), one optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", running to the end of
// the text. Decimal must fit a signed 32-bit number; hexadecimal may have at
// most 8 significant digits and is any 32-bit pattern. "-" negates.
// Returns false (and leaves *out alone) when the text does not convert.
bool TextToInt32(std::string_view text, int32_t* out);

// The same, 0 on failure.
int32_t TextToInt32Or0(std::string_view text);

}  // namespace qk
