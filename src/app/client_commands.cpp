// The "clientcmd" instructions: argument rules and the printed lines.
#include "app/client_commands.h"

#include "app/command_line.h"
#include "base/decimal.h"
#include "base/text.h"

namespace mw {

namespace {

const int32_t kDefaultPort = 13389;

// Like the runtime's wide atoi (blanks, a sign, digits up to the first non-digit, 0 without any),
// but saturating: a huge number must not wrap around into a valid port.
int32_t ParsePort(const std::wstring& text) { return SaturatedInt32(ParseDecimal(text, kSkipBlanks | kAllowSign)); }

}  // namespace

ClientTarget ParseClientArgs(const std::vector<std::wstring>& args) {
    ClientTarget target;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--port") {
            if (i + 1 < args.size()) target.port = ParsePort(args[++i]);
        } else if (ToLowerAscii(args[i]) == L"--ini") {
            ++i;  // its value is the INI path, never the host
        } else if (!StartsWithNoCase(args[i], L"--")) {
            target.host = args[i];
        }
    }
    if (target.port < 1 || target.port > 65535) target.port = kDefaultPort;
    return target;
}

std::vector<std::wstring> ClientCommandLines(const ClientTarget& target) {
    const std::wstring& host = target.host;
    const std::wstring p = FormatText(L"%d", static_cast<int>(target.port));
    return {
        L"在【另一台电脑】（你要用来连过去的那台）上执行：",
        L"",
        L"  1) 装一份 cloudflared（Win10/11 直接用最新版即可）",
        L"  2) 建本地隧道口：",
        L"       cloudflared access rdp --hostname " + host + L" --url rdp://localhost:" + p,
        L"  3) 另开一个窗口连桌面：",
        L"       mstsc /v:127.0.0.1:" + p,
        L"",
        L"说明：",
        L"  - access 进程要一直开着，关掉就断；建议做成开机自启",
        L"  - 本地端口故意不用 3389，避免和客户端自己的远程桌面服务撞车",
        L"  - 首次连接会弹浏览器，用 Access 策略里放行的身份登录一次，令牌会缓存",
        L"  - 走 SSH 就把 rdp 换成 ssh，端口换成 22，然后 ssh -p " + p + L" user@127.0.0.1",
    };
}

std::vector<std::wstring> ClientHostMissingLines() {
    return {L"缺少 <hostname>：填隧道里远程桌面那条路由的公网主机名", kClientCmdUsageLine};
}

}  // namespace mw
