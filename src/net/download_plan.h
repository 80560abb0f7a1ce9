// Pure planning of a download: single or segmented, the byte ranges, segment file names, the URL order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/download_limits.h"
#include "net/probe.h"

namespace mw {

constexpr uint64_t kSegmentedMinimum = 4194304;  // files below 4 MiB take one connection
// The connector is about 30 MB; anything stated or sent beyond this is not it and would only fill the disk.
constexpr uint64_t kMaxDownloadSize = 268435456;

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
};

// Number of parallel segments for a probed resource; 1 means the single-connection path.
// An unknown size (0) cannot be split, so it also takes one connection.
int SegmentCount(uint64_t size, bool rangeSupported, int chunks);
// n ranges of size / n bytes each; the last one also takes the remainder. Needs size >= n >= 1.
std::vector<ByteRange> SegmentRanges(uint64_t size, int n);
// partPath + "." + index: where earlier versions kept each segment; removed with the record.
std::wstring SegmentPath(const std::wstring& partPath, int index);
// What identifies the remote file that a kept partial file belongs to, and how much of it is there.
struct SegmentIdentity {
    std::wstring url;
    uint64_t size = 0;
    std::wstring etag;          // empty when the server sent none
    std::wstring lastModified;  // empty when the server sent none
    int segments = 0;           // the ranges depend on the count; 1 for the partial file of one connection
    // Segments only: the bytes of each range that are in the partial file, from the range's start
    // (empty: none counted). Never more than the file holds: the file is flushed before they are written.
    std::vector<uint64_t> done;
};

// partPath + ".seg": the identity record kept beside the partial file.
std::wstring SegmentIdentityPath(const std::wstring& partPath);
// One "key=value" line (CR LF) per field; "done=" (the counts, comma-separated) only when there are counts.
std::wstring SegmentIdentityText(const SegmentIdentity& identity);
// True when text is a complete record; the fields are trimmed. Counts, when present, must be one per segment.
bool ParseSegmentIdentity(const std::wstring& text, SegmentIdentity* identity);
// Kept bytes may be continued only when every field but the counts is the same.
bool SameRemoteFile(const SegmentIdentity& kept, const SegmentIdentity& now);

// How one URL's resource is fetched, decided from its probe before a byte moves.
struct TransferPlan {
    int segments = 1;               // 1: one connection into target + ".part"; else all of them into it at their offsets
    SegmentIdentity identity;       // what the partial file belongs to (no counts)
    // The kept partial file is continued: its record names this remote file, for one connection
    // the server serves ranges of a stated size, and for segments the record counts each one's bytes.
    bool resume = false;
    std::vector<ByteRange> ranges;  // segments > 1: one per segment
    std::vector<uint64_t> kept;     // segments > 1: bytes of each range to keep (all 0 without resume)
};
// keptIdentity is the text of the record beside the kept partial file ("" when there is none).
TransferPlan PlanTransfer(const std::wstring& url, const ProbeResult& probe, int chunks,
                          const std::wstring& keptIdentity);
// The bytes of a range that a record counts, at most the range's length.
uint64_t KeptBytes(const ByteRange& range, uint64_t counted);

// The primary URL first, then every non-empty mirror in order.
std::vector<std::wstring> BuildUrlList(const std::wstring& primaryUrl, const std::vector<std::wstring>& mirrors);

}  // namespace mw
