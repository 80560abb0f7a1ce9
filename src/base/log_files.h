// Which daily log files have outlived their keeping time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// Of `names` (file names in the log folder), the daily logs "<baseName>-YYYYMMDD.log" and their ".1"
// copies dated more than keepDays days before `today` ("YYYYMMDD"). Nothing else ever, and nothing at
// all when keepDays is 0 or less or today is not a date.
std::vector<std::wstring> ExpiredDailyLogs(const std::vector<std::wstring>& names, const std::wstring& baseName,
                                           const std::wstring& today, int32_t keepDays);

}  // namespace mw
