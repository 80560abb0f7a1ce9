// Service state names and the registered command line.
#include <gtest/gtest.h>

#include "winsvc/service_control.h"

namespace mw {

// Values 1 to 7 are the service control manager's SERVICE_* states. Any other value, 0 and the
// largest uint32_t included, prints as UNKNOWN(n) in decimal.
TEST(ServiceStateNameTest, NamesEveryStateAndNumbersTheRest) {
    const struct {
        uint32_t state;
        const wchar_t* name;
    } cases[] = {
        {1, L"STOPPED"},        {2, L"START_PENDING"}, {3, L"STOP_PENDING"}, {4, L"RUNNING"},
        {5, L"CONTINUE_PENDING"}, {6, L"PAUSE_PENDING"}, {7, L"PAUSED"},       {0, L"UNKNOWN(0)"},
        {9, L"UNKNOWN(9)"},     {4294967295u, L"UNKNOWN(4294967295)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceStateName(c.state), c.name) << c.state;
}

// The bracket lists only the settings applied. A note follows for each one missing, delayed start
// before crash restart.
TEST(RegistrationLineTest, NamesOnlyWhatTookEffect) {
    const struct {
        bool delayed, failure;
        const wchar_t* line;
    } cases[] = {
        {true, true, L"服务已注册: mosswarden (自动启动 + 延迟启动 + 崩溃重启)"},
        {false, true, L"服务已注册: mosswarden (自动启动 + 崩溃重启)（延迟启动未生效）"},
        {true, false, L"服务已注册: mosswarden (自动启动 + 延迟启动)（崩溃重启未生效）"},
        {false, false, L"服务已注册: mosswarden (自动启动)（延迟启动未生效）（崩溃重启未生效）"},
    };
    for (const auto& c : cases) {
        ServiceSettingsResult applied;
        applied.description = true;
        applied.delayedStart = c.delayed;
        applied.failureActions = c.failure;
        EXPECT_EQ(RegistrationLine(applied), c.line);
    }
}

// The program path is quoted, --service follows, and an --ini value is quoted as well.
TEST(ServiceCommandLineTest, QuotesAPathWithSpaces) {
    EXPECT_EQ(ServiceCommandLine(L"C:\\Program Files\\moss warden\\mosswarden.exe"),
              L"\"C:\\Program Files\\moss warden\\mosswarden.exe\" --service");
    EXPECT_EQ(ServiceCommandLine(L"C:\\m\\mosswarden.exe", L"D:\\conf dir\\site.ini"),
              L"\"C:\\m\\mosswarden.exe\" --service --ini \"D:\\conf dir\\site.ini\"");
}

}  // namespace mw
