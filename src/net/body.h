// The one loop that copies a response body: read, write, progress, stall, speed, deadline, size cap and stop.
#pragma once

#include <atomic>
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
    // Write at this offset of file and on (a segment sharing the partial file); null: at the file's position.
    const uint64_t* offset = nullptr;
    // Raised by the bytes of each completed write, for a reader on another thread; may be null.
    std::atomic<uint64_t>* landed = nullptr;
    std::string* memory = nullptr;  // bytes are appended here
    uint64_t want = 0;              // write at most this many bytes, then stop; 0: until the body ends
    uint64_t cap = 0;               // a body growing beyond this is TooBig; 0: no cap
    // No byte for this long is Stalled, less than 1 KB/s over this long TooSlow; 0 or less: neither.
    int stallSeconds = 0;
    int progressInterval = 0;       // seconds between "进度" lines; 0 or less: none from the loop
    uint64_t deadline = 0;          // GetTickCount64 value past which the copy is DeadlinePassed; 0: none
    int deadlineSeconds = 0;        // for that text
    ProgressState* progress = nullptr;
    const StopSignal* stop = nullptr;  // DownloadOptions::stop
};

// Copies the body of a sent request whose receive time-out is at most stallSeconds; copied
// (optional) gets the bytes written, also on failure. A read that waits stallSeconds without a byte
// is Stalled, not ReadFailed. Done also when the body ends before `want`: the caller compares the
// sizes.
NetOutcome CopyBody(HttpRequest& request, const BodyCopy& copy, uint64_t* copied = nullptr);

}  // namespace mw
