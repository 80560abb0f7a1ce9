// Which daily logs are old enough to go: their names, their dates, the keeping time.
#include "base/log_files.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(ExpiredDailyLogs, OnlyDailyLogsOlderThanTheKeepingTime) {
    const std::vector<std::wstring> names = {
        L"mosswarden-20240101.log",     // 60 days before
        L"mosswarden-20240101.log.1",   // its rotated copy
        L"mosswarden-20240201.log",     // 29 days before: kept with 30 and 29 days
        L"mosswarden-20240131.log",     // exactly 30 days before: kept with 30
        L"Mosswarden-20231231.LOG",     // any case
        L"mosswarden-20240301.log",     // today
        L"mosswarden-20240302.log",     // a clock set back: kept
        L"mosswarden-service.log",      // the service's fixed file
        L"mosswarden-service.log.1",
        L"mosswarden-state.txt",
        L"mosswarden-2024010.log",      // not a date
        L"mosswarden-20241301.log",
        L"mosswarden-20240101.log.2",
        L"mosswarden-20240101.txt",
        L"other-20240101.log",
        L"mosswarden-20240101.log.bak",
    };
    struct Case {
        int32_t keepDays;
        std::vector<std::wstring> expired;
    } cases[] = {
        {30, {L"mosswarden-20240101.log", L"mosswarden-20240101.log.1", L"Mosswarden-20231231.LOG"}},
        {29, {L"mosswarden-20240101.log", L"mosswarden-20240101.log.1", L"mosswarden-20240131.log",
              L"Mosswarden-20231231.LOG"}},
        {1, {L"mosswarden-20240101.log", L"mosswarden-20240101.log.1", L"mosswarden-20240201.log",
             L"mosswarden-20240131.log", L"Mosswarden-20231231.LOG"}},
        {0, {}},
        {-5, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpiredDailyLogs(names, L"mosswarden", L"20240301", c.keepDays), c.expired) << c.keepDays;
    // Across a leap day and a year end.
    EXPECT_EQ(ExpiredDailyLogs({L"mosswarden-20231231.log", L"mosswarden-20240101.log"}, L"mosswarden", L"20240131", 30),
              (std::vector<std::wstring>{L"mosswarden-20231231.log"}));
    EXPECT_EQ(ExpiredDailyLogs({L"mosswarden-20240228.log", L"mosswarden-20240229.log"}, L"mosswarden", L"20240301", 1),
              (std::vector<std::wstring>{L"mosswarden-20240228.log"}));
    EXPECT_TRUE(ExpiredDailyLogs(names, L"mosswarden", L"not-a-date", 30).empty());
}

}  // namespace
}  // namespace mw
