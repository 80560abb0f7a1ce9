// What "restart" reports from the state the stop reached and what the start said.
#include "app/commands/service.h"

#include <gtest/gtest.h>

#include "winsvc/service_control.h"

namespace mw {
namespace {

TEST(RestartCommandReportTest, NamesTheFirstReasonThereWasNoRestart) {
    const uint32_t stopPending = 3;
    const struct {
        const char* what;
        CommandReport report;
        int exitCode;
        const wchar_t* out;
        const wchar_t* err;
    } cases[] = {
        {"restarted", RestartCommandReport(kServiceStopped, true, false, L""), 0, L"已重启", L""},
        {"stop not reached", RestartCommandReport(stopPending, false, false, L""), 5, L"",
         L"未能重启: 服务未停止，当前状态: STOP_PENDING"},
        {"start failed", RestartCommandReport(kServiceStopped, false, false, L"服务未安装"), 5, L"", L"服务未安装"},
        {"someone else started it", RestartCommandReport(kServiceStopped, true, true, L""), 5, L"",
         L"未能重启: 服务停止后已被别处再次启动"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.report.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(c.report.out, c.out) << c.what;
        EXPECT_EQ(c.report.err, c.err) << c.what;
    }
}

}  // namespace
}  // namespace mw
