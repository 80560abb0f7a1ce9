// The fixed registration of the service and the display names of its states.
#include "winsvc/service_control.h"

#include "base/text.h"

namespace mw {

const wchar_t kServiceName[] = L"mosswarden";
const wchar_t kServiceDisplayName[] = L"mosswarden (Cloudflare Tunnel 守护)";
const wchar_t kServiceDescription[] = L"自动下载并守护 cloudflared，把本机端口通过 Cloudflare Tunnel 暴露出去";

// Both paths are quoted so spaces survive, e.g. "C:\Program Files\mw\m.exe" with INI "D:\a.ini"
// gives "\"C:\Program Files\mw\m.exe\" --service --ini \"D:\a.ini\"".
std::wstring ServiceCommandLine(const std::wstring& exePath, const std::wstring& iniPath) {
    std::wstring line = L"\"" + exePath + L"\" --service";
    if (!iniPath.empty()) line += L" --ini \"" + iniPath + L"\"";
    return line;
}

// Whether the description was applied is not reported. E.g. delayed start on and failure actions
// off gives "服务已注册: mosswarden (自动启动 + 延迟启动)（崩溃重启未生效）".
std::wstring RegistrationLine(const ServiceSettingsResult& applied) {
    std::wstring line = L"服务已注册: mosswarden (自动启动";
    if (applied.delayedStart) line += L" + 延迟启动";
    if (applied.failureActions) line += L" + 崩溃重启";
    line += L")";
    if (!applied.delayedStart) line += L"（延迟启动未生效）";
    if (!applied.failureActions) line += L"（崩溃重启未生效）";
    return line;
}

// Cases 1 to 7 follow the order of Windows' SERVICE_* state values; any other value, e.g. 9, gives
// "UNKNOWN(9)".
std::wstring ServiceStateName(uint32_t state) {
    switch (state) {
        case 1: return L"STOPPED";
        case 2: return L"START_PENDING";
        case 3: return L"STOP_PENDING";
        case 4: return L"RUNNING";
        case 5: return L"CONTINUE_PENDING";
        case 6: return L"PAUSE_PENDING";
        case 7: return L"PAUSED";
        default: return FormatText(L"UNKNOWN(%u)", static_cast<unsigned>(state));
    }
}

}  // namespace mw
