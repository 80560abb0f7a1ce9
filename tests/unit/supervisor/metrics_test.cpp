// The metrics setting, the connector's line that names its port, the port confirmed, the words about a taken address.
#include "supervisor/metrics.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw {
namespace {

TEST(Metrics, WhatTheSettingMeans) {
    struct Case {
        const wchar_t* setting;
        MetricsKind kind;
        const wchar_t* address;
        bool checkable;
        uint32_t ipv4;
        uint16_t port;
    } cases[] = {
        {L"", MetricsKind::Off, L"", false, 0, 0},
        {L"  ", MetricsKind::Off, L"", false, 0, 0},
        {L"auto", MetricsKind::Auto, L"127.0.0.1:0", false, 0, 0},
        {L" Auto ", MetricsKind::Auto, L"127.0.0.1:0", false, 0, 0},
        {L"127.0.0.1:20241", MetricsKind::Fixed, L"127.0.0.1:20241", true, 0x7F000001, 20241},
        {L"127.0.0.2:9", MetricsKind::Fixed, L"127.0.0.2:9", true, 0x7F000002, 9},
        {L"localhost:20241", MetricsKind::Fixed, L"localhost:20241", true, 0x7F000001, 20241},
        {L"0.0.0.0:20241", MetricsKind::Fixed, L"0.0.0.0:20241", true, 0, 20241},
        {L":20241", MetricsKind::Fixed, L":20241", true, 0, 20241},
        {L"[::1]:20241", MetricsKind::Fixed, L"[::1]:20241", false, 0, 20241},
        {L"192.0.2.7:20241", MetricsKind::Unchecked, L"192.0.2.7:20241", false, 0, 0},
        {L"127.0.0.1:0", MetricsKind::Unchecked, L"127.0.0.1:0", false, 0, 0},
        {L"127.0.0.1:99999", MetricsKind::Unchecked, L"127.0.0.1:99999", false, 0, 0},
        {L"automatic", MetricsKind::Unchecked, L"automatic", false, 0, 0},
    };
    for (const Case& c : cases) {
        const MetricsChoice choice = ChooseMetrics(c.setting);
        EXPECT_EQ(choice.kind, c.kind) << c.setting;
        EXPECT_EQ(choice.address, c.address) << c.setting;
        // checkable is set only for Fixed rows whose host maps to an IPv4 value; [::1] is Fixed
        // with its port but not checkable.
        EXPECT_EQ(choice.checkable, c.checkable) << c.setting;
        EXPECT_EQ(choice.ipv4, c.ipv4) << c.setting;
        EXPECT_EQ(choice.port, c.port) << c.setting;
    }
}

// MetricsPortOfLine reads the digits after the host that follows "Starting metrics server on". The
// host may be in brackets, and "/metrics" or other text may follow. A missing phrase, an empty
// port, port 0 or a value above 65535 all give 0, as does a bind error line that only mentions an
// address.
TEST(Metrics, ThePortTheConnectorsLineNames) {
    struct Case {
        const wchar_t* line;
        uint16_t port;
    } cases[] = {
        {L"2023-10-31T00:00:00Z INF Starting metrics server on 127.0.0.1:54321/metrics", 54321},
        {L"INF Starting metrics server on [::1]:20241/metrics", 20241},
        {L"INF Starting metrics server on 127.0.0.1:8080 (old form)", 8080},
        {L"INF Starting metrics server on 127.0.0.1:0/metrics", 0},
        {L"INF Starting metrics server on 127.0.0.1:65536/metrics", 0},
        {L"INF Starting metrics server on 127.0.0.1:/metrics", 0},
        {L"INF Starting metrics server on nothing", 0},
        {L"ERR Error opening metrics server listener error=\"listen tcp 127.0.0.1:20241: bind\"", 0},
        {L"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MetricsPortOfLine(c.line), c.port) << c.line;
}

// ConfirmMetricsPort trusts the announced port only if the connector listens on it. Otherwise it
// takes the one listening port when there is exactly one, and returns 0 for none or several. For
// example, announced 54321 with {41000} gives 41000, but {41000, 41001} gives 0 whatever was
// announced.
TEST(Metrics, TheAnnouncedPortCountsOnlyWhereTheConnectorListens) {
    struct Case {
        uint16_t announced;
        std::vector<uint16_t> listening;
        uint16_t port;
    } cases[] = {
        {54321, {54321}, 54321},
        {54321, {7844, 54321}, 54321},
        // The line changed or was never seen: its only port.
        {0, {41000}, 41000},
        {54321, {41000}, 41000},
        // Not known yet.
        {0, {}, 0},
        {54321, {}, 0},
        {0, {41000, 41001}, 0},
        {54321, {41000, 41001}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfirmMetricsPort(c.announced, c.listening), c.port) << c.announced;
}

TEST(Metrics, Words) {
    EXPECT_EQ(LoopbackAddress(54321), L"127.0.0.1:54321");
    EXPECT_EQ(PortOfAddress(L"127.0.0.1:54321"), 54321);
    EXPECT_EQ(PortOfAddress(L"nothing"), 0);
    EXPECT_EQ(PortHolderText(1234, L"nginx.exe"), L"nginx.exe（PID 1234）");
    EXPECT_EQ(PortHolderText(1234, L""), L"PID 1234");
    // PID 4 with no image name gets an added note naming the kernel as the holder.
    EXPECT_EQ(PortHolderText(4, L""), L"PID 4（系统内核，多为 HTTP.sys 的 URL 保留）");
    // The holder text is inserted unchanged between the address and the rest of the message.
    EXPECT_EQ(MetricsTakenText(L"127.0.0.1:20241", L"nginx.exe（PID 1234）"),
              L"metrics 地址 127.0.0.1:20241 已被 nginx.exe（PID 1234） 占用，cloudflared 改用自动选择的空闲端口");
    EXPECT_EQ(MetricsLearnedText(3080, L"127.0.0.1:54321"), L"cloudflared（PID 3080）的 metrics 地址: 127.0.0.1:54321");
    EXPECT_EQ(MetricsUnknownText(), L"还不知道 cloudflared 的 metrics 端口（没看到 \"Starting metrics server on\"，"
                                    L"也没查到它在监听的端口），暂不做就绪检查");
}

}  // namespace
}  // namespace mw
