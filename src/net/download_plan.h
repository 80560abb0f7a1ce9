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
// partPath + "." + index.
std::wstring SegmentPath(const std::wstring& partPath, int index);
// What identifies the remote file that a kept partial file or set of segment files belongs to.
struct SegmentIdentity {
    std::wstring url;
    uint64_t size = 0;
    std::wstring etag;          // empty when the server sent none
    std::wstring lastModified;  // empty when the server sent none
    int segments = 0;           // the ranges depend on the count; 1 for the partial file of one connection
};

// partPath + ".seg": the identity record kept beside the partial file or the segment files.
std::wstring SegmentIdentityPath(const std::wstring& partPath);
// One "key=value" line (CR LF) per field.
std::wstring SegmentIdentityText(const SegmentIdentity& identity);
// True when text is a complete record; the fields are trimmed.
bool ParseSegmentIdentity(const std::wstring& text, SegmentIdentity* identity);
// Kept bytes may be continued only when every field is the same.
bool SameRemoteFile(const SegmentIdentity& kept, const SegmentIdentity& now);

// How one URL's resource is fetched, decided from its probe before a byte moves.
struct TransferPlan {
    int segments = 1;               // 1: one connection into target + ".part"
    SegmentIdentity identity;       // what the partial file or the segment files belong to
    // The kept files are continued: their record names this remote file, and for one connection
    // the server serves ranges of a stated size.
    bool resume = false;
    std::vector<ByteRange> ranges;  // segments > 1: one per segment
};
// keptIdentity is the text of the record beside the kept files ("" when there is none).
TransferPlan PlanTransfer(const std::wstring& url, const ProbeResult& probe, int chunks,
                          const std::wstring& keptIdentity);
// The bytes of a range that its kept segment file holds: the file's size, at most the range's length.
uint64_t KeptBytes(const ByteRange& range, uint64_t fileSize);

// The primary URL first, then every non-empty mirror in order.
std::vector<std::wstring> BuildUrlList(const std::wstring& primaryUrl, const std::vector<std::wstring>& mirrors);

}  // namespace mw
