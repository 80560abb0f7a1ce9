// Segment count and boundaries, the transfer plan and its resume decision, file names and the URL order.
#include <gtest/gtest.h>

#include "base/text.h"
#include "net/download_plan.h"

namespace mw {
namespace {

// One segment when the file is below 4 MiB (4194304 bytes), when no total was given, when ranges
// are unsupported, or when chunks is 1 or less. Otherwise the count is chunks, capped at 16, so 40
// becomes 16.
TEST(DownloadPlan, SegmentCount) {
    struct Case {
        uint64_t size;
        bool range;
        int chunks;
        int n;
    } cases[] = {
        {4194303, true, 8, 1},   // below 4 MiB
        {4194304, true, 8, 8},   // exactly 4 MiB
        {0, true, 8, 1},         // 206 without a total: cannot be split
        {50000000, false, 8, 1}, // no range support
        {50000000, true, 1, 1},  {50000000, true, 0, 1}, {50000000, true, -4, 1},
        {50000000, true, 16, 16}, {50000000, true, 40, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentCount(c.size, c.range, c.chunks), c.n) << c.size << " " << c.chunks;
    }
}

TEST(DownloadPlan, RangesCoverTheFileExactly) {
    const uint64_t L = 1048576;
    // 4 MiB in four parts gives four ranges of exactly 1 MiB each.
    std::vector<ByteRange> four = SegmentRanges(4 * L, 4);
    ASSERT_EQ(four.size(), 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i].first, L * i);
        EXPECT_EQ(four[i].last, L * (i + 1) - 1);
    }
    // 3 MiB + 1 in three parts: the first two are 1 MiB each, and the last takes the extra byte,
    // ending at 3L, which is size − 1.
    std::vector<ByteRange> three = SegmentRanges(3 * L + 1, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].first, 0u);
    EXPECT_EQ(three[0].last, L - 1);
    EXPECT_EQ(three[1].first, L);
    EXPECT_EQ(three[1].last, 2 * L - 1);
    EXPECT_EQ(three[2].first, 2 * L);
    EXPECT_EQ(three[2].last, 3 * L);

    // For every count from 2 to 16, the ranges start at 0, end at size − 1, and each begins right
    // after the previous one: no gap and no overlap.
    for (uint64_t size : {4194304ull, 4194305ull, 33554431ull, 10000019ull}) {
        for (int n = 2; n <= 16; ++n) {
            std::vector<ByteRange> r = SegmentRanges(size, n);
            ASSERT_EQ(r.size(), static_cast<size_t>(n));
            EXPECT_EQ(r.front().first, 0u);
            EXPECT_EQ(r.back().last, size - 1);
            for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].first, r[i - 1].last + 1);
        }
    }
    // An empty file gives no ranges. So do 3 bytes in 4 parts, which would leave a part empty.
    EXPECT_TRUE(SegmentRanges(0, 4).empty());
    EXPECT_TRUE(SegmentRanges(3, 4).empty());
}

TEST(DownloadPlan, NamesAndUrlOrder) {
    // The segment file name is the partial file's path plus "." and the index.
    EXPECT_EQ(SegmentPath(L"C:\\x\\cloudflared.exe.part", 12), L"C:\\x\\cloudflared.exe.part.12");
    // The primary URL comes first, then the mirrors in order. Empty and blank entries are dropped,
    // so an empty primary with no mirrors gives an empty list.
    std::vector<std::wstring> urls = BuildUrlList(L"http://a/", {L"", L"http://b/", L"  ", L"http://c/", L""});
    EXPECT_EQ(urls, (std::vector<std::wstring>{L"http://a/", L"http://b/", L"http://c/"}));
    EXPECT_TRUE(BuildUrlList(L"", {}).empty());
}

TEST(SegmentIdentity, RecordRoundTripAndRejects) {
    SegmentIdentity identity;
    identity.url = L"https://a/cf.exe?x=1";
    identity.size = 31457280;
    identity.etag = L"\"5f-1\"";
    identity.lastModified = L"Tue, 31 Oct 2023 11:41:00 GMT";
    identity.segments = 4;
    const std::wstring text = SegmentIdentityText(identity);
    // One key=value line per field, each ending in CRLF, in a fixed order. The ETag's quotes are
    // kept as written.
    EXPECT_EQ(text, L"url=https://a/cf.exe?x=1\r\nsize=31457280\r\netag=\"5f-1\"\r\n"
                    L"last_modified=Tue, 31 Oct 2023 11:41:00 GMT\r\nsegments=4\r\n");
    SegmentIdentity back;
    ASSERT_TRUE(ParseSegmentIdentity(text, &back));
    EXPECT_TRUE(SameRemoteFile(back, identity));
    EXPECT_TRUE(back.done.empty());
    // The segments' counts: one per segment, and the same remote file with or without them.
    identity.done = {0, 7, 1048576, 18446744073709551615ull};
    const std::wstring counted = SegmentIdentityText(identity);
    // The counts are written last, as a single comma-separated done line.
    EXPECT_EQ(counted, text + L"done=0,7,1048576,18446744073709551615\r\n");
    ASSERT_TRUE(ParseSegmentIdentity(counted, &back));
    EXPECT_EQ(back.done, identity.done);
    EXPECT_TRUE(SameRemoteFile(back, identity));
    // The done line is rejected when it has 3 or 5 counts for 4 segments, an empty field, a
    // non-digit, no values, or 2^64, which overflows 64 bits.
    for (const wchar_t* done : {L"done=1,2,3\r\n", L"done=1,2,3,4,5\r\n", L"done=1,,3,4\r\n", L"done=1,2,3,x\r\n",
                                L"done=\r\n", L"done=1,2,3,18446744073709551616\r\n"}) {
        EXPECT_FALSE(ParseSegmentIdentity(text + done, &back)) << WideToUtf8(done);
    }
    // The whole record is rejected when it is empty, lacks segments=, has a non-numeric size, has
    // size 0, or has a size too large for 64 bits.
    for (const wchar_t* broken : {L"", L"url=x\r\nsize=10\r\netag=\r\nlast_modified=\r\n",
                                  L"url=x\r\nsize=1x\r\netag=\r\nlast_modified=\r\nsegments=4\r\n",
                                  L"url=x\r\nsize=0\r\netag=\r\nlast_modified=\r\nsegments=4\r\n",
                                  L"url=x\r\nsize=99999999999999999999\r\netag=\r\nlast_modified=\r\nsegments=4"}) {
        EXPECT_FALSE(ParseSegmentIdentity(broken, &back)) << WideToUtf8(broken);
    }
}

// The plan continues kept segments only under a record of the same remote file and the same count.
TEST(TransferPlan, SegmentsAndResume) {
    const std::wstring url = L"https://a/cf.exe";
    ProbeResult probe;
    probe.size = 31457280;
    probe.rangeSupported = true;
    probe.etag = L"\"5f-1\"";
    SegmentIdentity same;
    same.url = url;
    same.size = probe.size;
    same.etag = probe.etag;
    same.segments = 4;
    // uncounted is copied before the counts are set, so its record has no done line.
    SegmentIdentity otherTag = same, otherCount = same, otherUrl = same, single = same, uncounted = same;
    same.done = {10, 0, 7864320, 7864330};  // the last one past its range
    otherTag.done = otherCount.done = otherUrl.done = same.done;
    // otherCount gets 8 counts to match its 8 segments. Its record therefore parses, and is
    // refused for the count mismatch rather than for a broken done line.
    otherCount.done.resize(8);
    single.segments = 1;
    otherTag.etag = L"\"5f-2\"";
    otherCount.segments = 8;
    otherUrl.url = L"https://b/cf.exe";
    ProbeResult small = probe, noRange = probe, unstated = probe;
    small.size = 4194303;
    noRange.rangeSupported = false;
    unstated.size = 0;
    struct Case {
        const char* name;
        // References to the probes above, which outlive the case array.
        const ProbeResult& probe;
        std::wstring kept;
        int segments;
        bool resume;
    } cases[] = {
        {"fresh", probe, L"", 4, false},
        {"same record", probe, SegmentIdentityText(same), 4, true},
        // The layout with a file per segment kept no counts.
        {"same record without counts", probe, SegmentIdentityText(uncounted), 4, false},
        {"other ETag", probe, SegmentIdentityText(otherTag), 4, false},
        {"other count", probe, SegmentIdentityText(otherCount), 4, false},
        {"other URL", probe, SegmentIdentityText(otherUrl), 4, false},
        {"broken record", probe, L"url=" + url + L"\r\nsize=31457280\r\n", 4, false},
        {"below 4 MiB", small, SegmentIdentityText(same), 1, false},
        {"no ranges", noRange, SegmentIdentityText(same), 1, false},
        {"no total", unstated, SegmentIdentityText(same), 1, false},
        // One connection's partial file: continued under its own record, and only with ranges of a
        // stated size.
        {"no ranges, same record", noRange, SegmentIdentityText(single), 1, false},
        {"no total, same record", unstated, SegmentIdentityText(single), 1, false},
    };
    for (const Case& c : cases) {
        // Each case asks for 4 chunks, and the kept record text decides whether to resume.
        TransferPlan plan = PlanTransfer(url, c.probe, 4, c.kept);
        EXPECT_EQ(plan.identity.segments, c.segments) << c.name;
        EXPECT_EQ(plan.segments, c.segments) << c.name;
        EXPECT_EQ(plan.resume, c.resume) << c.name;
        // Plans with one connection carry no ranges, so the range checks are skipped.
        if (plan.segments == 1) {
            EXPECT_TRUE(plan.ranges.empty()) << c.name;
            continue;
        }
        // The new identity always describes the probed file and carries no counts, whatever record
        // was kept.
        EXPECT_TRUE(SameRemoteFile(plan.identity, same)) << c.name;
        EXPECT_TRUE(plan.identity.done.empty()) << c.name;
        ASSERT_EQ(plan.ranges.size(), 4u) << c.name;
        EXPECT_EQ(plan.ranges.back().last, probe.size - 1) << c.name;
        // On resume, each kept count is clamped to its range length. The last count, 7864330,
        // exceeds 31457280 / 4 = 7864320 and becomes 7864320. Without resume, all counts are zero.
        EXPECT_EQ(plan.kept, c.resume ? (std::vector<uint64_t>{10, 0, 7864320, 7864320})
                                      : (std::vector<uint64_t>{0, 0, 0, 0}))
            << c.name;
    }
}

// A partial file of one connection is continued only under a record of the same remote file
// (URL, size, validators) and a server that serves ranges of a stated size.
TEST(TransferPlan, OneConnectionResumesOnlyUnderItsRecord) {
    const std::wstring url = L"https://a/cf.exe";
    ProbeResult probe;
    probe.size = 1000000;
    probe.rangeSupported = true;
    probe.lastModified = L"Tue, 31 Oct 2023 11:41:00 GMT";
    SegmentIdentity record;
    record.url = url;
    record.size = probe.size;
    record.lastModified = probe.lastModified;
    record.segments = 1;
    SegmentIdentity changed = record;
    changed.lastModified = L"Wed, 01 Nov 2023 00:00:00 GMT";
    // 1000000 bytes is below 4 MiB, so even with 8 chunks the plan uses one connection. It resumes
    // only while the record's Last-Modified matches the probe's.
    EXPECT_TRUE(PlanTransfer(url, probe, 8, SegmentIdentityText(record)).resume);
    EXPECT_FALSE(PlanTransfer(url, probe, 8, SegmentIdentityText(changed)).resume);
    EXPECT_FALSE(PlanTransfer(url, probe, 8, L"").resume);
    const TransferPlan fresh = PlanTransfer(url, probe, 8, L"");
    // A fresh plan records the probe's Last-Modified, so its identity matches the record a later
    // run would compare.
    EXPECT_TRUE(SameRemoteFile(fresh.identity, record));
}

// The range holds last − first + 1 = 1048576 bytes. Counts up to that are kept as given, and
// 1048586 is cut to 1048576.
TEST(TransferPlan, KeptBytesStayWithinTheRange) {
    ByteRange range;
    range.first = 1048576;
    range.last = 2097151;
    EXPECT_EQ(KeptBytes(range, 0), 0u);
    EXPECT_EQ(KeptBytes(range, 1000), 1000u);
    EXPECT_EQ(KeptBytes(range, 1048576), 1048576u);
    EXPECT_EQ(KeptBytes(range, 1048586), 1048576u);
}

}  // namespace
}  // namespace mw
