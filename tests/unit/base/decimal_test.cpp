// The decimal reader under each rule: blanks, signs, trailing text, digit limits and overflow.
#include "base/decimal.h"

#include <gtest/gtest.h>


namespace mw {
namespace {

// Each row runs through both the narrow and the wide overload. A failed parse must leave negative
// false and magnitude 0.
TEST(ParseDecimal, RuleTable) {
    // SIZE_MAX means no digit limit.
    const size_t any = SIZE_MAX;
    const uint64_t max = 18446744073709551615ull;
    struct Case {
        const char* text;
        // Rule flags combine with |; 0 reads leading digits only and stops at the first other
        // character.
        unsigned rule;
        size_t maxDigits;
        bool valid;
        bool negative;
        // Without kOverflowInvalid, too many digits saturate to UINT64_MAX and the result stays
        // valid.
        uint64_t magnitude;
    } cases[] = {
        {"4096", 0, any, true, false, 4096},
        {"42abc", 0, any, true, false, 42},
        {"42abc", kWholeText, any, false, false, 0},
        {"", 0, any, false, false, 0},
        {"abc", 0, any, false, false, 0},
        {" \t\r\n\v\f7", 0, any, false, false, 0},
        {" \t\r\n\v\f7", kSkipBlanks, any, true, false, 7},
        {"-5", 0, any, false, false, 0},
        {"-5", kAllowSign, any, true, true, 5},
        {"+5", kAllowSign, any, true, false, 5},
        {"-", kAllowSign, any, false, false, 0},
        {"+-5", kAllowSign, any, false, false, 0},
        {" -5", kAllowSign, any, false, false, 0},
        {" -5", kSkipBlanks | kAllowSign, any, true, true, 5},
        {"- 5", kSkipBlanks | kAllowSign, any, false, false, 0},
        {"18446744073709551615", kOverflowInvalid, any, true, false, max},
        {"18446744073709551616", 0, any, true, false, max},
        {"18446744073709551616", kOverflowInvalid, any, false, false, 0},
        {"99999999999999999999999x", 0, any, true, false, max},
        {"-99999999999999999999999", kAllowSign, any, true, true, max},
        {"1234567890", 0, 9, true, false, 123456789},
        {"1234567890", kWholeText, 9, false, false, 0},
        {"00080", kWholeText, 5, true, false, 80},
        {"000080", kWholeText, 5, false, false, 0},
        {"12", 0, 0, false, false, 0},
    };
    // Rows that end in the digit limit show that leading zeros count toward maxDigits ("00080"
    // fits 5, "000080" does not), that digits beyond the limit count as trailing text under
    // kWholeText, and that a limit of 0 reads nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" rule " + std::to_string(c.rule));
        std::wstring wide;
        // Widening byte by byte is enough because every row is ASCII.
        for (const char* p = c.text; *p; ++p) wide += static_cast<wchar_t>(*p);
        // Both overloads must give the same valid, negative and magnitude.
        for (const Decimal& d : {ParseDecimal(std::string(c.text), c.rule, c.maxDigits),
                                 ParseDecimal(wide, c.rule, c.maxDigits)}) {
            EXPECT_EQ(d.valid, c.valid);
            EXPECT_EQ(d.negative, c.negative);
            EXPECT_EQ(d.magnitude, c.magnitude);
        }
    }
}

// Only ASCII digits and ASCII blanks count: a full-width digit or U+3000 is text like any other.
TEST(ParseDecimal, OnlyAsciiDigitsAndBlanks) {
    EXPECT_FALSE(ParseDecimal(std::wstring(L"\uFF15"), 0).valid);
    EXPECT_FALSE(ParseDecimal(std::wstring(L"\u30005"), kSkipBlanks).valid);
    EXPECT_EQ(ParseDecimal(std::wstring(L"5\uFF15"), 0).magnitude, 5u);
    // A multibyte sequence in a narrow string is no digit either.
    EXPECT_FALSE(ParseDecimal(std::string("\xEF\xBC\x95"), 0).valid);
}

// A signed parse is clamped into the int32 range: 2147483648 gives INT32_MAX, -2147483649 gives
// INT32_MIN, and an invalid parse gives 0.
TEST(SaturatedInt32, ClampsLikeWcstol) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2147483647", 2147483647},   {"2147483648", 2147483647},
        {"-2147483648", INT32_MIN},   {"-2147483649", INT32_MIN},
        {"-0", 0},                    {"99999999999999999999999", 2147483647},
        {"-12", -12},                 {"x", 0},
    };
    for (const Case& c : cases) {
        // kAllowSign is needed so the negative rows are read at all.
        EXPECT_EQ(SaturatedInt32(ParseDecimal(std::string(c.text), kAllowSign)), c.value) << c.text;
    }
}

}  // namespace
}  // namespace mw
