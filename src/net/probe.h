// One-byte range request that tells whether a URL serves ranges and how large the resource is.
#pragma once

#include <cstdint>
#include <string>

#include "net/http_text.h"
#include "net/outcome.h"

namespace mw {

struct ProbeResult {
    NetOutcome outcome;           // Done for 200 or a 206 that answers the byte asked for
    uint64_t size = 0;            // 0 when the server did not state it
    bool rangeSupported = false;  // answered with 206
    uint32_t status = 0;          // 0 when no response was obtained
    std::wstring etag;            // the ETag and Last-Modified headers, empty when absent
    std::wstring lastModified;
};

// Never logs; the body is never read, except the first line of a short error page.
ProbeResult ProbeRange(const std::wstring& url, const HttpOpenOptions& options);

}  // namespace mw
