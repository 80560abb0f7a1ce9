// The one reader of decimal numbers in text: blanks, sign, digits, overflow and the end, by rule.
#include "base/decimal.h"

#include <limits>

namespace mw {

namespace {

// The wide and narrow overloads share this body; it compares against char literals, which works
// for both character types. Example: "  -42x" under kSkipBlanks|kAllowSign skips two blanks, takes
// '-', reads 4 and 2 to get magnitude 42, and stops at 'x' with i=5. With kWholeText added, i=5
// differs from n=6 and the result is invalid.
template <typename Char>
Decimal Parse(const std::basic_string<Char>& text, unsigned rule, size_t maxDigits) {
    const size_t n = text.size();
    size_t i = 0;
    if (rule & kSkipBlanks) {
        while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    }
    Decimal number;
    if ((rule & kAllowSign) && i < n && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    bool overflow = false;
    size_t digits = 0;
    for (; i < n && digits < maxDigits && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // value*10+digit goes past the maximum exactly when value > (max-digit)/10 in integer
        // division. Testing it this way means the overflowing product is never computed.
        if (value > (max - digit) / 10) {
            overflow = true;
            value = max;  // and stays there: max > (max - digit) / 10 for every digit
        } else {
            value = value * 10 + digit;
        }
    }
    // A sign followed by no digits is invalid too. Returning a fresh Decimal drops the sign of an
    // invalid text.
    if (digits == 0 || ((rule & kWholeText) && i != n) || (overflow && (rule & kOverflowInvalid))) {
        return Decimal();
    }
    number.valid = true;
    number.magnitude = value;
    return number;
}

}  // namespace

Decimal ParseDecimal(const std::wstring& text, unsigned rule, size_t maxDigits) {
    return Parse(text, rule, maxDigits);
}

Decimal ParseDecimal(const std::string& text, unsigned rule, size_t maxDigits) { return Parse(text, rule, maxDigits); }

// INT32_MIN's magnitude, 2147483648, is one more than INT32_MAX, so that bound is tested first and
// returned directly; negating it after the cast would overflow. Example: -2147483649 gives
// INT32_MIN, 3000000000 gives INT32_MAX, and "-0" gives 0.
int32_t SaturatedInt32(const Decimal& number) {
    if (!number.valid) return 0;
    if (number.negative) {
        if (number.magnitude >= 2147483648ull) return std::numeric_limits<int32_t>::min();
        return -static_cast<int32_t>(number.magnitude);
    }
    if (number.magnitude > 2147483647ull) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number.magnitude);
}

}  // namespace mw
