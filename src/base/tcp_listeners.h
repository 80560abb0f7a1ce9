// The TCP ports this machine listens on, and whose they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// One listening IPv4 socket. The address has its first octet in the high byte; 0 is every address.
struct TcpListener {
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t pid = 0;  // its owner; Wine shows 0 for a socket its process has not yet used itself
};

// "a.b.c.d" of an address as TcpListener holds it; 0 for text that is not one.
uint32_t ParseIpv4(const std::wstring& text);

// The listeners on `port` that a socket bound to `address` would collide with: the same address, or
// either side bound to every address.
std::vector<TcpListener> ListenersInTheWay(const std::vector<TcpListener>& listeners, uint32_t address, uint16_t port);

// The ports `pid` listens on where this machine can reach them (127.x or every address), in table order.
std::vector<uint16_t> LocalPortsOf(const std::vector<TcpListener>& listeners, uint32_t pid);

// GetExtendedTcpTable with the owners of the listening sockets (iphlpapi, bound from System32).
bool ListTcpListeners(std::vector<TcpListener>* listeners, std::wstring* error = nullptr);

}  // namespace mw
