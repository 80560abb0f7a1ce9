// The listening IPv4 sockets with their owners, from GetExtendedTcpTable.
#include "base/tcp_listeners.h"

#include "base/text.h"
#include "base/win.h"

#include <winsock2.h>
#include <iphlpapi.h>

namespace mw {

bool ListTcpListeners(std::vector<TcpListener>* listeners, std::wstring* error) {
    std::vector<unsigned char> buffer(16384);
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the size query and the read: ask again with what it says it needs.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size + 4096);
    }
    // It returns its code instead of setting the last error.
    if (result != NO_ERROR) return Fail(error, ApiError(L"GetExtendedTcpTable 失败", result));
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    listeners->clear();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        TcpListener listener;
        // Both come in network byte order; the port in the low 16 bits.
        const uint32_t a = row.dwLocalAddr;
        listener.address = ((a & 0xFF) << 24) | ((a & 0xFF00) << 8) | ((a >> 8) & 0xFF00) | (a >> 24);
        listener.port = static_cast<uint16_t>(((row.dwLocalPort & 0xFF) << 8) | ((row.dwLocalPort >> 8) & 0xFF));
        listener.pid = row.dwOwningPid;
        listeners->push_back(listener);
    }
    return true;
}

}  // namespace mw
