// One small GET whose body is kept in memory: the network check's request.
#pragma once

#include <cstdint>
#include <string>

#include "net/outcome.h"

namespace mw {

// Reading stops one byte beyond this, so a longer body shows as longer than the limit.
constexpr uint64_t kSmallBodyLimit = 4194304;

struct SmallGet {
    NetOutcome outcome;   // Done when a 2xx response arrived and its body was read
    uint32_t status = 0;  // the HTTP status, also when it is not 2xx; 0 without a response
    std::string body;     // at most kSmallBodyLimit + 1 bytes
    bool viaProxy = false;
};

// No range; `proxy` as for a download (blank: WinHTTP's default). The whole request, the wait
// for the response headers included, ends within timeoutSeconds (and a watchdog's grace should a
// wait of WinHTTP's outlast it).
SmallGet HttpGetSmall(const std::wstring& url, const std::wstring& proxy, int timeoutSeconds);

}  // namespace mw
