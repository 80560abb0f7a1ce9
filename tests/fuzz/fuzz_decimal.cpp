// The decimal reader against a plain reference: every rule, any digit limit, wide and narrow text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/decimal.h"

namespace {

// Computes what ParseDecimal should return, one simple rule at a time, so the fuzzer can compare
// the two. Digits are added into a 128-bit value, which cannot wrap before the overflow check.
// Clamping to UINT64_MAX keeps the next step in range as well: UINT64_MAX * 10 + 9 is still below
// 2^128.
mw::Decimal Reference(const std::string& text, unsigned rule, size_t maxDigits) {
    size_t i = 0;
    // Blanks are the space and the control characters tab through carriage return.
    if (rule & mw::kSkipBlanks) {
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    }
    bool negative = false;
    if ((rule & mw::kAllowSign) && i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned __int128 value = 0;
    bool overflow = false;
    size_t digits = 0;
    // The limit counts digits only, so a sign or skipped blanks never use it up. Reading stops at
    // the first non-digit.
    for (; i < text.size() && digits < maxDigits && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > UINT64_MAX) {
            overflow = true;
            value = UINT64_MAX;
        }
    }
    mw::Decimal d;
    // The result is invalid when there are no digits, when kWholeText is set and text is left
    // over, or when the value overflowed and kOverflowInvalid is set. Otherwise an overflow
    // saturates to UINT64_MAX.
    if (digits == 0 || ((rule & mw::kWholeText) && i != text.size()) || (overflow && (rule & mw::kOverflowInvalid))) {
        return d;
    }
    d.valid = true;
    d.negative = negative;
    d.magnitude = static_cast<uint64_t>(value);
    return d;
}

}  // namespace

// The first byte picks the rule and the digit limit; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned rule = data[0] & 15u;
    // A high nibble of zero means no limit. Any other nibble allows twice that many digits: 0x35
    // gives rule 5 and a limit of 6.
    const size_t maxDigits = (data[0] >> 4) == 0 ? SIZE_MAX : (data[0] >> 4) * 2u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::wstring wide;
    // Each byte is widened through unsigned char, so 0x80 to 0xFF become U+0080 to U+00FF and are
    // not sign-extended.
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    const mw::Decimal want = Reference(text, rule, maxDigits);
    for (const mw::Decimal& got : {mw::ParseDecimal(text, rule, maxDigits), mw::ParseDecimal(wide, rule, maxDigits)}) {
        if (got.valid != want.valid || got.negative != want.negative || got.magnitude != want.magnitude) std::abort();
    }
    const int32_t clamped = mw::SaturatedInt32(want);
    // An invalid result must clamp to 0.
    if (!want.valid && clamped != 0) std::abort();
    return 0;
}
