// The "health" line and exit code for each check.
#include "app/commands/health.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Builds a check whose verdict is Answered with a readiness reply carrying the given status and
// connection count. No problem text is set.
HealthAnswer Answered(uint32_t status, int32_t connections) {
    HealthAnswer a;
    a.check.verdict = TunnelVerdict::Answered;
    a.check.asked = true;
    a.check.ready.answered = true;
    a.check.ready.status = status;
    a.check.ready.connections = connections;
    return a;
}

// Sets only a verdict and its problem text, leaving the readiness reply unanswered.
HealthAnswer Problem(TunnelVerdict verdict, const wchar_t* problem) {
    HealthAnswer a;
    a.check.verdict = verdict;
    a.check.problem = problem;
    return a;
}

// Ready needs status 200 and at least one connection, giving exit 0. Status 503, or 200 with zero
// connections, both print "未就绪" and give exit 1. Every other verdict, and a settings error, print
// "未运行" with the problem in full-width parentheses and give exit 2.
TEST(Health, LineAndExitCode) {
    HealthAnswer unreadable;
    // The answer keeps a default check and only a settings error. The last row expects that error
    // shown in the place of a problem text.
    unreadable.settingsError = L"读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)";
    struct Case {
        HealthAnswer answer;
        const wchar_t* line;
        int code;
    } cases[] = {
        {Answered(200, 4), L"健康: 就绪（4 条连接）", 0},
        {Answered(503, 0), L"健康: 未就绪（0 条连接）", 1},
        {Answered(200, 0), L"健康: 未就绪（0 条连接）", 1},
        {Problem(TunnelVerdict::NoAnswer, L"127.0.0.1:54321 没有应答: 12029: 连接不上"),
         L"健康: 未运行（127.0.0.1:54321 没有应答: 12029: 连接不上）", 2},
        {Problem(TunnelVerdict::Foreign, L"应答的不是本 INI 的 cloudflared"),
         L"健康: 未运行（应答的不是本 INI 的 cloudflared）", 2},
        {Problem(TunnelVerdict::Unsupervised, L"没有 mosswarden 在守护 C:\\m\\mosswarden.ini"),
         L"健康: 未运行（没有 mosswarden 在守护 C:\\m\\mosswarden.ini）", 2},
        {Problem(TunnelVerdict::Waiting, L"cloudflared 未运行，等待重启"), L"健康: 未运行（cloudflared 未运行，等待重启）", 2},
        {unreadable, L"健康: 未运行（读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)）", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HealthLine(c.answer), c.line);
        EXPECT_EQ(HealthExitCode(c.answer), c.code);
    }
}

}  // namespace
}  // namespace mw
