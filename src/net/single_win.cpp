// Single-connection download into the partial file, continuing an earlier partial file when it can.
#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "net/body.h"
#include "net/http.h"
#include "net/transfer.h"

namespace mw {

namespace {

// Opens the partial file to continue at `existing` (cutting off anything beyond), or anew at 0.
NetOutcome OpenPartFile(const std::wstring& path, uint64_t existing, UniqueHandle* file) {
    file->reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, existing > 0 ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*file) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::OpenFileFailed, L"CreateFileW", err, path);
    }
    if (existing > 0) {
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(existing);
        if (!SetFilePointerEx(file->get(), offset, nullptr, FILE_BEGIN) || !SetEndOfFile(file->get())) {
            DWORD err = GetLastError();
            return CallFailure(NetResult::WriteFailed, L"SetEndOfFile", err, path);
        }
    }
    return NetOutcome();
}

// Counted as resumed, so that the speed leaves them out and the final line reads 100% for a
// partial file that was already complete.
void CountResumed(ProgressState* progress, uint64_t bytes) {
    if (!progress) return;
    progress->done.fetch_add(bytes);
    progress->resumed += bytes;
}

}  // namespace

NetOutcome DownloadSingle(const UrlTransfer& transfer, const ProbeResult& probe, ProgressState* progress) {
    const std::wstring& partPath = transfer.partPath;
    const uint64_t expectedSize = probe.size;
    uint64_t existing = FileSizeOrZero(partPath);
    if (expectedSize != 0 && existing >= expectedSize) {
        CountResumed(progress, existing);
        return NetOutcome();
    }
    // Without a known size the resume range would be "bytes=N-0", which servers reject or ignore;
    // start over instead of asking for it.
    if (expectedSize == 0) existing = 0;

    HttpRequest request;
    const int receiveSeconds = BodyReceiveSeconds(transfer.timeoutSeconds, transfer.stallSeconds);
    NetOutcome outcome = request.Open(transfer.url, TransferOpenOptions(transfer.proxy, receiveSeconds));
    const uint64_t last = expectedSize != 0 ? expectedSize - 1 : 0;
    if (outcome.ok()) outcome = request.Send(existing, last, probe.rangeSupported && existing > 0);
    if (!outcome.ok()) return outcome;
    const uint32_t statusCode = request.StatusCode();
    if (statusCode != 206 && statusCode != 200) return StatusFailure(statusCode);
    if (existing > 0 && statusCode == 206) {
        Logger::Instance().Write(
            L"INFO", FormatText(L"续传：从已有 %llu 字节处接上", static_cast<unsigned long long>(existing)));
    } else if (existing > 0) {
        Logger::Instance().Write(L"WARN", L"服务器不支持 Range，从头下载");
        existing = 0;
    }

    UniqueHandle file;
    outcome = OpenPartFile(partPath, existing, &file);
    if (!outcome.ok()) return outcome;
    CountResumed(progress, existing);
    BodyCopy copy;
    copy.file = file.get();
    // With a stated size the body stops there; without one it stops at the cap.
    copy.want = expectedSize != 0 ? expectedSize - existing : 0;
    copy.cap = expectedSize != 0 ? 0 : kMaxDownloadSize;
    copy.stallSeconds = transfer.stallSeconds;
    copy.progressInterval = transfer.progressInterval;
    copy.progress = progress;
    copy.stop = transfer.stop;
    outcome = CopyBody(request, copy);
    file.reset();
    request.Close();
    if (!outcome.ok()) {
        // Without a stated size there is no range to resume with, so the bytes are of no use.
        if (expectedSize == 0) DeleteFileW(partPath.c_str());
        return outcome;
    }
    const uint64_t actual = FileSizeOrZero(partPath);
    if (expectedSize != 0 && actual != expectedSize) return SizeFailure(NetResult::Incomplete, expectedSize, actual);
    return NetOutcome();
}

}  // namespace mw
