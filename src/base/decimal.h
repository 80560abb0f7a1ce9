// The one reader of decimal numbers in text; each caller states the rule its format needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mw {

// Rules, combined with |. Without any, the text must start with a digit and reading stops at the
// first other character; a value beyond 64 bits saturates.
enum DecimalRule : unsigned {
    kSkipBlanks = 1u,       // leading space, TAB, LF, VT, FF and CR are skipped
    kAllowSign = 2u,        // one '+' or '-' may come before the digits
    kWholeText = 4u,        // nothing may follow the digits
    kOverflowInvalid = 8u,  // a value beyond 64 bits makes the text invalid instead of saturating
};

struct Decimal {
    bool valid = false;  // at least one digit, read under the rule
    bool negative = false;
    uint64_t magnitude = 0;  // 0 when not valid
};

// maxDigits ends the reading after that many digits; with kWholeText a further digit then makes
// the text invalid, without it the rest is ignored.
Decimal ParseDecimal(const std::wstring& text, unsigned rule, size_t maxDigits = SIZE_MAX);
Decimal ParseDecimal(const std::string& text, unsigned rule, size_t maxDigits = SIZE_MAX);

// The signed value clamped to INT32_MIN..INT32_MAX, as wcstol saturates; 0 when not valid.
int32_t SaturatedInt32(const Decimal& number);

}  // namespace mw
