// Where the connector's metrics server listens: what the setting means, the line that names the port
// the connector chose, and the supervisor's words about it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// What the connector gets as TUNNEL_METRICS for "auto": any free port of the loopback address.
extern const wchar_t kAutoMetricsAddress[];  // "127.0.0.1:0"

enum class MetricsKind {
    Off,        // empty: no TUNNEL_METRICS, no readiness watch
    Auto,       // the connector picks a free port and names it in its output
    Fixed,      // a host:port of this machine
    Unchecked,  // anything else: passed on as written, not asked
};

struct MetricsChoice {
    MetricsKind kind = MetricsKind::Off;
    std::wstring address;    // TUNNEL_METRICS: kAutoMetricsAddress for Auto, the setting otherwise
    bool checkable = false;  // Fixed on an IPv4 address: whether another program holds it can be seen
    uint32_t ipv4 = 0;       // that address (0: every address), as TcpListener holds it
    uint16_t port = 0;       // Fixed: its port
};

MetricsChoice ChooseMetrics(const std::wstring& setting);

// The port of "Starting metrics server on <host>:<port>/metrics"; 0 for any other line.
uint16_t MetricsPortOfLine(const std::wstring& line);

// The port a connector serves its metrics on: the one its line announced when it listens there, else
// its only local listening port; 0 while neither tells (the line may change between versions).
uint16_t ConfirmMetricsPort(uint16_t announced, const std::vector<uint16_t>& listening);

// "127.0.0.1:<port>", and the port of a "host:port"; 0 when it has none.
std::wstring LoopbackAddress(uint16_t port);
uint16_t PortOfAddress(const std::wstring& address);

// Who holds a port: "<program>（PID n）", or only "PID n" when its program cannot be read (PID 4 is
// the kernel, whose HTTP.sys serves URL reservations).
std::wstring PortHolderText(uint32_t pid, const std::wstring& programName);
// The WARN when a fixed metrics address is taken: the connector then starts on a free port.
std::wstring MetricsTakenText(const std::wstring& address, const std::wstring& holder);
// The INFO once the port of a run is known, and the WARN when it is not known at the first readiness check.
std::wstring MetricsLearnedText(uint32_t pid, const std::wstring& address);
std::wstring MetricsUnknownText();

}  // namespace mw
