// Single-connection download into the partial file, continuing a partial file of the same remote file.
#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/safe_open_win.h"
#include "base/text.h"
#include "net/body.h"
#include "net/http.h"
#include "net/transfer.h"

namespace mw {

namespace {

// Counted as resumed, so that the speed leaves them out and the final line reads 100% for a
// partial file that was already complete.
void CountResumed(ProgressState* progress, uint64_t bytes) {
    if (!progress) return;
    progress->done.fetch_add(bytes);
    progress->resumed += bytes;
}

// "If-Range: <validator>": a server whose file has changed since answers 200 with all of it.
std::wstring IfRangeHeader(const SegmentIdentity& identity) {
    const std::wstring& validator = !identity.etag.empty() ? identity.etag : identity.lastModified;
    return validator.empty() ? std::wstring() : L"If-Range: " + validator + L"\r\n";
}

// One request for the bytes from `existing` on, written into the partial file from there.
// *got receives the bytes this request wrote.
NetOutcome FetchFrom(const UrlTransfer& transfer, const TransferPlan& plan, bool rangeSupported, uint64_t& existing,
                     ProgressState* progress, bool quiet, uint64_t* got) {
    *got = 0;
    const uint64_t size = plan.identity.size;
    HttpRequest request;
    NetOutcome outcome = request.Open(transfer.url, AttemptRequestOptions(transfer));
    const uint64_t last = size != 0 ? size - 1 : 0;
    const bool ranged = rangeSupported && existing > 0;
    if (outcome.ok()) outcome = request.Send(existing, last, ranged, ranged ? IfRangeHeader(plan.identity) : L"");
    if (!outcome.ok()) return outcome;
    const uint32_t statusCode = request.StatusCode();
    if (statusCode != 206 && statusCode != 200) return request.StatusFailure(statusCode);
    if (statusCode == 206) {
        std::wstring header;
        request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"Content-Range", &header);
        if (!RangeAnswers(ParseContentRange(header), existing, last, size)) {
            NetOutcome wrong = DetailFailure(NetResult::WrongRange, header.empty() ? L"（无）" : header);
            wrong.expected = existing;
            wrong.actual = last;
            return wrong;
        }
        if (existing > 0 && !quiet) {
            Logger::Instance().Write(
                L"INFO", FormatText(L"续传：从已有 %llu 字节处接上", static_cast<unsigned long long>(existing)));
        }
    } else if (existing > 0) {
        Logger::Instance().Write(L"WARN", L"服务器不支持 Range，从头下载");
        if (progress) {
            progress->done.fetch_sub(existing);
            progress->resumed = progress->resumed > existing ? progress->resumed - existing : 0;
        }
        existing = 0;
    }

    UniqueHandle file;
    outcome = OpenDownloadFile(transfer.partPath, existing, NetResult::OpenFileFailed, &file);
    if (!outcome.ok()) return outcome;
    BodyCopy copy;
    copy.file = file.get();
    // With a stated size the body stops there; without one it stops at the cap.
    copy.want = size != 0 ? size - existing : 0;
    copy.cap = size != 0 ? 0 : kMaxDownloadSize;
    copy.stallSeconds = transfer.stallSeconds;
    copy.progressInterval = transfer.progressInterval;
    copy.deadline = transfer.deadline;
    copy.deadlineSeconds = transfer.timeoutSeconds;
    copy.progress = progress;
    copy.stop = transfer.stop;
    return CopyBody(request, copy, got);
}

}  // namespace

NetOutcome DownloadSingle(const UrlTransfer& transfer, const ProbeResult& probe, ProgressState* progress) {
    const std::wstring& partPath = transfer.partPath;
    const TransferPlan plan = PlanTransfer(transfer.url, probe, 1, KeptIdentityText(partPath));
    const uint64_t size = plan.identity.size;
    uint64_t existing = FileSizeOrZero(partPath);
    // Bytes of unknown origin are never taken for the download: only a partial file whose record
    // names this remote file is continued.
    if (!plan.resume || existing > size) {
        if (existing > 0) DeleteFileW(partPath.c_str());
        DiscardSegments(partPath);
        existing = 0;
    }
    // Only a partial file that can be continued later gets a record.
    const bool continuable = probe.rangeSupported && size != 0;
    if (continuable && !plan.resume) {
        NetOutcome written = WriteIdentityRecord(partPath, plan.identity);
        if (!written.ok()) return written;
    }
    CountResumed(progress, existing);
    if (size != 0 && existing == size) {
        DiscardSegments(partPath);
        return NetOutcome();
    }

    NetOutcome outcome;
    for (int retry = 0;; ++retry) {
        uint64_t got = 0;
        outcome = FetchFrom(transfer, plan, probe.rangeSupported, existing, progress, retry > 0, &got);
        const uint64_t have = existing + got;
        if (outcome.ok() && (size == 0 || have == size)) break;
        // The body ended cleanly before its length: the connection was closed early.
        if (outcome.ok()) outcome = SizeFailure(NetResult::Incomplete, size, have);
        const bool cut =
            got > 0 && (outcome.result == NetResult::Incomplete || outcome.result == NetResult::ReadFailed);
        if (!cut || !continuable || retry >= kCutRetries) break;
        existing = have;
    }
    if (!outcome.ok()) {
        // Without a stated size there is no range to resume with, so the bytes are of no use.
        if (!continuable) DeleteFileW(partPath.c_str());
        return outcome;
    }
    // Complete: the record has served its purpose; a partial file without one is never continued.
    DiscardSegments(partPath);
    return NetOutcome();
}

}  // namespace mw
