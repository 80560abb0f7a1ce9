// Range probe, single and segmented transfers, and the mirror fallback against the fault server.
#include <algorithm>

#include "base/handles.h"
#include "base/stop_signal.h"
#include "net/download.h"
#include "net/download_plan.h"
#include "net/probe.h"
#include "net/proxy.h"
#include "net/transfer.h"
#include "net_fixture.h"

namespace mw {
namespace {

const uint64_t kMiB = 1048576;

class DownloadTest : public NetTest {
protected:
    std::wstring Part() const { return Path(L"cf.exe.part"); }
    DownloadOptions Options(const std::wstring& url, int chunks) const {
        DownloadOptions options;
        options.primaryUrl = url;
        options.target = Path(L"cf.exe");
        options.timeoutSeconds = 30;
        options.chunks = chunks;
        options.stallSeconds = 60;
        options.progressInterval = 3;
        return options;
    }
    bool Single(const std::wstring& url, uint64_t expected, bool range, std::wstring* error,
                ProgressState* progress = nullptr, int stallSeconds = 60, int progressInterval = 3) {
        UrlTransfer transfer;
        transfer.url = url;
        transfer.partPath = Part();
        transfer.timeoutSeconds = 30;
        transfer.stallSeconds = stallSeconds;
        transfer.progressInterval = progressInterval;
        ProbeResult probe;
        probe.size = expected;
        probe.rangeSupported = range;
        ProgressState local;
        return Done(DownloadSingle(transfer, probe, progress ? progress : &local), error);
    }
    // The record kept beside the partial file: url's file of `size` bytes in `segments`, with counts.
    bool WriteRecord(const std::wstring& url, uint64_t size, int segments, const std::vector<uint64_t>& done = {},
                     const std::wstring& etag = L"") const {
        SegmentIdentity identity;
        identity.url = url;
        identity.size = size;
        identity.etag = etag;
        identity.segments = segments;
        identity.done = done;
        return WriteTextFile(SegmentIdentityPath(Part()), SegmentIdentityText(identity), false);
    }
    // The record a partial file of one connection to url (of `size` bytes, ETag etag) is kept under.
    bool WriteSingleRecord(const std::wstring& url, uint64_t size, const std::wstring& etag = L"") const {
        return WriteRecord(url, size, 1, {}, etag);
    }
    // One URL attempt without a proxy; error gets the failure's text.
    bool FromUrl(const std::wstring& url, const DownloadOptions& options, std::wstring* error,
                 uint32_t* status = nullptr) {
        UrlAttempt attempt = DownloadFromUrl(url, L"", options);
        if (status) *status = attempt.status;
        return Done(attempt.outcome, error);
    }
    static bool Done(const NetOutcome& outcome, std::wstring* error) {
        if (error) *error = NetOutcomeText(outcome);
        return outcome.ok();
    }
    // Files of the layout that kept each segment in a file of its own.
    bool SegmentFilesLeft() const {
        for (int i = 0; i < kMaxSegments; ++i) {
            if (FileExists(SegmentPath(Part(), i))) return true;
        }
        return false;
    }
    // The counts of the record beside the partial file: the bytes each segment kept.
    std::vector<uint64_t> KeptCounts() const {
        SegmentIdentity record;
        if (!ParseSegmentIdentity(KeptIdentityText(Part()), &record)) return {};
        return record.done;
    }
    uint64_t KeptTotal() const {
        uint64_t total = 0;
        for (uint64_t count : KeptCounts()) total += count;
        return total;
    }
};

TEST_F(DownloadTest, ProbeTable) {
    struct Case {
        std::wstring url;
        bool ok;
        uint64_t size;
        bool range;
        uint32_t status;
        std::wstring error;
    } cases[] = {
        {Url(L"/file/4096"), true, 4096, true, 206, L""},
        {Url(L"/file/4096", L"star=1"), true, 0, true, 206, L""},
        {Url(L"/file/4096", L"norange=1"), true, 4096, false, 200, L""},
        {Url(L"/file/4096", L"norange=1&nolength=1"), true, 0, false, 200, L""},
        {Url(L"/file/4096", L"status=404"), false, 0, false, 404, L"HTTP 状态码 404"},
        {Url(L"/file/0"), false, 0, false, 416, L"HTTP 状态码 416"},
        {Url(L"/file/9", L"redirect=/file/4096"), true, 4096, true, 206, L""},
        // GitHub's rate limit: a 403 with one line of JSON, shown with the status.
        {Url(L"/file/9", L"status=403&errbody=json"), false, 0, false, 403,
         L"HTTP 状态码 403：{\"message\":\"API rate limit exceeded for 127.0.0.1.\",\"documentation_url\":"
         L"\"https://docs.github.com/rest\"}"},
        // A 206 that answers another byte than the one asked for.
        {Url(L"/file/4096", L"badrange=2"), false, 0, false, 206, L"服务器返回的范围不对：请求 bytes=0-0，回应 bytes 1-1/4096"},
        {Url(L"/file/9", L"redirect=self"), false, 0, false, 0, L"请求失败: 12156: 重定向过多"},
    };
    for (const Case& c : cases) {
        ProbeResult r = ProbeRange(c.url, TransferOpenOptions(L"", 30));
        EXPECT_EQ(r.outcome.ok(), c.ok) << c.url;
        EXPECT_EQ(r.size, c.size) << c.url;
        EXPECT_EQ(r.rangeSupported, c.range) << c.url;
        EXPECT_EQ(r.status, c.status) << c.url;
        EXPECT_EQ(NetOutcomeText(r.outcome), c.error) << c.url;
    }
    ProbeResult refused = ProbeRange(L"http://127.0.0.1:1/x", TransferOpenOptions(L"", 30));
    EXPECT_EQ(refused.outcome.result, NetResult::RequestFailed);
    EXPECT_EQ(refused.outcome.code, 12029u);
    EXPECT_EQ(refused.status, 0u);
    EXPECT_EQ(NetOutcomeText(refused.outcome), L"请求失败: 12029: 无法连接到服务器");
}

TEST_F(DownloadTest, SingleFreshDownloadSendsNoRange) {
    std::wstring error;
    ASSERT_TRUE(Single(Url(L"/file/300000", L"norange=1"), 300000, false, &error)) << error;
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 300000));
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"-"});
}

TEST_F(DownloadTest, SingleResumesFromTenBytesUnderItsRecordWithIfRange) {
    const std::wstring url = Url(L"/file/200000", L"etag=v1");
    ASSERT_TRUE(WriteBytes(Part(), PatternBytes(0, 10)));
    ASSERT_TRUE(WriteSingleRecord(url, 200000, L"\"v1\""));
    ProgressState progress;
    std::wstring error;
    ProbeResult probe;
    probe.size = 200000;
    probe.rangeSupported = true;
    probe.etag = L"\"v1\"";
    UrlTransfer transfer;
    transfer.url = url;
    transfer.partPath = Part();
    ASSERT_TRUE(Done(DownloadSingle(transfer, probe, &progress), &error)) << error;
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 200000));
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"bytes=10-199999"});
    EXPECT_EQ(ServerIfRanges(), std::vector<std::string>{"\"v1\""});
    EXPECT_EQ(progress.done.load(), 200000u) << "the counter starts at the resumed 10 bytes";
    EXPECT_EQ(CountOf(LogText(), L"[INFO] 续传：从已有 10 字节处接上"), 1u);
    EXPECT_FALSE(FileExists(SegmentIdentityPath(Part()))) << "a finished download keeps no record";
}

// A leftover partial file is taken up only under a record of the same remote file; any other is
// removed and the file fetched whole. The issue this guards: a stale .part of the right size from
// a server that ignores ranges was installed without a byte fetched.
TEST_F(DownloadTest, AStalePartialFileIsNeverTakenForTheDownload) {
    const std::string wrong(200000, 'x');  // installing these unchecked would show
    struct Case {
        const char* name;
        std::wstring query;
        int chunks;
        std::string leftover;
        bool record;
        std::wstring recordEtag;
        std::vector<std::string> ranges;
    } cases[] = {
        {"server ignores ranges, full-size leftover", L"norange=1", 4, wrong, true, L"", {"bytes=0-0", "-"}},
        {"one connection, full-size leftover without a record", L"", 1, wrong, false, L"", {"bytes=0-0", "-"}},
        {"small file, leftover without a record", L"", 8, wrong.substr(0, 100000), false, L"", {"bytes=0-0", "-"}},
        {"record of another ETag", L"etag=v2", 1, wrong.substr(0, 100000), true, L"\"v1\"", {"bytes=0-0", "-"}},
        {"record of this file", L"etag=v2", 1, PatternBytes(0, 100000), true, L"\"v2\"",
         {"bytes=0-0", "bytes=100000-199999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag_ += L"p";
        DiscardSegments(Part());
        const std::wstring url = Url(L"/file/200000", c.query);
        ASSERT_TRUE(WriteBytes(Part(), c.leftover));
        if (c.record) {
            ASSERT_TRUE(WriteSingleRecord(url, 200000, c.recordEtag));
        }
        std::wstring error;
        ASSERT_TRUE(FromUrl(url, Options(L"", c.chunks), &error)) << WideToUtf8(error);
        EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 200000));
        EXPECT_EQ(ServerRanges(), c.ranges);
    }
}

TEST_F(DownloadTest, SingleStartsOverWhenTheServerIgnoresTheRange) {
    const std::wstring url = Url(L"/file/200000", L"range_ok=0");
    ASSERT_TRUE(WriteBytes(Part(), std::string(10, 'x')));
    ASSERT_TRUE(WriteSingleRecord(url, 200000));
    ProgressState progress;
    std::wstring error;
    ASSERT_TRUE(Single(url, 200000, true, &error, &progress)) << error;
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 200000));
    EXPECT_EQ(CountOf(LogText(), L"[WARN] 服务器不支持 Range，从头下载"), 1u);
    EXPECT_EQ(progress.done.load(), 200000u) << "the resumed bytes no longer count";
}

// A complete partial file under its record is the download: the probe is the only request.
TEST_F(DownloadTest, ACompletePartialFileUnderItsRecordMakesNoTransfer) {
    const std::wstring url = Url(L"/file/4096");
    ASSERT_TRUE(WriteBytes(Part(), PatternBytes(0, 4096)));
    ASSERT_TRUE(WriteSingleRecord(url, 4096));
    std::wstring error;
    ASSERT_TRUE(FromUrl(url, Options(L"", 1), &error)) << error;
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"bytes=0-0"});
    EXPECT_EQ(CountOf(LogText(), L"[INFO] 完成 100%  0.0/0.0 MB  0 KB/s  剩余 0 秒"), 1u) << WideToUtf8(LogText());
}

TEST_F(DownloadTest, SingleUnknownSizeAcceptsAnyBodyAndDoesNotResume) {
    ASSERT_TRUE(WriteBytes(Part(), std::string(10, 'x')));
    std::wstring error;
    // A 206 without a total: a resume range "bytes=10-0" would be invalid, so the file starts over.
    ASSERT_TRUE(Single(Url(L"/file/70000", L"star=1"), 0, true, &error)) << error;
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 70000));
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"-"});
}

TEST_F(DownloadTest, SingleFailures) {
    struct Case {
        std::wstring query;
        uint64_t expected;
        std::wstring errorPrefix;
        size_t kept;  // bytes left in the partial file
    } cases[] = {
        {L"status=404", 100000, L"HTTP 状态码 404", 0},
        // Without ranges what arrived cannot be continued, so it goes.
        {L"short=30000", 100000, L"下载不完整（连接提前关闭）：期望 100000 字节，实际 30000", 0},
        {L"reset_at=30000", 100000, L"读取失败: ", 0},
    };
    for (const Case& c : cases) {
        DeleteFileIfExists(Part());
        std::wstring error;
        EXPECT_FALSE(Single(Url(L"/file/100000", c.query + L"&norange=1"), c.expected, false, &error)) << c.query;
        EXPECT_EQ(error.rfind(c.errorPrefix, 0), 0u) << c.query << ": " << error;
        EXPECT_EQ(ReadAll(Part()).size(), c.kept) << c.query;
    }
}

// Stall means no byte for stall_timeout seconds, noticed while waiting, or less than 1 KB/s over
// stall_timeout seconds: a pause shorter than the limit goes on, a silence or a trickle ends the
// transfer while the server is still at it, and 0 turns both off.
TEST_F(DownloadTest, StallTimeoutOnOneConnectionAndOnSegments) {
    struct Case {
        int chunks;
        std::wstring query;
        int stallSeconds;
        bool ok;
    } cases[] = {
        {1, L"stall=1.5&stall_at=100000", 3, true},
        {1, L"stall=1.5&stall_at=100000", 0, true},
        {1, L"stall=30&stall_at=100000", 2, false},
        {4, L"stall=1.5&stall_at=100000", 3, true},
        {4, L"stall=30&stall_at=100000", 2, false},
        // One byte every half second never leaves a gap of 2 s.
        {1, L"trickle=0.5", 2, false},
        {4, L"trickle=0.5", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.query) + " chunks " + std::to_string(c.chunks) + " stall " +
                     std::to_string(c.stallSeconds));
        tag_ += L"s";
        DeleteFileIfExists(Part());
        DownloadOptions options = Options(Url(L"/file/4194304", c.query), c.chunks);
        options.stallSeconds = c.stallSeconds;
        std::wstring error;
        bool ok = FromUrl(options.primaryUrl, options, &error);
        EXPECT_EQ(ok, c.ok) << WideToUtf8(error);
        if (c.ok) {
            EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194304));
        } else {
            const bool trickle = c.query.find(L"trickle") != std::wstring::npos;
            EXPECT_EQ(error, trickle ? L"2 秒内速度低于 1 KB/s，判定卡死" : L"2 秒没有任何数据，判定卡死");
            EXPECT_GT(ServerActive(), 0) << "given up while the server still paused or trickled";
        }
    }
}

// A stated size beyond the cap is refused before a byte is written; a body without a stated size
// stops at the cap and is deleted.
TEST_F(DownloadTest, SizeCap) {
    std::wstring error;
    EXPECT_FALSE(FromUrl(Url(L"/file/1099511627776"), Options(L"", 4), &error));
    EXPECT_EQ(error, L"远端大小异常");
    EXPECT_FALSE(FileExists(Part()));
    EXPECT_EQ(ServerRanges(), std::vector<std::string>{"bytes=0-0"});

    EXPECT_FALSE(FromUrl(Url(L"/file/1099511627776", L"norange=1&nolength=1"), Options(L"", 4), &error));
    EXPECT_EQ(error, L"远端大小异常");
    EXPECT_FALSE(FileExists(Part()));
    EXPECT_EQ(CountOf(LogText(), L"[INFO] 中止 256.0 MB"), 1u) << "it stopped at the cap";
}

TEST_F(DownloadTest, SingleWritesPeriodicProgress) {
    ProgressState progress;
    progress.total = 450000;
    progress.start = GetTickCount64();
    std::wstring error;
    ASSERT_TRUE(Single(Url(L"/file/450000", L"throttle=200000"), 450000, true, &error, &progress, 60, 1)) << error;
    EXPECT_GE(CountOf(LogText(), L"[INFO] 进度 "), 1u);
}

// The segments write the exact bytes of their ranges into the one partial file; segment files an
// earlier version left go.
TEST_F(DownloadTest, SegmentedWritesExactBytesAndRemovesStaleSegmentFiles) {
    ASSERT_TRUE(WriteBytes(SegmentPath(Part(), 3), "stale"));
    ASSERT_TRUE(WriteBytes(SegmentPath(Part(), 12), "stale"));
    std::wstring error;
    uint32_t status = 0;
    // extra=777: each range is answered with more bytes than asked; only the range is written.
    ASSERT_TRUE(FromUrl(Url(L"/file/4194305", L"extra=777"), Options(L"", 4), &error, &status)) << error;
    EXPECT_EQ(status, 206u);
    EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194305));
    EXPECT_FALSE(SegmentFilesLeft());
    EXPECT_FALSE(FileExists(SegmentIdentityPath(Part()))) << "a finished download keeps no record";
    std::vector<std::string> ranges = ServerRanges();
    std::sort(ranges.begin() + 1, ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-1048575", "bytes=1048576-2097151",
                                                "bytes=2097152-3145727", "bytes=3145728-4194304"}));
    std::wstring log = LogText();
    EXPECT_EQ(CountOf(log, L"[INFO] 远端大小 4.0 MB，支持断点/分段"), 1u);
    EXPECT_EQ(CountOf(log, L"[INFO] 完成 100%  4.0/4.0 MB"), 1u);
}

TEST_F(DownloadTest, SegmentedFailures) {
    struct Case {
        std::wstring query;
        std::wstring error;
    } cases[] = {
        {L"fail_start=2097152", L"HTTP 状态码 404"},
        // Every segment answered 200: the one at byte 0 could use it, the later ones must not.
        {L"range_ok=1", L"HTTP 状态码 200"},
        // Every answer ends cleanly after 1000 bytes: each is continued where it stopped, until the
        // retries run out.
        {L"short=1000", L"分段长度不符（连接提前关闭）：期望 1048576，实际 33000"},
        // Ranges answered from another byte than asked (the first segment's, from 0, is right).
        {L"badrange=1", L"服务器返回的范围不对：请求 bytes=1048576-2097151，回应 bytes 1048577-2097152/4194304"},
    };
    for (const Case& c : cases) {
        tag_ += L"x";
        DeleteFileIfExists(Part());
        DiscardSegments(Part());
        std::wstring error;
        EXPECT_FALSE(FromUrl(Url(L"/file/4194304", c.query), Options(L"", 4), &error)) << c.query;
        EXPECT_EQ(error, c.error) << c.query;
        // Kept for a resume at the same remote file, with what each segment has.
        EXPECT_EQ(FileSizeOrZero(Part()), 4194304u) << c.query;
        EXPECT_EQ(KeptCounts().size(), 4u) << c.query;
        const size_t tries = c.query == L"short=1000" ? 4 * (1 + kCutRetries) : 4;
        EXPECT_EQ(ServerRanges().size(), 1 + tries) << "all segments run to the end: " << WideToUtf8(c.query);
    }
    EXPECT_EQ(CountOf(LogText(), L"[INFO] 中止 "), 4u);
}

// Kept bytes are continued only under counts saved beside a partial file of the planned size, each
// count at most its range; without counts (the layout with a file per segment) or beside a file of
// another size every range is fetched whole.
TEST_F(DownloadTest, KeptBytesAreTakenOnlyUnderCountsBesideAFileOfThePlannedSize) {
    const uint64_t size = 4194304, quarter = 1048576;
    struct Case {
        const char* name;
        uint64_t partSize;
        bool counts;
        std::vector<std::string> ranges;  // the segments' requests, sorted
        uint64_t resumed;
    } cases[] = {
        {"counts beside a file of the planned size", size, true,
         {"bytes=1000-1048575", "bytes=1050576-2097151", "bytes=2097152-3145727"}, 1000 + 2000 + quarter},
        {"counts beside a shorter file", size - 1, true,
         {"bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727", "bytes=3145728-4194303"}, 0},
        {"no counts, segment files beside", size, false,
         {"bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727", "bytes=3145728-4194303"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tag_ += L"k";
        const std::wstring url = Url(L"/file/4194304");
        // The counted bytes are right, the others not: only a fetch may fill them.
        std::string kept(c.partSize, 'x');
        kept.replace(0, 1000, PatternBytes(0, 1000));
        kept.replace(quarter, 2000, PatternBytes(quarter, 2000));
        kept.replace(3 * quarter, c.partSize - 3 * quarter, PatternBytes(3 * quarter, c.partSize - 3 * quarter));
        ASSERT_TRUE(WriteBytes(Part(), kept));
        // The last count runs past its range.
        ASSERT_TRUE(WriteRecord(url, size, 4, c.counts ? std::vector<uint64_t>{1000, 2000, 0, quarter + 10}
                                                       : std::vector<uint64_t>{}));
        if (!c.counts) {
            ASSERT_TRUE(WriteBytes(SegmentPath(Part(), 0), PatternBytes(0, 1000)));
        }
        const size_t resumedBefore = CountOf(LogText(), L"续传");
        std::wstring error;
        ASSERT_TRUE(FromUrl(url, Options(L"", 4), &error)) << WideToUtf8(error);
        EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, size));
        std::vector<std::string> ranges = ServerRanges();
        ranges.erase(ranges.begin());
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(CountOf(LogText(), L"续传"), resumedBefore + (c.resumed > 0 ? 1u : 0u));
        if (c.resumed > 0) {
            EXPECT_EQ(CountOf(LogText(), FormatText(L"[INFO] 续传：已有 %llu 字节", static_cast<unsigned long long>(c.resumed))),
                      1u);
        }
        EXPECT_FALSE(SegmentFilesLeft());
        EXPECT_FALSE(FileExists(SegmentIdentityPath(Part())));
    }
}

// Every segment stalls at 63%: the failed attempt keeps the partial file with each segment's count,
// and the next attempt at the same remote file asks only for the missing range of each.
// (The server stalls a connection only after 660,000 bytes of its own body, so the shorter
// bodies of the second attempt pass.)
TEST_F(DownloadTest, SegmentedDownloadResumesTheMissingRanges) {
    const uint64_t size = 4194304;
    const std::wstring url = Url(L"/file/4194304", L"stall=4&stall_at=660000");
    DownloadOptions options = Options(L"", 4);
    options.stallSeconds = 1;
    std::wstring error;
    EXPECT_FALSE(FromUrl(url, options, &error));
    EXPECT_EQ(error, L"1 秒没有任何数据，判定卡死");
    const std::vector<uint64_t> counts = KeptCounts();
    ASSERT_EQ(counts.size(), 4u);
    std::vector<std::string> expected;
    uint64_t kept = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t have = counts[static_cast<size_t>(i)];
        ASSERT_GT(have, 0u);
        ASSERT_LE(have, 660000u);
        kept += have;
        uint64_t first = 1048576u * static_cast<uint64_t>(i);
        expected.push_back(WideToUtf8(FormatText(L"bytes=%llu-%llu", static_cast<unsigned long long>(first + have),
                                                 static_cast<unsigned long long>(first + 1048575))));
    }
    const size_t before = ServerRanges().size();

    ASSERT_TRUE(FromUrl(url, options, &error)) << WideToUtf8(error);
    EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, size));
    std::vector<std::string> ranges = ServerRanges();
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(ranges.size(), 5u);
    EXPECT_EQ(ranges[0], "bytes=0-0");
    std::sort(ranges.begin() + 1, ranges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + 1, ranges.end()), expected);
    EXPECT_EQ(CountOf(LogText(), FormatText(L"[INFO] 续传：已有 %llu 字节", static_cast<unsigned long long>(kept))), 1u);
    EXPECT_FALSE(FileExists(SegmentIdentityPath(Part())));
}

// A body that ends cleanly before its length (Wine's WinHTTP reports a FIN as the end of the body)
// is a cut like a reset: continued at once where it stopped, on one connection as on segments.
TEST_F(DownloadTest, ABodyClosedEarlyIsContinuedWhereItStopped) {
    struct Case {
        int chunks;
        uint64_t size;
        std::wstring query;
        std::vector<std::string> ranges;  // requests that must be among those sent
    } cases[] = {
        {1, 100000, L"short=30000", {"-", "bytes=30000-99999", "bytes=60000-99999", "bytes=90000-99999"}},
        {4, 4194304, L"short=300000", {"bytes=0-1048575", "bytes=300000-1048575", "bytes=1048576-2097151",
                                       "bytes=1348576-2097151", "bytes=4045728-4194303"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        tag_ += L"f";
        DeleteFileIfExists(Part());
        std::wstring error;
        const std::wstring url = Url(FormatText(L"/file/%llu", static_cast<unsigned long long>(c.size)), c.query);
        ASSERT_TRUE(FromUrl(url, Options(L"", c.chunks), &error)) << WideToUtf8(error);
        EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, c.size));
        std::vector<std::string> ranges = ServerRanges();
        for (const std::string& range : c.ranges) {
            EXPECT_NE(std::find(ranges.begin(), ranges.end(), range), ranges.end()) << range;
        }
        EXPECT_EQ(CountOf(LogText(), L"续传"), 0u) << "continuing a connection is no resume of kept files";
    }
}

// A connection cut after some data is taken up again at once where it broke off, within the same
// attempt; a connection that brings nothing ends the segment.
TEST_F(DownloadTest, ACutSegmentContinuesAtOnceWhileItGainsBytes) {
    std::wstring error;
    ASSERT_TRUE(FromUrl(Url(L"/file/4194304", L"reset_at=400000"), Options(L"", 4), &error))
        << WideToUtf8(error);
    EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194304));
    std::vector<std::string> ranges = ServerRanges();
    // Per 1 MiB segment: 0-, then +400000 and +800000 (fewer only if a reset took less).
    EXPECT_GE(ranges.size(), 1u + 4u * 3u);
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=400000-1048575"), ranges.end());
    EXPECT_FALSE(FileExists(SegmentIdentityPath(Part())));

    tag_ += L"z";
    DeleteFileIfExists(Part());
    EXPECT_FALSE(FromUrl(Url(L"/file/4194304", L"reset_at=0"), Options(L"", 4), &error));
    EXPECT_EQ(error.rfind(L"读取失败: ", 0), 0u) << WideToUtf8(error);
    EXPECT_EQ(ServerRanges().size(), 5u) << "no segment tried twice";
}

// Kept bytes whose record names another URL, size, ETag or plan are discarded, and every segment
// is fetched whole.
TEST_F(DownloadTest, KeptSegmentsOfAnotherRemoteFileAreDiscarded) {
    const std::wstring url = Url(L"/file/4194304");
    SegmentIdentity same;
    same.url = url;
    same.size = 4194304;
    same.segments = 4;
    SegmentIdentity otherUrl = same, otherSize = same, otherTag = same, otherPlan = same;
    otherUrl.url += L"&x=1";
    otherSize.size = 4194305;
    otherTag.etag = L"\"abc\"";
    otherPlan.segments = 8;
    for (const SegmentIdentity* kept : {&otherUrl, &otherSize, &otherTag, &otherPlan}) {
        tag_ += L"m";
        const std::wstring taggedUrl = Url(L"/file/4194304");
        SegmentIdentity record = *kept;
        if (record.url == url) record.url = taggedUrl;
        record.done.assign(static_cast<size_t>(record.segments), 1000);
        ASSERT_TRUE(WriteTextFile(SegmentIdentityPath(Part()), SegmentIdentityText(record), false));
        ASSERT_TRUE(WriteBytes(Part(), std::string(record.size, 'x')));
        std::wstring error;
        ASSERT_TRUE(FromUrl(taggedUrl, Options(L"", 4), &error)) << WideToUtf8(error);
        EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194304));
        std::vector<std::string> ranges = ServerRanges();
        std::sort(ranges.begin() + 1, ranges.end());
        EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-1048575", "bytes=1048576-2097151",
                                                    "bytes=2097152-3145727", "bytes=3145728-4194303"}));
    }
    EXPECT_EQ(CountOf(LogText(), L"续传"), 0u);
}

TEST_F(DownloadTest, UnstatedTotalTakesTheSingleConnection) {
    std::wstring error;
    ASSERT_TRUE(FromUrl(Url(L"/file/4194304", L"star=1"), Options(L"", 8), &error)) << error;
    EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194304));
    EXPECT_EQ(ServerRanges(), (std::vector<std::string>{"bytes=0-0", "-"}));
    EXPECT_EQ(CountOf(LogText(), L"远端大小"), 0u);
}

TEST_F(DownloadTest, FailedProbeWritesNoFinalLine) {
    std::wstring error;
    uint32_t status = 0;
    EXPECT_FALSE(FromUrl(Url(L"/file/10", L"status=404"), Options(L"", 4), &error, &status));
    EXPECT_EQ(status, 404u);
    EXPECT_EQ(error, L"HTTP 状态码 404");
    EXPECT_EQ(CountOf(LogText(), L"中止"), 0u);
}

TEST_F(DownloadTest, MirrorAfterA404StartsFresh) {
    ASSERT_TRUE(WriteBytes(Part(), std::string(10, 'x')));
    DownloadOptions options = Options(Url(L"/file/10", L"status=404"), 1);
    const std::wstring mirror = Url(L"/file/100000");
    options.mirrors = {L"", mirror};
    DownloadFailure failure;
    failure.text = L"untouched";
    ASSERT_TRUE(DownloadWithFallback(options, &failure));
    EXPECT_EQ(failure.text, L"untouched");
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 100000));
    // The mirror did not continue the old partial file: its download carried no range.
    EXPECT_EQ(ServerRanges(), (std::vector<std::string>{"bytes=0-0", "bytes=0-0", "-"}));
    std::wstring log = LogText();
    EXPECT_EQ(CountOf(log, L"[ERROR] 该地址失败: HTTP 状态码 404"), 1u);
    EXPECT_EQ(CountOf(log, L"[WARN] 换下一个地址重试: " + mirror), 1u);
    EXPECT_EQ(CountOf(log, L"该地址失败"), 1u);
}

TEST_F(DownloadTest, AllUrlsFailingReturnTheLastTextAndItsAdvice) {
    DownloadOptions options = Options(Url(L"/file/10", L"status=404"), 4);
    options.mirrors = {Url(L"/file/10", L"status=500"), L"  "};
    DownloadFailure failure;
    EXPECT_FALSE(DownloadWithFallback(options, &failure));
    EXPECT_EQ(failure.text, L"HTTP 状态码 500");
    EXPECT_EQ(failure.status, 500u);
    EXPECT_FALSE(failure.rejected);
    EXPECT_EQ(failure.advice, std::vector<std::wstring>{L"网络是通的，服务器返回了 HTTP 500：检查 URL 是否正确"});
    EXPECT_EQ(CountOf(LogText(), L"该地址失败"), 2u);
    EXPECT_EQ(CountOf(LogText(), L"换下一个地址重试"), 1u);

    options = Options(L"", 4);
    EXPECT_FALSE(DownloadWithFallback(options, &failure));
    EXPECT_EQ(failure.text, L"下载失败");
    EXPECT_EQ(failure.status, 0u);
    EXPECT_TRUE(failure.advice.empty());

    // A complete body the caller refuses: rejected, with no network advice.
    options = Options(Url(L"/file/100000"), 1);
    options.verify = [](const std::wstring&, std::wstring* reason) {
        *reason = L"SHA256 不匹配，拒绝安装";
        return false;
    };
    EXPECT_FALSE(DownloadWithFallback(options, &failure));
    EXPECT_EQ(failure.text, L"SHA256 不匹配，拒绝安装");
    EXPECT_TRUE(failure.rejected);
    EXPECT_TRUE(failure.advice.empty());
    EXPECT_FALSE(FileExists(Part()));
}

// A first URL that accepts the connection and never answers holds nothing up: its headers are
// waited for min(timeout, stall) seconds, then the mirror serves the file.
TEST_F(DownloadTest, AServerThatNeverAnswersGivesWayToTheMirror) {
    DownloadOptions options = Options(Url(L"/file/100000", L"silent=1"), 4);
    options.stallSeconds = 2;
    options.mirrors = {Url(L"/file/100000")};
    DownloadFailure failure;
    ASSERT_TRUE(DownloadWithFallback(options, &failure)) << WideToUtf8(failure.text);
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 100000));
    EXPECT_EQ(ServerActive(), 1) << "the first server still holds its connection without a word";
    EXPECT_EQ(CountOf(LogText(), L"[ERROR] 该地址失败: 2 秒内没有收到服务器的响应"), 1u) << WideToUtf8(LogText());
    ReleaseSilent();
}

// `timeout` bounds everything one URL may take: a transfer still running then gives way to the
// next URL, and what it fetched stays with its record, so a later attempt at the same URL continues.
TEST_F(DownloadTest, TheTimeoutEndsAUrlAndKeepsWhatItFetchedForLater) {
    for (int chunks : {1, 4}) {
        SCOPED_TRACE(chunks);
        tag_ += L"t";
        DeleteFileIfExists(Part());
        DiscardSegments(Part());
        const size_t endedBefore = CountOf(LogText(), L"[ERROR] 该地址失败: 2 秒内没有完成");
        const size_t resumedBefore = CountOf(LogText(), L"[INFO] 续传");
        // About 3 s in all, so the first attempt ends part way.
        const std::wstring url =
            Url(L"/file/4194304", chunks == 1 ? L"throttle=1500000&etag=t" : L"throttle=350000&etag=t");
        DownloadOptions options = Options(url, chunks);
        options.timeoutSeconds = 2;
        options.mirrors = {Url(L"/file/10", L"status=404")};
        DownloadFailure failure;
        EXPECT_FALSE(DownloadWithFallback(options, &failure));
        EXPECT_EQ(CountOf(LogText(), L"[ERROR] 该地址失败: 2 秒内没有完成"), endedBefore + 1) << WideToUtf8(LogText());
        ASSERT_TRUE(FileExists(SegmentIdentityPath(Part()))) << "the mirror's failure left the first URL's files";
        const uint64_t kept = chunks == 1 ? FileSizeOrZero(Part()) : KeptTotal();
        EXPECT_GT(kept, 0u);

        options = Options(url, chunks);
        ASSERT_TRUE(DownloadWithFallback(options, &failure)) << WideToUtf8(failure.text);
        EXPECT_TRUE(ReadAll(Part()) == PatternBytes(0, 4194304));
        EXPECT_EQ(CountOf(LogText(), L"[INFO] 续传"), resumedBefore + 1) << WideToUtf8(LogText());
    }
}

// A resumed connection whose 206 starts elsewhere than asked is refused at once, not written.
TEST_F(DownloadTest, AResumeAnsweredWithAnotherRangeIsRefused) {
    const std::wstring url = Url(L"/file/200000", L"badrange=1");
    ASSERT_TRUE(WriteBytes(Part(), PatternBytes(0, 1000)));
    ASSERT_TRUE(WriteSingleRecord(url, 200000));
    std::wstring error;
    EXPECT_FALSE(FromUrl(url, Options(L"", 1), &error));
    EXPECT_EQ(error, L"服务器返回的范围不对：请求 bytes=1000-199999，回应 bytes 1001-199999/200000");
    EXPECT_EQ(ReadAll(Part()), PatternBytes(0, 1000));
}

// A hard link planted under a name the download writes, pointing at a file outside its folder, is
// never written through. Where the planted name is adopted (a record that names this remote file
// beside it, or the segments' file) the download fails naming it; elsewhere the name is removed
// with the other stale files. Either way the other file keeps its bytes.
TEST_F(DownloadTest, AHardLinkInPlaceOfADownloadFileIsNeverWrittenThrough) {
    ASSERT_TRUE(CreateDirectories(Path(L"outside")));
    const std::wstring outside = Path(L"outside\\precious.txt");
    const std::wstring url = Url(L"/file/4194304");
    struct Case {
        std::wstring name;
        int chunks;
        int recordSegments;  // 0: no record planted beside it
        bool refused;
    } cases[] = {
        {L"cf.exe.part", 1, 1, true},
        {L"cf.exe.part", 1, 0, false},
        {L"cf.exe.part", 4, 4, true},
        {L"cf.exe.part", 4, 0, true},       // the segments' file
        {L"cf.exe.part.2", 4, 4, false},    // a segment file of the earlier layout
        {L"cf.exe.part.seg", 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name) + " chunks " + std::to_string(c.chunks));
        DeleteFileIfExists(Part());
        DiscardSegments(Part());
        ASSERT_TRUE(WriteBytes(outside, "precious"));
        const std::wstring planted = Path(c.name);
        ASSERT_TRUE(CreateHardLinkW(planted.c_str(), outside.c_str(), nullptr));
        if (c.recordSegments > 0) {
            const std::vector<uint64_t> done(c.recordSegments > 1 ? static_cast<size_t>(c.recordSegments) : 0, 8);
            ASSERT_TRUE(WriteRecord(url, 4194304, c.recordSegments, done));
        }
        std::wstring error;
        EXPECT_EQ(FromUrl(url, Options(L"", c.chunks), &error), !c.refused) << WideToUtf8(error);
        if (c.refused) {
            EXPECT_EQ(error, L"拒绝写入 " + planted + L"：它还有别的硬链接（共 2 个名字）");
        }
        EXPECT_EQ(ReadAll(outside), "precious");
        DeleteFileW(planted.c_str());
    }
}

struct StopOnFirstBytes {
    const StopSignal* stop;
    std::wstring part;
};

// Raises the stop once the transfer has its partial file (or after 30 s, so that a transfer that
// never starts cannot hang the test), and a moment for the first bytes to arrive.
DWORD WINAPI RaiseOnFirstBytes(LPVOID parameter) {
    const StopOnFirstBytes* watch = static_cast<const StopOnFirstBytes*>(parameter);
    for (int i = 0; i < 3000; ++i) {
        if (FileSizeOrZero(watch->part) > 0) break;
        Sleep(10);
    }
    Sleep(300);
    watch->stop->Raise();
    return 0;
}

// A stop during a throttled transfer ends it between two reads and tries no mirror; what arrived
// stays for resuming: the single connection's partial file, the segments' counts beside theirs.
TEST_F(DownloadTest, ACancelEndsTheTransferAndTriesNoMirror) {
    const uint64_t size = 8388608;
    for (int chunks : {1, 4}) {
        SCOPED_TRACE(chunks);
        StopSignal stop;
        ASSERT_TRUE(stop.Create());
        DownloadOptions options = Options(Url(L"/file/8388608", L"throttle=200000"), chunks);
        options.mirrors = {Url(L"/file/100000")};
        options.stop = &stop;
        StopOnFirstBytes watch = {&stop, Part()};
        UniqueHandle setter(CreateThread(nullptr, 0, RaiseOnFirstBytes, &watch, 0, nullptr));
        DownloadFailure failure;
        EXPECT_FALSE(DownloadWithFallback(options, &failure));
        WaitForSingleObject(setter.get(), INFINITE);
        EXPECT_EQ(failure.text, L"收到停止信号，下载中止");
        EXPECT_TRUE(failure.cancelled);
        EXPECT_EQ(CountOf(LogText(), L"换下一个地址重试"), 0u);
        EXPECT_EQ(CountOf(LogText(), L"该地址失败"), 0u);
        EXPECT_TRUE(FileExists(SegmentIdentityPath(Part())));
        const uint64_t kept = chunks == 1 ? FileSizeOrZero(Part()) : KeptTotal();
        EXPECT_TRUE(kept > 0 && kept < size) << "ended part way: " << kept;
        DeleteFileW(Part().c_str());

        // Signalled before the start: not even the probe goes out.
        std::vector<std::string> before = ServerRanges();
        EXPECT_FALSE(DownloadWithFallback(options, &failure));
        EXPECT_EQ(failure.text, L"收到停止信号，下载中止");
        EXPECT_EQ(ServerRanges(), before);
    }
}

DWORD WINAPI RaiseSoon(LPVOID parameter) {
    Sleep(500);
    static_cast<const StopSignal*>(parameter)->Raise();
    return 0;
}

// A stop while the server keeps silent ends the download after the watchdog's grace, not when the
// wait for the headers runs out, and tries no mirror.
TEST_F(DownloadTest, AStopEndsTheWaitForASilentServer) {
    StopSignal stop;
    ASSERT_TRUE(stop.Create());
    DownloadOptions options = Options(Url(L"/file/100000", L"silent=1"), 1);
    options.stallSeconds = 120;
    options.stop = &stop;
    options.mirrors = {Url(L"/file/100000")};
    UniqueHandle raiser(CreateThread(nullptr, 0, RaiseSoon, &stop, 0, nullptr));
    DownloadFailure failure;
    EXPECT_FALSE(DownloadWithFallback(options, &failure));
    WaitForSingleObject(raiser.get(), INFINITE);
    EXPECT_TRUE(failure.cancelled);
    EXPECT_EQ(failure.text, L"收到停止信号，下载中止");
    EXPECT_EQ(ServerActive(), 1) << "the server was still silent: the download did not wait for it";
    EXPECT_EQ(CountOf(LogText(), L"换下一个地址重试"), 0u);
    ReleaseSilent();
}

TEST_F(DownloadTest, ExplicitProxyCarriesEveryRequest) {
    ASSERT_FALSE(proxyPort_.empty()) << "MW_FAULT_PROXY_PORT is not set";
    DownloadOptions options = Options(Url(L"/file/4194304"), 2);
    options.proxy = L" " + ProxyUrl();
    DownloadFailure failure;
    ASSERT_TRUE(DownloadWithFallback(options, &failure)) << failure.text;
    std::string passed = ProxyLog();
    EXPECT_EQ(std::count(passed.begin(), passed.end(), '\n'), 3) << passed;  // probe and two segments
    EXPECT_EQ(CountOf(LogText(), L"[INFO] 代理: 使用配置 " + ProxyUrl()), 1u);
}

// Sets Internet Options proxy values for one test and puts back what was there.
class InternetSettingsOverride {
public:
    InternetSettingsOverride() {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key_.put(), nullptr);
        for (Saved& s : saved_) {
            DWORD size = 8192;
            s.data.resize(size);
            s.present = RegQueryValueExW(key_.get(), s.name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
            s.data.resize(s.present ? size : 0);
        }
    }
    ~InternetSettingsOverride() {
        for (const Saved& s : saved_) {
            if (s.present) {
                RegSetValueExW(key_.get(), s.name, 0, s.type, s.data.data(), static_cast<DWORD>(s.data.size()));
            } else {
                RegDeleteValueW(key_.get(), s.name);
            }
        }
    }
    void Set(const std::wstring& server, const std::wstring& bypass) {
        DWORD one = 1;
        RegSetValueExW(key_.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        SetString(L"ProxyServer", server);
        SetString(L"ProxyOverride", bypass);
        RegDeleteValueW(key_.get(), L"AutoConfigURL");
    }

private:
    struct Saved {
        const wchar_t* name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    void SetString(const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    UniqueRegKey key_;
    Saved saved_[4] = {{L"ProxyEnable", false, 0, {}},
                       {L"ProxyServer", false, 0, {}},
                       {L"AutoConfigURL", false, 0, {}},
                       {L"ProxyOverride", false, 0, {}}};
};

// "auto" takes the system proxy, except for hosts on the system's bypass list.
TEST_F(DownloadTest, AutoProxyHonoursTheBypassList) {
    ASSERT_FALSE(proxyPort_.empty()) << "MW_FAULT_PROXY_PORT is not set";
    InternetSettingsOverride settings;
    struct Case {
        std::wstring bypass;
        int viaProxy;
    } cases[] = {{L"<local>;10.*", 2}, {L"<local>; 127.0.0.*", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.bypass));
        tag_ += L"b";
        DeleteFileIfExists(Part());
        settings.Set(L"127.0.0.1:" + proxyPort_, c.bypass);
        DownloadOptions options = Options(Url(L"/file/100000"), 1);
        options.proxy = L"auto";
        DownloadFailure failure;
        ASSERT_TRUE(DownloadWithFallback(options, &failure)) << WideToUtf8(failure.text);
        std::string passed = ProxyLog();
        EXPECT_EQ(std::count(passed.begin(), passed.end(), '\n'), c.viaProxy) << passed;
        EXPECT_EQ(CountOf(LogText(), L"[INFO] 代理: 127.0.0.1 在系统的代理例外列表里，直连"), c.viaProxy == 0 ? 1u : 0u);
    }
}

// Reads the values "auto" uses from Wine's registry; restores what was there.
TEST(SystemProxy, ReadsInternetSettings) {
    const wchar_t* keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    struct Saved {
        const wchar_t* name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    } saved[] = {{L"ProxyEnable", false, 0, {}}, {L"ProxyServer", false, 0, {}}, {L"AutoConfigURL", false, 0, {}}};
    for (Saved& s : saved) {
        DWORD size = 8192;
        s.data.resize(size);
        s.present = RegQueryValueExW(key, s.name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
        s.data.resize(s.present ? size : 0);
    }
    auto setString = [&](const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    DWORD one = 1, zero = 0;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    setString(L"ProxyServer", L"http=p1:80;https=p2:443  ");
    RegDeleteValueW(key, L"AutoConfigURL");
    std::wstring note;
    std::wstring first = ReadSystemProxy(&note);
    std::wstring firstNote = note;

    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
    setString(L"AutoConfigURL", L"http://wpad/x.pac");
    std::wstring second = ReadSystemProxy(&note);
    std::wstring secondNote = note;

    for (const Saved& s : saved) {
        if (s.present) {
            RegSetValueExW(key, s.name, 0, s.type, s.data.data(), static_cast<DWORD>(s.data.size()));
        } else {
            RegDeleteValueW(key, s.name);
        }
    }
    RegCloseKey(key);

    EXPECT_EQ(first, L"p2:443");
    EXPECT_EQ(firstNote, L"系统代理 p2:443");
    EXPECT_EQ(second, L"");
    EXPECT_EQ(secondNote, L"检测到 PAC (http://wpad/x.pac)，Win7 的 WinHTTP 无法执行 PAC，请显式配 proxy=");
}

}  // namespace
}  // namespace mw
