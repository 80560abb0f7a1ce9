// The keeping rule of the daily logs over file names and date stamps.
#include "base/log_files.h"

#include "base/decimal.h"
#include "base/text.h"

namespace mw {

namespace {

// Days since 1970-01-01 of a valid "YYYYMMDD"; false for anything else.
bool DayNumber(const std::wstring& stamp, int64_t* days) {
    if (stamp.size() != 8) return false;
    const Decimal value = ParseDecimal(stamp, kWholeText, 8);
    if (!value.valid) return false;
    int64_t y = static_cast<int64_t>(value.magnitude / 10000);
    const int64_t m = static_cast<int64_t>(value.magnitude / 100 % 100);
    const int64_t d = static_cast<int64_t>(value.magnitude % 100);
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1601 || m < 1 || m > 12 || d < 1 || d > kMonthDays[m - 1]) return false;
    // The civil calendar counted from March, so that the leap day comes last in its year.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    *days = era * 146097 + dayOfEra - 719468;
    return true;
}

}  // namespace

std::vector<std::wstring> ExpiredDailyLogs(const std::vector<std::wstring>& names, const std::wstring& baseName,
                                           const std::wstring& today, int32_t keepDays) {
    std::vector<std::wstring> expired;
    int64_t now = 0;
    if (keepDays <= 0 || !DayNumber(today, &now)) return expired;
    const std::wstring prefix = ToLowerAscii(baseName) + L"-";
    for (const std::wstring& name : names) {
        const std::wstring lower = ToLowerAscii(name);
        if (lower.compare(0, prefix.size(), prefix) != 0) continue;
        const std::wstring rest = lower.substr(prefix.size());
        if (rest.size() < 12 || (rest.substr(8) != L".log" && rest.substr(8) != L".log.1")) continue;
        int64_t day = 0;
        if (DayNumber(rest.substr(0, 8), &day) && now - day > keepDays) expired.push_back(name);
    }
    return expired;
}

}  // namespace mw
