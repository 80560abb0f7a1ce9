// Readiness decisions over plain values: the address asked, the body read and the restart rule.
#include "supervisor/readiness.h"

#include "base/decimal.h"
#include "base/text.h"

namespace mw {

namespace {

// This is a prefix test only, so any host that starts with "127." passes.
bool IsLocalHost(const std::wstring& host) {
    const std::wstring lower = ToLowerAscii(host);
    return lower == L"localhost" || lower == L"[::1]" || lower.rfind(L"127.", 0) == 0;
}

}  // namespace

std::wstring ReadyUrl(const std::wstring& metrics) {
    const std::wstring text = TrimText(metrics);
    const size_t colon = text.rfind(L':');
    if (colon == std::wstring::npos) return std::wstring();
    std::wstring host = text.substr(0, colon);
    const std::wstring port = text.substr(colon + 1);
    const Decimal number = ParseDecimal(port, kWholeText, 5);
    if (!number.valid || number.magnitude < 1 || number.magnitude > 65535) return std::wstring();
    if (host.empty() || host == L"0.0.0.0") host = L"127.0.0.1";
    if (!IsLocalHost(host)) return std::wstring();
    for (wchar_t c : host) {
        const bool ok = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'.' ||
                        c == L'-' || c == L'[' || c == L']' || c == L':';
        if (!ok) return std::wstring();
    }
    return L"http://" + host + L":" + port + L"/ready";
}

bool ParseReadyConnections(const std::string& body, int32_t* count) {
    const std::string key = "\"readyConnections\"";
    size_t at = body.find(key);
    if (at == std::string::npos) return false;
    size_t pos = at + key.size();
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == ':')) ++pos;
    // Nine digits at the most always fit.
    const Decimal value = ParseDecimal(body.substr(pos), 0, 9);
    if (!value.valid) return false;
    *count = static_cast<int32_t>(value.magnitude);
    return true;
}

bool IsReady(const ReadyAnswer& answer) {
    return answer.answered && answer.status == 200 && answer.connections > 0;
}

ReadinessStep ObserveReadiness(ReadinessWatch& watch, const ReadyAnswer& answer, uint64_t now,
                               int32_t unreadyRestartSec) {
    ReadinessStep step;
    if (answer.answered) {
        // A non-200 answer counts as 0 for the change line. No answer at all leaves lastCount
        // alone, so a failed poll logs no change.
        const int32_t count = answer.status == 200 ? answer.connections : 0;
        if (count != watch.lastCount) {
            step.info = FormatText(L"隧道可用连接: %d → %d", int(watch.lastCount), int(count));
            watch.lastCount = count;
        }
    }
    if (IsReady(answer)) {
        watch.readySinceTick = now;
        return step;
    }
    if (unreadyRestartSec <= 0) return step;
    // With a limit of 60 s and the last ready answer at tick 100000, a poll at 160000 gives 60000
    // ms and asks for a restart. Later polls keep asking until the caller resets the watch.
    const uint64_t unreadyMs = now - watch.readySinceTick;
    if (unreadyMs >= static_cast<uint64_t>(unreadyRestartSec) * 1000) {
        step.restart = true;
        step.warn = FormatText(L"隧道已 %u 秒没有可用连接，重启 cloudflared", static_cast<unsigned>(unreadyMs / 1000));
    }
    return step;
}

}  // namespace mw
