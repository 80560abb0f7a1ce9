// The per-URL transfer steps: probe, then a segmented or a single-connection download into target.part.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/handles.h"
#include "net/download.h"
#include "net/download_plan.h"
#include "net/http_text.h"
#include "net/outcome.h"
#include "net/probe.h"
#include "net/progress.h"

namespace mw {

// What every request of one URL attempt shares; read-only while its transfers run.
struct UrlTransfer {
    std::wstring url;
    std::wstring proxy;     // the effective proxy for this URL (the driver's ProxyForUrl)
    std::wstring partPath;  // target + ".part"
    int timeoutSeconds = 600;
    int stallSeconds = 60;
    int progressInterval = 3;
    uint64_t deadline = 0;          // GetTickCount64 value by which the attempt is over (timeout); 0: none
    RequestWatch* watch = nullptr;  // the attempt's watchdog, not owned
    const StopSignal* stop = nullptr;
};

// The options of every request of the attempt: the proxy, the header and read limit
// min(timeout, stall), the attempt's deadline and watchdog.
HttpOpenOptions AttemptRequestOptions(const UrlTransfer& transfer);

struct UrlAttempt {
    NetOutcome outcome;
    uint32_t status = 0;  // the probe's HTTP status; 0 when there was no response
};

// Probe and transfer from one URL into options.target + ".part" over `proxy` (options.proxy is the
// driver's setting, not read here), with a final progress line once the probe succeeded. Every
// wait ends by `deadline` (0: timeoutSeconds from now). The partial file or the segment files of a
// failed attempt are kept with their identity record, and continued by the next attempt for the
// same remote file; files of another remote file are removed before this one's are written.
UrlAttempt DownloadFromUrl(const std::wstring& url, const std::wstring& proxy, const DownloadOptions& options,
                           uint64_t deadline = 0, RequestWatch* watch = nullptr);

// A connection that ends early after it delivered data (a reset, or a clean close before the
// stated length) is taken up again at once where it stopped, as a lossy link cuts connections
// every few MiB; a try that brought nothing ends the transfer.
constexpr int kCutRetries = 32;

// Done when the partial file holds the complete resource the probe described (its size and range
// support). The partial file is continued only under a record of the same remote file, with
// If-Range when the server named a validator; otherwise it is removed first. A 200 answer starts
// over.
NetOutcome DownloadSingle(const UrlTransfer& transfer, const ProbeResult& probe, ProgressState* progress);

// The plan's segments in parallel, each written at its offset of the partial file, which is set to
// the planned size first. A failed attempt leaves the partial file and its record with the bytes
// of each segment counted, for the next attempt at the same remote file.
NetOutcome DownloadSegmented(const UrlTransfer& transfer, const TransferPlan& plan, ProgressState& progress);

// One byte range of a segmented download; written only by its worker thread while it runs.
struct Segment {
    const UrlTransfer* transfer = nullptr;
    void* file = nullptr;  // the partial file, shared by every segment, not owned
    ByteRange range;
    uint64_t total = 0;  // the resource's size, which every answer must state
    // Bytes of the range in the partial file, from its first byte: kept from an earlier try, and
    // raised as each write completes (read by the thread that saves the record).
    std::atomic<uint64_t> done{0};
    std::wstring etag;  // the probe's ETag; a segment answered with another one is RemoteChanged
    ProgressState* progress = nullptr;
    bool cut = false;  // the last try ended early after at least one byte
    NetOutcome outcome;
};

// Fetches the missing part of the segment's range into the partial file (nothing when it is
// complete); a 200 answer is usable only for a request starting at byte 0.
NetOutcome RunSegment(Segment& segment);
// Removes the record that says whose the kept bytes are, and any segment file an earlier version left.
void DiscardSegments(const std::wstring& partPath);
// The identity record kept beside the partial or segment files; empty when there is none.
std::wstring KeptIdentityText(const std::wstring& partPath);
// Writes the identity record without following a link planted in its place.
NetOutcome WriteIdentityRecord(const std::wstring& partPath, const SegmentIdentity& identity);
// Opens a file of the download for writing at `keep` bytes (cutting off anything beyond it, or
// extending it to that length), or empty when keep is 0, never through a link: failure `result`
// names the path, LinkRefused a link. *found (optional) gets the file's length before.
NetOutcome OpenDownloadFile(const std::wstring& path, uint64_t keep, NetResult result, UniqueHandle* file,
                            uint64_t* found = nullptr);
// Sets an open download file to `length` bytes (WriteFailed naming path when that fails: no room).
NetOutcome SetDownloadFileLength(void* file, uint64_t length, const std::wstring& path);

}  // namespace mw
