// Pure planning of a download: single or segmented, the byte ranges, segment file names, the URL order.
#include "net/download_plan.h"

#include "base/decimal.h"
#include "base/text.h"

namespace mw {

// Clamps chunks to the range 1 to kMaxSegments, then forces one connection when the size is below
// kSegmentedMinimum (including an unknown 0) or the server lacks Range support. For example,
// chunks 0 gives 1.
int SegmentCount(uint64_t size, bool rangeSupported, int chunks) {
    int n = chunks < 1 ? 1 : (chunks > kMaxSegments ? kMaxSegments : chunks);
    if (size < kSegmentedMinimum) n = 1;
    if (!rangeSupported) n = 1;
    return n;
}

// Splits size into n contiguous inclusive ranges, with the last taking the remainder; for example,
// size 10 and n 3 give 0-2, 3-5 and 6-9. It returns empty when n < 1 or size < n, since some range
// would otherwise have no bytes.
std::vector<ByteRange> SegmentRanges(uint64_t size, int n) {
    std::vector<ByteRange> ranges;
    if (n < 1 || size < static_cast<uint64_t>(n)) return ranges;
    uint64_t len = size / static_cast<uint64_t>(n);
    for (int i = 0; i < n; ++i) {
        ByteRange range;
        range.first = len * static_cast<uint64_t>(i);
        range.last = (i == n - 1) ? size - 1 : len * static_cast<uint64_t>(i + 1) - 1;
        ranges.push_back(range);
    }
    return ranges;
}

// For example, partPath "x.part" and index 2 give "x.part.2".
std::wstring SegmentPath(const std::wstring& partPath, int index) { return partPath + FormatText(L".%d", index); }

std::wstring SegmentIdentityPath(const std::wstring& partPath) { return partPath + L".seg"; }

namespace {

// With no counts the whole line is omitted, which ParseSegmentIdentity reads back as an empty
// list.
std::wstring DoneLine(const std::vector<uint64_t>& done) {
    if (done.empty()) return std::wstring();
    std::wstring line = L"done=";
    for (size_t i = 0; i < done.size(); ++i) {
        if (i > 0) line += L",";
        line += FormatText(L"%llu", static_cast<unsigned long long>(done[i]));
    }
    return line + L"\r\n";
}

// "a,b,c": every item a whole decimal; false for anything else, an empty item too.
bool ParseDoneList(const std::wstring& value, std::vector<uint64_t>* done) {
    done->clear();
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(L',', start);
        const std::wstring item = value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        const Decimal count = ParseDecimal(item, kWholeText | kOverflowInvalid);
        // A list longer than kMaxSegments is refused, which bounds it before its length is
        // compared with segments.
        if (!count.valid || done->size() >= static_cast<size_t>(kMaxSegments)) return false;
        done->push_back(count.magnitude);
        if (comma == std::wstring::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

// Writes the five identity fields in a fixed order, then the optional done line.
std::wstring SegmentIdentityText(const SegmentIdentity& identity) {
    return L"url=" + identity.url + L"\r\n" +
           FormatText(L"size=%llu\r\n", static_cast<unsigned long long>(identity.size)) + L"etag=" + identity.etag +
           L"\r\n" + L"last_modified=" + identity.lastModified + L"\r\n" +
           FormatText(L"segments=%d\r\n", identity.segments) + DoneLine(identity.done);
}

// Splits the text on LF, skips lines without '=' and unknown keys, and sets one bit for each
// required field. A repeated key overwrites the earlier value, and a repeated done line replaces
// the whole list.
bool ParseSegmentIdentity(const std::wstring& text, SegmentIdentity* identity) {
    SegmentIdentity parsed;
    int seen = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        std::wstring key = line.substr(0, eq);
        std::wstring value = TrimText(line.substr(eq + 1));
        if (key == L"url") {
            parsed.url = value;
            seen |= 1;
        } else if (key == L"size") {
            const Decimal size = ParseDecimal(value, kWholeText | kOverflowInvalid);
            if (!size.valid) return false;
            parsed.size = size.magnitude;
            seen |= 2;
        } else if (key == L"etag") {
            parsed.etag = value;
            seen |= 4;
        } else if (key == L"last_modified") {
            parsed.lastModified = value;
            seen |= 8;
        } else if (key == L"segments") {
            const Decimal segments = ParseDecimal(value, kWholeText | kOverflowInvalid);
            if (!segments.valid || segments.magnitude > static_cast<uint64_t>(kMaxSegments)) return false;
            parsed.segments = static_cast<int>(segments.magnitude);
            seen |= 16;
        } else if (key == L"done") {
            if (!ParseDoneList(value, &parsed.done)) return false;
        }
    }
    // 31 means all five bits, so url, size, etag, last_modified and segments were all present.
    // etag and last_modified may be empty, but url must be non-empty and size and segments
    // positive.
    if (seen != 31 || parsed.url.empty() || parsed.size == 0 || parsed.segments < 1) return false;
    if (!parsed.done.empty() && parsed.done.size() != static_cast<size_t>(parsed.segments)) return false;
    if (identity) *identity = parsed;
    return true;
}

// done is left out of the comparison because the counts describe progress, not the remote file.
bool SameRemoteFile(const SegmentIdentity& kept, const SegmentIdentity& now) {
    return kept.url == now.url && kept.size == now.size && kept.etag == now.etag &&
           kept.lastModified == now.lastModified && kept.segments == now.segments;
}

TransferPlan PlanTransfer(const std::wstring& url, const ProbeResult& probe, int chunks,
                          const std::wstring& keptIdentity) {
    TransferPlan plan;
    plan.segments = SegmentCount(probe.size, probe.rangeSupported, chunks);
    plan.identity.url = url;
    plan.identity.size = probe.size;
    plan.identity.etag = probe.etag;
    plan.identity.lastModified = probe.lastModified;
    plan.identity.segments = plan.segments;
    // Bytes kept from one connection can be continued only with a range of a known size.
    const bool continuable = plan.segments > 1 || (probe.rangeSupported && probe.size != 0);
    SegmentIdentity kept;
    // Resuming needs a continuable plan, a record that parses, and a match on url, size, etag,
    // last_modified and segment count.
    plan.resume = continuable && ParseSegmentIdentity(keptIdentity, &kept) && SameRemoteFile(kept, plan.identity);
    // For one connection resume is already settled; ranges and kept counts are filled only for
    // segments.
    if (plan.segments == 1) return plan;
    plan.ranges = SegmentRanges(probe.size, plan.segments);
    // A segmented record without counts is of the layout with a file per segment: nothing to keep.
    if (kept.done.size() != plan.ranges.size()) plan.resume = false;
    for (size_t i = 0; i < plan.ranges.size(); ++i) {
        // Each count is clamped to its range's length. For example, a 1000-byte range with a count
        // of 1200 keeps 1000.
        plan.kept.push_back(plan.resume ? KeptBytes(plan.ranges[i], kept.done[i]) : 0);
    }
    return plan;
}

uint64_t KeptBytes(const ByteRange& range, uint64_t counted) {
    // Adds one because last is inclusive; for example, the range 0-999 is 1000 bytes long.
    const uint64_t length = range.last - range.first + 1;
    return counted < length ? counted : length;
}

// Blank or whitespace-only entries are skipped, but kept entries are not trimmed, and duplicates
// remain in the list.
std::vector<std::wstring> BuildUrlList(const std::wstring& primaryUrl, const std::vector<std::wstring>& mirrors) {
    std::vector<std::wstring> urls;
    if (!TrimText(primaryUrl).empty()) urls.push_back(primaryUrl);
    for (const std::wstring& mirror : mirrors) {
        if (!TrimText(mirror).empty()) urls.push_back(mirror);
    }
    return urls;
}

}  // namespace mw
