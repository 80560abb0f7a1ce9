// Segmented transfer: parallel range segments, each in its own file, joined into the partial file.
#include <memory>
#include <vector>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/safe_open_win.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "net/body.h"
#include "net/http.h"
#include "net/transfer.h"

namespace mw {

namespace {

DWORD WINAPI SegmentThread(LPVOID parameter) {
    Segment* segment = static_cast<Segment*>(parameter);
    for (int retry = 0;; ++retry) {
        segment->outcome = RunSegment(*segment);
        if (segment->outcome.ok() || !segment->cut || retry >= kCutRetries || StopRequested(segment->transfer->stop)) {
            return 0;
        }
        segment->existing = KeptBytes(segment->range, FileSizeOrZero(segment->path));
    }
}

std::vector<std::unique_ptr<Segment>> PrepareSegments(const UrlTransfer& transfer, const TransferPlan& plan,
                                                      ProgressState& progress) {
    std::vector<std::unique_ptr<Segment>> segments;
    for (size_t i = 0; i < plan.ranges.size(); ++i) {
        std::unique_ptr<Segment> segment(new Segment);
        segment->transfer = &transfer;
        segment->path = SegmentPath(transfer.partPath, static_cast<int>(i));
        segment->range = plan.ranges[i];
        segment->total = plan.identity.size;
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

NetOutcome OpenDownloadFile(const std::wstring& path, uint64_t keep, NetResult result, UniqueHandle* file) {
    std::wstring cause;
    uint32_t code = 0;
    if (!OpenForWriting(path, keep > 0 ? OpenBytes::Keep : OpenBytes::Truncate, 0, file, &cause, &code)) {
        // A refused link comes as ERROR_ACCESS_DENIED with its own text instead of the system's.
        if (code == ERROR_ACCESS_DENIED && cause != Win32ErrorText(code)) {
            return DetailFailure(NetResult::LinkRefused, cause, code);
        }
        return CallFailure(result, L"CreateFileW", code, path);
    }
    if (keep > 0) {
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(keep);
        if (!SetFilePointerEx(file->get(), offset, nullptr, FILE_BEGIN) || !SetEndOfFile(file->get())) {
            DWORD err = GetLastError();
            return CallFailure(NetResult::WriteFailed, L"SetEndOfFile", err, path);
        }
    }
    return NetOutcome();
}

NetOutcome WriteIdentityRecord(const std::wstring& partPath, const SegmentIdentity& identity) {
    const std::wstring path = SegmentIdentityPath(partPath);
    UniqueHandle file;
    NetOutcome outcome = OpenDownloadFile(path, 0, NetResult::OpenFileFailed, &file);
    if (!outcome.ok()) return outcome;
    const std::string bytes = WideToUtf8(SegmentIdentityText(identity));
    if (!WriteAllBytes(file.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::WriteFailed, L"WriteFile", err, path);
    }
    return NetOutcome();
}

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
    NetOutcome outcome = request.Open(transfer.url, AttemptRequestOptions(transfer));
    if (!outcome.ok()) return outcome;
    outcome = request.Send(from, segment.range.last, true);
    if (!outcome.ok()) return outcome;
    uint32_t statusCode = request.StatusCode();
    // A 200 carries the resource from byte 0; at any later offset it would corrupt the joined file.
    if (statusCode != 206 && !(statusCode == 200 && from == 0)) return request.StatusFailure(statusCode);
    if (statusCode == 206) {
        std::wstring header;
        request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"Content-Range", &header);
        if (!RangeAnswers(ParseContentRange(header), from, segment.range.last, segment.total)) {
            NetOutcome wrong = DetailFailure(NetResult::WrongRange, header.empty() ? L"（无）" : header);
            wrong.expected = from;
            wrong.actual = segment.range.last;
            return wrong;
        }
    }
    std::wstring etag;
    if (!segment.etag.empty() && request.QueryHeaderText(WINHTTP_QUERY_ETAG, nullptr, &etag) && etag != segment.etag) {
        return NetFailure(NetResult::RemoteChanged);
    }

    UniqueHandle file;
    outcome = OpenDownloadFile(segment.path, segment.existing, NetResult::CreateSegmentFailed, &file);
    if (!outcome.ok()) return outcome;
    BodyCopy copy;
    copy.file = file.get();
    copy.want = want - segment.existing;
    copy.stallSeconds = transfer.stallSeconds;
    copy.deadline = transfer.deadline;
    copy.deadlineSeconds = transfer.timeoutSeconds;
    copy.progress = segment.progress;
    copy.stop = transfer.stop;
    uint64_t got = 0;
    outcome = CopyBody(request, copy, &got);
    // The body ended cleanly before the range did: the connection was closed early.
    if (outcome.ok() && segment.existing + got != want) {
        outcome = SizeFailure(NetResult::SegmentShort, want, segment.existing + got);
    }
    segment.cut = got > 0 && (outcome.result == NetResult::ReadFailed || outcome.result == NetResult::SegmentShort);
    return outcome;
}

NetOutcome JoinSegments(const std::vector<std::wstring>& paths, const std::wstring& targetPath) {
    UniqueHandle target;
    NetOutcome opened = OpenDownloadFile(targetPath, 0, NetResult::CreateTargetFailed, &target);
    if (!opened.ok()) return opened;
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
        NetOutcome written = WriteIdentityRecord(transfer.partPath, plan.identity);
        if (!written.ok()) return written;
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
