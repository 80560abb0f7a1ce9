// The metrics address over plain values: the setting, the connector's line, the port confirmed.
#include "supervisor/metrics.h"

#include "base/decimal.h"
#include "base/tcp_listeners.h"
#include "base/text.h"
#include "supervisor/readiness.h"

namespace mw {

// Port 0 lets the connector bind any free loopback port; the port it really got is learned
// afterwards through MetricsPortOfLine and ConfirmMetricsPort.
const wchar_t kAutoMetricsAddress[] = L"127.0.0.1:0";

namespace {

uint16_t PortNumber(const std::wstring& text) {
    // At most five digits, and anything outside 1..65535 gives 0, so "0", "65536" and "abc" all
    // read as no port.
    const Decimal number = ParseDecimal(text, kWholeText, 5);
    if (!number.valid || number.magnitude < 1 || number.magnitude > 65535) return 0;
    return static_cast<uint16_t>(number.magnitude);
}

}  // namespace

// A blank setting keeps the default Off choice, and "auto" in any letter case gives Auto. Only a
// setting that ReadyUrl accepts (a local host with a valid port) becomes Fixed. Anything else,
// such as a remote host or a missing port, is passed on as Unchecked.
MetricsChoice ChooseMetrics(const std::wstring& setting) {
    MetricsChoice choice;
    const std::wstring text = TrimText(setting);
    if (text.empty()) return choice;
    if (ToLowerAscii(text) == L"auto") {
        choice.kind = MetricsKind::Auto;
        choice.address = kAutoMetricsAddress;
        return choice;
    }
    choice.address = text;
    if (ReadyUrl(text).empty()) {
        choice.kind = MetricsKind::Unchecked;
        return choice;
    }
    choice.kind = MetricsKind::Fixed;
    // ReadyUrl already found a colon, so colon is never npos here; splitting at the last colon
    // keeps "[::1]:9090" apart as host "[::1]" and port 9090.
    const size_t colon = text.rfind(L':');
    choice.port = PortOfAddress(text);
    const std::wstring host = ToLowerAscii(text.substr(0, colon));
    if (host.empty() || host == L"0.0.0.0") {
        choice.checkable = true;
    } else if (host == L"localhost") {
        choice.checkable = true;
        choice.ipv4 = 0x7F000001;
    } else {
        // When ParseIpv4 gives 0, checkable stays false and the port's holder is not looked up.
        choice.ipv4 = ParseIpv4(host);
        choice.checkable = choice.ipv4 != 0;
    }
    return choice;
}

uint16_t MetricsPortOfLine(const std::wstring& line) {
    const std::wstring marker = L"Starting metrics server on ";
    const size_t at = line.find(marker);
    if (at == std::wstring::npos) return 0;
    const size_t start = at + marker.size();
    size_t end = line.find(L"/metrics", start);
    if (end == std::wstring::npos) end = line.find_first_of(L" \t", start);
    return PortOfAddress(line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
}

// The announced port counts only when it is really among the listening ones. Otherwise a lone
// listening port is taken: announced 0 with {52000} gives 52000, while {52000, 52001} with no
// match gives 0.
uint16_t ConfirmMetricsPort(uint16_t announced, const std::vector<uint16_t>& listening) {
    for (uint16_t port : listening) {
        if (announced != 0 && port == announced) return announced;
    }
    return listening.size() == 1 ? listening[0] : 0;
}

std::wstring LoopbackAddress(uint16_t port) { return FormatText(L"127.0.0.1:%u", unsigned(port)); }

uint16_t PortOfAddress(const std::wstring& address) {
    const size_t colon = address.rfind(L':');
    return colon == std::wstring::npos ? 0 : PortNumber(address.substr(colon + 1));
}

std::wstring PortHolderText(uint32_t pid, const std::wstring& programName) {
    if (!programName.empty()) return FormatText(L"%s（PID %u）", programName.c_str(), unsigned(pid));
    if (pid == 4) return L"PID 4（系统内核，多为 HTTP.sys 的 URL 保留）";
    return FormatText(L"PID %u", unsigned(pid));
}

std::wstring MetricsTakenText(const std::wstring& address, const std::wstring& holder) {
    return L"metrics 地址 " + address + L" 已被 " + holder + L" 占用，cloudflared 改用自动选择的空闲端口";
}

std::wstring MetricsLearnedText(uint32_t pid, const std::wstring& address) {
    return FormatText(L"cloudflared（PID %u）的 metrics 地址: ", unsigned(pid)) + address;
}

std::wstring MetricsUnknownText() {
    return L"还不知道 cloudflared 的 metrics 端口（没看到 \"Starting metrics server on\"，也没查到它在监听的端口），暂不做就绪检查";
}

}  // namespace mw
