// The tunnel check's decisions over plain values: the recorded processes, the owner of the answer, the reasons.
#include "supervisor/tunnel_check.h"

#include "base/paths.h"

namespace mw {

// A running process whose facts cannot be read counts as the recorded one; otherwise its start
// time and image path must both match, so a reused PID under another program is rejected, and an
// empty recorded image never matches.
bool IsRecordedProcess(uint64_t started, const std::wstring& image, const ProcessFacts& facts) {
    if (!facts.running) return false;
    if (!facts.readable) return true;
    return facts.started == started && !image.empty() && SamePath(facts.image, image);
}

// An answer belongs to the connector only when `port` is one of the ports its PID listens on; for
// example, owned ports {20241, 5000} with port 20241 give Answered, while port 8080 gives Foreign.
TunnelVerdict JudgeAnswer(const ReadyAnswer& answer, uint16_t port, uint32_t connectorPid,
                          const std::vector<TcpListener>& listeners) {
    if (!answer.answered) return TunnelVerdict::NoAnswer;
    for (uint16_t owned : LocalPortsOf(listeners, connectorPid)) {
        if (owned == port) return TunnelVerdict::Answered;
    }
    return TunnelVerdict::Foreign;
}

std::wstring TunnelProblemText(TunnelVerdict verdict, const RunState& state, const ReadyAnswer& ready,
                               const std::wstring& iniPath) {
    switch (verdict) {
        case TunnelVerdict::Unsupervised:
            return L"没有 mosswarden 在守护 " + iniPath;
        case TunnelVerdict::Waiting:
            return L"cloudflared 未运行，等待重启";
        case TunnelVerdict::ReadinessOff:
            return L"ini 里 metrics= 为空，没有就绪检查";
        case TunnelVerdict::PortUnknown:
            return L"还不知道 cloudflared 的 metrics 端口";
        case TunnelVerdict::NoAnswer:
            // The error text is appended only when the answer carried one.
            return state.metrics + L" 没有应答" + (ready.error.empty() ? std::wstring() : L": " + ready.error);
        case TunnelVerdict::Foreign:
            return L"应答的不是本 INI 的 cloudflared";
        case TunnelVerdict::Answered:
            break;
    }
    // Answered has no problem text, so it yields empty.
    return std::wstring();
}

}  // namespace mw
