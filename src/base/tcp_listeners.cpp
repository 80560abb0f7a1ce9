// Which listening sockets are in the way of an address, and which ports a process serves, over plain records.
#include "base/tcp_listeners.h"

#include "base/decimal.h"

namespace mw {

uint32_t ParseIpv4(const std::wstring& text) {
    uint32_t address = 0;
    size_t pos = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const size_t dot = octet < 3 ? text.find(L'.', pos) : text.size();
        if (dot == std::wstring::npos) return 0;
        const Decimal value = ParseDecimal(text.substr(pos, dot - pos), kWholeText, 3);
        if (!value.valid || value.magnitude > 255) return 0;
        address = (address << 8) | static_cast<uint32_t>(value.magnitude);
        pos = dot + 1;
    }
    return address;
}

std::vector<TcpListener> ListenersInTheWay(const std::vector<TcpListener>& listeners, uint32_t address, uint16_t port) {
    std::vector<TcpListener> found;
    for (const TcpListener& listener : listeners) {
        if (listener.port == port && (listener.address == address || listener.address == 0 || address == 0)) {
            found.push_back(listener);
        }
    }
    return found;
}

std::vector<uint16_t> LocalPortsOf(const std::vector<TcpListener>& listeners, uint32_t pid) {
    std::vector<uint16_t> ports;
    for (const TcpListener& listener : listeners) {
        if (listener.pid == pid && (listener.address == 0 || (listener.address >> 24) == 127)) ports.push_back(listener.port);
    }
    return ports;
}

}  // namespace mw
