// What the connecting computer has to run to reach this machine's Remote Desktop through the tunnel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// The tunnel's public host name and the local port the client listens on.
struct ClientTarget {
    std::wstring host;  // empty when the arguments name none
    int32_t port = 13389;
};

// From the argument list (index 0 is the command word): the last argument that is no option and no
// "--ini" value is the host, "--port" (exact case) takes the next one.
ClientTarget ParseClientArgs(const std::vector<std::wstring>& args);

// The 13 lines for a target with a host.
std::vector<std::wstring> ClientCommandLines(const ClientTarget& target);

// What "clientcmd" without a host prints on standard error: why, then its usage line.
std::vector<std::wstring> ClientHostMissingLines();

}  // namespace mw
