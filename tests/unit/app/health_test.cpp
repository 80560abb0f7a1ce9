// The "health" line and exit code for each answer.
#include "app/commands/health.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

HealthAnswer Answer(const wchar_t* metrics, uint32_t status, int32_t connections) {
    HealthAnswer a;
    a.metrics = metrics;
    a.ready.answered = true;
    a.ready.status = status;
    a.ready.connections = connections;
    return a;
}

TEST(Health, LineAndExitCode) {
    HealthAnswer none;
    none.metrics = L"127.0.0.1:20241";
    none.ready.error = L"12029: 连接不上";
    HealthAnswer unreadable;
    unreadable.settingsError = L"读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)";
    struct Case {
        HealthAnswer answer;
        const wchar_t* line;
        int code;
    } cases[] = {
        {Answer(L"127.0.0.1:20241", 200, 4), L"健康: 就绪（4 条连接）", 0},
        {Answer(L"127.0.0.1:20241", 503, 0), L"健康: 未就绪（0 条连接）", 1},
        {Answer(L"127.0.0.1:20241", 200, 0), L"健康: 未就绪（0 条连接）", 1},
        {none, L"健康: 未运行（127.0.0.1:20241 没有应答: 12029: 连接不上）", 2},
        {HealthAnswer(), L"健康: 未运行（ini 里 metrics= 为空，没有就绪检查）", 2},
        {unreadable, L"健康: 未运行（读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)）", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HealthLine(c.answer), c.line);
        EXPECT_EQ(HealthExitCode(c.answer), c.code);
    }
}

}  // namespace
}  // namespace mw
