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

// The service is acted on when it is this INI's (or whose it is cannot be told); otherwise this INI's
// daemon, and when none runs, nothing: the other INI's tunnel must not be stopped.
TEST(ChooseServiceCommandTargetTest, OnlyThisInisSupervisor) {
    const std::wstring ini = L"C:\\a\\mosswarden.ini";
    ServiceSupervision none;
    ServiceSupervision ours;
    ours.installed = ours.targetKnown = true;
    ours.target = {L"C:\\A\\mosswarden.exe", L"c:/a/MOSSWARDEN.ini"};
    ServiceSupervision other = ours;
    other.target = {L"D:\\b\\mosswarden.exe", L"D:\\b\\mosswarden.ini"};
    ServiceSupervision unreadable;
    unreadable.installed = true;
    using T = ServiceCommandTarget;
    const struct {
        const char* what;
        const ServiceSupervision& service;
        bool daemonRuns;
        T target;
    } cases[] = {
        {"nothing installed, nothing runs: the service's own error", none, false, T::Service},
        {"nothing installed, this INI's daemon", none, true, T::Daemon},
        {"this INI's service", ours, false, T::Service},
        {"this INI's service, even beside a daemon", ours, true, T::Service},
        {"another INI's service and this INI's daemon", other, true, T::Daemon},
        {"another INI's service alone", other, false, T::OtherIni},
        {"a service whose INI cannot be read", unreadable, false, T::Service},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseServiceCommandTarget(c.service, ini, c.daemonRuns), c.target) << c.what;
    EXPECT_EQ(ServiceSupervisesText(L"D:\\b\\mosswarden.ini"), L"服务 mosswarden 守护的是 D:\\b\\mosswarden.ini");
}

}  // namespace
}  // namespace mw
