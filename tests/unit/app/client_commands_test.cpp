// The "clientcmd" lines: host name and port taken from the arguments.
#include "app/client_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_line.h"

namespace mw {
namespace {

TEST(ClientCommandLines, TheThirteenLines) {
    const std::vector<std::wstring> expected = {
        L"在【另一台电脑】（你要用来连过去的那台）上执行：",
        L"",
        L"  1) 装一份 cloudflared（Win10/11 直接用最新版即可）",
        L"  2) 建本地隧道口：",
        L"       cloudflared access rdp --hostname rdp.corp.example --url rdp://localhost:13389",
        L"  3) 另开一个窗口连桌面：",
        L"       mstsc /v:127.0.0.1:13389",
        L"",
        L"说明：",
        L"  - access 进程要一直开着，关掉就断；建议做成开机自启",
        L"  - 本地端口故意不用 3389，避免和客户端自己的远程桌面服务撞车",
        L"  - 首次连接会弹浏览器，用 Access 策略里放行的身份登录一次，令牌会缓存",
        L"  - 走 SSH 就把 rdp 换成 ssh，端口换成 22，然后 ssh -p 13389 user@127.0.0.1",
    };
    EXPECT_EQ(ClientCommandLines(ParseClientArgs({L"clientcmd", L"rdp.corp.example"})), expected);
}

// Ports 0, 65536, negative and non-numeric all fall back to 13389, so only 1 to 65535 is taken.
// When several bare words are given, the last one becomes the host. "--PORT" is not read as the
// port flag, so its value becomes the host, while "--INI" still consumes its value.
TEST(ClientCommandLines, HostAndPortTable) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring host;  // empty: none given
        // Expected port; 4294980686 below is 2^32 + 13390.
        int32_t port;
    } cases[] = {
        {{L"clientcmd"}, L"", 13389},
        {{L"clientcmd", L"rdp-host", L"--port", L"40000"}, L"rdp-host", 40000},
        {{L"clientcmd", L"--port", L"40000", L"rdp-host"}, L"rdp-host", 40000},
        {{L"clientcmd", L"--port", L"0"}, L"", 13389},
        {{L"clientcmd", L"h", L"--port", L"65536"}, L"h", 13389},
        {{L"clientcmd", L"h", L"--port", L"65535"}, L"h", 65535},
        {{L"clientcmd", L"h", L"--port", L"1"}, L"h", 1},
        {{L"clientcmd", L"h", L"--port", L"-22"}, L"h", 13389},
        {{L"clientcmd", L"h", L"--port", L"abc"}, L"h", 13389},
        // atoi rules: leading blanks and a sign, digits up to the first non-digit.
        {{L"clientcmd", L"h", L"--port", L"  +2222x9"}, L"h", 2222},
        // Would wrap to 13390 in 32 bits; saturates and falls back instead.
        {{L"clientcmd", L"h", L"--port", L"4294980686"}, L"h", 13389},
        {{L"clientcmd", L"h", L"--port", L"99999999999999999999999"}, L"h", 13389},
        {{L"clientcmd", L"--PORT", L"40000"}, L"40000", 13389},
        {{L"clientcmd", L"a", L"b"}, L"b", 13389},
        {{L"clientcmd", L"rdp-host", L"--port"}, L"rdp-host", 13389},
        // The INI path is never taken for the host.
        {{L"clientcmd", L"rdp-host", L"--ini", L"x.ini"}, L"rdp-host", 13389},
        {{L"clientcmd", L"--INI", L"x.ini"}, L"", 13389},
        {{L"clientcmd", L"--Verbose", L"h"}, L"h", 13389},
    };
    for (const Case& c : cases) {
        const ClientTarget target = ParseClientArgs(c.args);
        // The last argument labels a failure so the failing case can be found.
        const std::wstring& label = c.args.back();
        EXPECT_EQ(target.host, c.host) << label;
        EXPECT_EQ(target.port, c.port) << label;
    }
    // A ClientTarget is built directly, bypassing argument parsing, to check only where the host
    // and port are substituted.
    const std::vector<std::wstring> lines = ClientCommandLines({L"h", 40000});
    // ASSERT stops the test here, so the fixed indexes below stay in range.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[4], L"       cloudflared access rdp --hostname h --url rdp://localhost:40000");
    EXPECT_EQ(lines[6], L"       mstsc /v:127.0.0.1:40000");
    EXPECT_EQ(lines[12], L"  - 走 SSH 就把 rdp 换成 ssh，端口换成 22，然后 ssh -p 40000 user@127.0.0.1");
}

TEST(ClientCommandLines, AMissingHostSaysSoWithTheUsageLine) {
    const std::vector<std::wstring> lines = ClientHostMissingLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"缺少 <hostname>：填隧道里远程桌面那条路由的公网主机名");
    const std::vector<std::wstring> usage = UsageLines(L"C:\\m\\mosswarden.ini");
    // The second line must be one of the usage lines, whatever INI path the usage is built for.
    EXPECT_NE(std::find(usage.begin(), usage.end(), lines[1]), usage.end());
    // rfind with position 0 tests whether the line starts with the text.
    EXPECT_EQ(lines[1].rfind(L"  --clientcmd <hostname>", 0), 0u);
}

}  // namespace
}  // namespace mw
