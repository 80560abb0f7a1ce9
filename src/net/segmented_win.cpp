// Segmented transfer: parallel range segments, each written at its offset of one partial file.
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
    // A cut try has counted its bytes, so the next one asks from where it stopped.
    for (int retry = 0;; ++retry) {
        segment->outcome = RunSegment(*segment);
        if (segment->outcome.ok() || !segment->cut || retry >= kCutRetries || StopRequested(segment->transfer->stop)) {
            return 0;
        }
    }
}

std::vector<std::unique_ptr<Segment>> PrepareSegments(const UrlTransfer& transfer, const TransferPlan& plan,
                                                      const std::vector<uint64_t>& kept, HANDLE part,
                                                      ProgressState& progress) {
    std::vector<std::unique_ptr<Segment>> segments;
    for (size_t i = 0; i < plan.ranges.size(); ++i) {
        std::unique_ptr<Segment> segment(new Segment);
        segment->transfer = &transfer;
        segment->file = part;
        segment->range = plan.ranges[i];
        segment->total = plan.identity.size;
        segment->done = kept[i];
        segment->etag = plan.identity.etag;
        segment->progress = &progress;
        segments.push_back(std::move(segment));
    }
    return segments;
}

// Writes the record with each segment's count, once the bytes behind the counts are on the disk:
// a count never claims more than a power cut would leave. Nothing is written when the flush fails,
// so the last record (with smaller counts, or none) stands.
void SaveCounts(const UrlTransfer& transfer, const TransferPlan& plan, HANDLE part,
                const std::vector<std::unique_ptr<Segment>>& segments) {
    SegmentIdentity record = plan.identity;
    for (const std::unique_ptr<Segment>& segment : segments) record.done.push_back(segment->done.load());
    if (!FlushFileBuffers(part)) return;
    WriteIdentityRecord(transfer.partPath, record);
}

// Starts one thread per segment and waits for all of them, writing a "进度" line and saving the
// counts every progress interval (3 s when it is 0 or less). Running segments are never cancelled.
void RunSegmentThreads(const UrlTransfer& transfer, const TransferPlan& plan, HANDLE part,
                       const std::vector<std::unique_ptr<Segment>>& segments, ProgressState& progress) {
    std::vector<UniqueHandle> threads(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        threads[i].reset(CreateThread(nullptr, 0, SegmentThread, segments[i].get(), 0, nullptr));
        if (!threads[i]) {
            DWORD err = GetLastError();
            // A segment that never ran fails the download instead of leaving a hole in the file.
            segments[i]->outcome = CallFailure(NetResult::CallFailed, L"CreateThread", err);
        }
    }
    const int seconds = transfer.progressInterval;
    const uint64_t interval = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000u : 3000u;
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
            SaveCounts(transfer, plan, part, segments);
            lastReport = now;
        }
        // Returns as soon as the last segment ends instead of idling out a fixed sleep.
        if (WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, 400) == WAIT_FAILED) {
            Sleep(400);
        }
    }
}

// Opens the partial file for the segments at the planned size. Under resume its kept bytes stay
// when it has that size already; otherwise (*kept cleared) the record and anything an earlier
// version left go, a record without counts takes their place, and the file starts empty.
NetOutcome OpenSegmentedPart(const UrlTransfer& transfer, const TransferPlan& plan, std::vector<uint64_t>* kept,
                             UniqueHandle* part) {
    const uint64_t size = plan.identity.size;
    if (plan.resume) {
        uint64_t found = 0;
        NetOutcome opened = OpenDownloadFile(transfer.partPath, size, NetResult::OpenFileFailed, part, &found);
        // The counts hold only for the file they were saved beside, which has the planned size.
        if (!opened.ok() || found == size) return opened;
        part->reset();
    }
    kept->assign(plan.ranges.size(), 0);
    DiscardSegments(transfer.partPath);
    NetOutcome outcome = WriteIdentityRecord(transfer.partPath, plan.identity);
    if (outcome.ok()) outcome = OpenDownloadFile(transfer.partPath, 0, NetResult::OpenFileFailed, part);
    // Set to its size at once, so that a disk without room for it says so before the transfer.
    if (outcome.ok()) outcome = SetDownloadFileLength(part->get(), size, transfer.partPath);
    return outcome;
}

}  // namespace

NetOutcome OpenDownloadFile(const std::wstring& path, uint64_t keep, NetResult result, UniqueHandle* file,
                            uint64_t* found) {
    std::wstring cause;
    uint32_t code = 0;
    if (!OpenForWriting(path, keep > 0 ? OpenBytes::Keep : OpenBytes::Truncate, 0, file, &cause, &code)) {
        // A refused link comes as ERROR_ACCESS_DENIED with its own text instead of the system's.
        if (code == ERROR_ACCESS_DENIED && cause != Win32ErrorText(code)) {
            return DetailFailure(NetResult::LinkRefused, cause, code);
        }
        return CallFailure(result, L"CreateFileW", code, path);
    }
    if (found) {
        LARGE_INTEGER length = {};
        *found = GetFileSizeEx(file->get(), &length) ? static_cast<uint64_t>(length.QuadPart) : 0;
    }
    return keep > 0 ? SetDownloadFileLength(file->get(), keep, path) : NetOutcome();
}

NetOutcome SetDownloadFileLength(void* file, uint64_t length, const std::wstring& path) {
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(static_cast<HANDLE>(file), offset, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(static_cast<HANDLE>(file))) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::WriteFailed, L"SetEndOfFile", err, path);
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
    const uint64_t existing = segment.done.load();
    if (existing >= want) return NetOutcome();
    const uint64_t from = segment.range.first + existing;
    HttpRequest request;
    NetOutcome outcome = request.Open(transfer.url, AttemptRequestOptions(transfer));
    if (!outcome.ok()) return outcome;
    outcome = request.Send(from, segment.range.last, true);
    if (!outcome.ok()) return outcome;
    uint32_t statusCode = request.StatusCode();
    // A 200 carries the resource from byte 0; at any later offset it would corrupt the file.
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

    BodyCopy copy;
    copy.file = segment.file;
    copy.offset = &from;
    copy.landed = &segment.done;
    copy.want = want - existing;
    copy.stallSeconds = transfer.stallSeconds;
    copy.deadline = transfer.deadline;
    copy.deadlineSeconds = transfer.timeoutSeconds;
    copy.progress = segment.progress;
    copy.stop = transfer.stop;
    uint64_t got = 0;
    outcome = CopyBody(request, copy, &got);
    // The body ended cleanly before the range did: the connection was closed early.
    if (outcome.ok() && existing + got != want) {
        outcome = SizeFailure(NetResult::SegmentShort, want, existing + got);
    }
    segment.cut = got > 0 && (outcome.result == NetResult::ReadFailed || outcome.result == NetResult::SegmentShort);
    return outcome;
}

NetOutcome DownloadSegmented(const UrlTransfer& transfer, const TransferPlan& plan, ProgressState& progress) {
    std::vector<uint64_t> kept = plan.kept;
    UniqueHandle part;
    NetOutcome outcome = OpenSegmentedPart(transfer, plan, &kept, &part);
    if (!outcome.ok()) return outcome;
    std::vector<std::unique_ptr<Segment>> segments = PrepareSegments(transfer, plan, kept, part.get(), progress);
    uint64_t existing = 0;
    for (uint64_t bytes : kept) existing += bytes;
    if (existing > 0) {
        Logger::Instance().Write(L"INFO", FormatText(L"续传：已有 %llu 字节", static_cast<unsigned long long>(existing)));
        progress.done.fetch_add(existing);
        progress.resumed = existing;
    }
    RunSegmentThreads(transfer, plan, part.get(), segments, progress);

    // The lowest failed segment speaks for the attempt.
    const NetOutcome* failed = nullptr;
    bool changed = false;
    for (const std::unique_ptr<Segment>& segment : segments) {
        if (!segment->outcome.ok() && !failed) failed = &segment->outcome;
        changed = changed || segment->outcome.result == NetResult::RemoteChanged;
    }
    if (!failed) {
        // Complete: the record has served its purpose.
        part.reset();
        DeleteFileW(SegmentIdentityPath(transfer.partPath).c_str());
        return NetOutcome();
    }
    const NetOutcome result = *failed;
    if (changed) {
        // The server has another file now: nothing kept is of use.
        part.reset();
        DiscardSegments(transfer.partPath);
        DeleteFileW(transfer.partPath.c_str());
    } else {
        // Kept for the next attempt at the same remote file.
        SaveCounts(transfer, plan, part.get(), segments);
    }
    return result;
}

}  // namespace mw
