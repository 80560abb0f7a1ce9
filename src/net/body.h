// The one loop that copies a response body: read, write, progress, stall, size cap and stop.
#pragma once

#include <cstdint>
#include <string>

#include "net/http.h"
#include "net/outcome.h"
#include "net/progress.h"

namespace mw {

class StopSignal;

// Where the body goes and when the copy stops. At most one of file and memory is set; with
// neither the bytes are read and dropped.
struct BodyCopy {
    void* file = nullptr;           // a HANDLE open for writing, not owned
    std::string* memory = nullptr;  // bytes are appended here
    uint64_t want = 0;              // write at most this many bytes, then stop; 0: until the body ends
    uint64_t cap = 0;               // a body growing beyond this is TooBig; 0: no cap
    int stallSeconds = 0;           // no byte for this long is Stalled; 0 or less: no stall check
    int progressInterval = 0;       // seconds between "进度" lines; 0 or less: none from the loop
    ProgressState* progress = nullptr;
    const StopSignal* stop = nullptr;  // DownloadOptions::stop
};

// Copies the body of a sent request opened with BodyReceiveSeconds; copied (optional) gets the
// bytes written, also on failure. A read that waits stallSeconds without a byte is Stalled, not
// ReadFailed. Done also when the body ends before `want`: the caller compares the sizes.
NetOutcome CopyBody(HttpRequest& request, const BodyCopy& copy, uint64_t* copied = nullptr);

}  // namespace mw
