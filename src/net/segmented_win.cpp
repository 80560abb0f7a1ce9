// Segmented transfer: parallel range segments, each in its own file, joined into the partial file.
#include <memory>
#include <vector>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "net/body.h"
#include "net/http.h"
#include "net/transfer.h"

namespace mw {

namespace {

// A connection cut after it delivered data is taken up again at once from where it broke off, as
// a lossy link cuts connections every few MiB; a try that brought nothing ends the segment.
const int kSegmentRetries = 32;

DWORD WINAPI SegmentThread(LPVOID parameter) {
    Segment* segment = static_cast<Segment*>(parameter);
    for (int retry = 0;; ++retry) {
        segment->outcome = RunSegment(*segment);
        if (segment->outcome.ok() || !segment->cut || retry >= kSegmentRetries ||
            StopRequested(segment->transfer->stop)) {
            return 0;
        }
        segment->existing = KeptBytes(segment->range, FileSizeOrZero(segment->path));
    }
}

// Opens the segment file at its kept length, cutting off anything beyond it.
NetOutcome OpenSegmentFile(const Segment& segment, UniqueHandle* file) {
    file->reset(CreateFileW(segment.path.c_str(), GENERIC_WRITE, 0, nullptr,
                            segment.existing > 0 ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*file) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CreateSegmentFailed, L"CreateFileW", err, segment.path);
    }
    if (segment.existing > 0) {
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(segment.existing);
        if (!SetFilePointerEx(file->get(), offset, nullptr, FILE_BEGIN) || !SetEndOfFile(file->get())) {
            DWORD err = GetLastError();
            return CallFailure(NetResult::WriteFailed, L"SetEndOfFile", err, segment.path);
        }
    }
    return NetOutcome();
}

std::vector<std::unique_ptr<Segment>> PrepareSegments(const UrlTransfer& transfer, const TransferPlan& plan,
                                                      ProgressState& progress) {
    std::vector<std::unique_ptr<Segment>> segments;
    for (size_t i = 0; i < plan.ranges.size(); ++i) {
        std::unique_ptr<Segment> segment(new Segment);
        segment->transfer = &transfer;
        segment->path = SegmentPath(transfer.partPath, static_cast<int>(i));
        segment->range = plan.ranges[i];
        if (plan.resume) segment->existing = KeptBytes(segment->range, FileSizeOrZero(segment->path));
        segment->etag = plan.identity.etag;
        segment->progress = &progress;
        segments.push_back(std::move(segment));
    }
    return segments;
}

// Starts one thread per segment and waits for all of them, writing a "进度" line every
// progress interval (3 s when it is 0 or less). Running segments are never cancelled.
void RunSegmentThreads(const std::vector<std::unique_ptr<Segment>>& segments, int progressInterval,
                       ProgressState& progress) {
    std::vector<UniqueHandle> threads(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        threads[i].reset(CreateThread(nullptr, 0, SegmentThread, segments[i].get(), 0, nullptr));
        if (!threads[i]) {
            DWORD err = GetLastError();
            // A segment that never ran fails the download instead of leaving a hole in the join.
            segments[i]->outcome = CallFailure(NetResult::CallFailed, L"CreateThread", err);
        }
    }
    const uint64_t interval = progressInterval > 0 ? static_cast<uint64_t>(progressInterval) * 1000u : 3000u;
    uint64_t lastReport = GetTickCount64();
    for (;;) {
        std::vector<HANDLE> running;
        for (const UniqueHandle& thread : threads) {
            if (thread && WaitForSingleObject(thread.get(), 0) == WAIT_TIMEOUT) running.push_back(thread.get());
        }
        if (running.empty()) break;
        uint64_t now = GetTickCount64();
        if (now - lastReport >= interval) {
            progress.Report(L"进度");
            lastReport = now;
        }
        // Returns as soon as the last segment ends instead of idling out a fixed sleep.
        if (WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, 400) == WAIT_FAILED) {
            Sleep(400);
        }
    }
}

}  // namespace

void DiscardSegments(const std::wstring& partPath) {
    for (int i = 0; i < kMaxSegments; ++i) DeleteFileW(SegmentPath(partPath, i).c_str());
    DeleteFileW(SegmentIdentityPath(partPath).c_str());
}

// The identity record is small; anything longer than 64 KiB is not one.
std::wstring KeptIdentityText(const std::wstring& partPath) {
    FileRead how;
    how.sharing = ReadSharing::Readers;
    how.limit = 65536;
    how.over = OverLimit::Head;
    std::string bytes;
    if (!ReadFileBytes(SegmentIdentityPath(partPath), how, bytes)) return std::wstring();
    return Utf8ToWide(bytes);
}

NetOutcome RunSegment(Segment& segment) {
    segment.cut = false;
    const UrlTransfer& transfer = *segment.transfer;
    const uint64_t want = segment.range.last - segment.range.first + 1;
    if (segment.existing >= want) return NetOutcome();
    const uint64_t from = segment.range.first + segment.existing;
    HttpRequest request;
    const int receiveSeconds = BodyReceiveSeconds(transfer.timeoutSeconds, transfer.stallSeconds);
    NetOutcome outcome = request.Open(transfer.url, TransferOpenOptions(transfer.proxy, receiveSeconds));
    if (!outcome.ok()) return outcome;
    outcome = request.Send(from, segment.range.last, true);
    if (!outcome.ok()) return outcome;
    uint32_t statusCode = request.StatusCode();
    // A 200 carries the resource from byte 0; at any later offset it would corrupt the joined file.
    if (statusCode != 206 && !(statusCode == 200 && from == 0)) return StatusFailure(statusCode);
    std::wstring etag;
    if (!segment.etag.empty() && request.QueryHeaderText(WINHTTP_QUERY_ETAG, nullptr, &etag) && etag != segment.etag) {
        return NetFailure(NetResult::RemoteChanged);
    }

    UniqueHandle file;
    outcome = OpenSegmentFile(segment, &file);
    if (!outcome.ok()) return outcome;
    BodyCopy copy;
    copy.file = file.get();
    copy.want = want - segment.existing;
    copy.stallSeconds = transfer.stallSeconds;
    copy.progress = segment.progress;
    copy.stop = transfer.stop;
    uint64_t got = 0;
    outcome = CopyBody(request, copy, &got);
    if (!outcome.ok()) {
        segment.cut = outcome.result == NetResult::ReadFailed && got > 0;
        return outcome;
    }
    got += segment.existing;
    if (got != want) return SizeFailure(NetResult::SegmentShort, want, got);
    return NetOutcome();
}

NetOutcome JoinSegments(const std::vector<std::wstring>& paths, const std::wstring& targetPath) {
    UniqueHandle target(
        CreateFileW(targetPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CreateTargetFailed, L"CreateFileW", err, targetPath);
    }
    std::vector<char> buffer(262144);
    for (const std::wstring& path : paths) {
        UniqueHandle source(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!source) {
            DWORD err = GetLastError();
            return CallFailure(NetResult::OpenSegmentFailed, L"CreateFileW", err, path);
        }
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(source.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                DWORD err = GetLastError();
                return CallFailure(NetResult::ReadSegmentFailed, L"ReadFile", err, path);
            }
            if (got == 0) break;
            if (!WriteAllBytes(target.get(), buffer.data(), got, nullptr)) {
                DWORD err = GetLastError();
                return CallFailure(NetResult::JoinWriteFailed, L"WriteFile", err, targetPath);
            }
        }
    }
    return NetOutcome();
}

NetOutcome DownloadSegmented(const UrlTransfer& transfer, const TransferPlan& plan, ProgressState& progress) {
    if (!plan.resume) {
        DiscardSegments(transfer.partPath);
        WriteTextFile(SegmentIdentityPath(transfer.partPath), SegmentIdentityText(plan.identity), false);
    }
    std::vector<std::unique_ptr<Segment>> segments = PrepareSegments(transfer, plan, progress);
    uint64_t existing = 0;
    for (const std::unique_ptr<Segment>& segment : segments) existing += segment->existing;
    if (existing > 0) {
        Logger::Instance().Write(L"INFO", FormatText(L"续传：已有 %llu 字节", static_cast<unsigned long long>(existing)));
        progress.done.fetch_add(existing);
        progress.resumed = existing;
    }
    RunSegmentThreads(segments, transfer.progressInterval, progress);

    // The lowest failed segment speaks for the attempt.
    const NetOutcome* failed = nullptr;
    bool changed = false;
    for (const std::unique_ptr<Segment>& segment : segments) {
        if (!segment->outcome.ok() && !failed) failed = &segment->outcome;
        changed = changed || segment->outcome.result == NetResult::RemoteChanged;
    }
    if (failed) {
        // Kept for the next attempt at the same remote file, unless the server has another one now.
        if (changed) DiscardSegments(transfer.partPath);
        return *failed;
    }
    std::vector<std::wstring> paths;
    for (const std::unique_ptr<Segment>& segment : segments) paths.push_back(segment->path);
    NetOutcome outcome = JoinSegments(paths, transfer.partPath);
    if (outcome.ok()) {
        const uint64_t actual = FileSizeOrZero(transfer.partPath);
        if (actual != plan.identity.size) outcome = SizeFailure(NetResult::JoinedSizeWrong, plan.identity.size, actual);
    }
    DiscardSegments(transfer.partPath);
    return outcome;
}

}  // namespace mw
