// One URL attempt: probe, plan, then the single-connection or the segmented transfer, and the final line.
#include "base/logger.h"
#include "base/text.h"
#include "base/win.h"
#include "net/download_plan.h"
#include "net/transfer.h"

namespace mw {

// Builds the options shared by every request of one attempt. The same wait limit is passed twice,
// along with the attempt's deadline, its seconds for the failure text and its watch.
HttpOpenOptions AttemptRequestOptions(const UrlTransfer& transfer) {
    const int wait = WaitLimitSeconds(transfer.timeoutSeconds, transfer.stallSeconds);
    HttpOpenOptions options = TransferOpenOptions(transfer.proxy, wait, wait);
    options.deadline = transfer.deadline;
    options.deadlineSeconds = transfer.timeoutSeconds;
    options.watch = transfer.watch;
    return options;
}

UrlAttempt DownloadFromUrl(const std::wstring& url, const std::wstring& proxy, const DownloadOptions& options,
                           uint64_t deadline, RequestWatch* watch) {
    UrlTransfer transfer;
    transfer.url = url;
    transfer.proxy = proxy;
    transfer.partPath = options.target + L".part";
    // A timeout of zero or less falls back to 600 seconds.
    transfer.timeoutSeconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : 600;
    transfer.stallSeconds = options.stallSeconds;
    transfer.progressInterval = options.progressInterval;
    // A deadline of 0 means the caller set none, so the attempt's timeoutSeconds window starts
    // here.
    transfer.deadline =
        deadline != 0 ? deadline : GetTickCount64() + static_cast<uint64_t>(transfer.timeoutSeconds) * 1000u;
    transfer.watch = watch;
    transfer.stop = options.stop;

    UrlAttempt attempt;
    ProbeResult probe = ProbeRange(url, AttemptRequestOptions(transfer));
    attempt.status = probe.status;
    attempt.outcome = probe.outcome;
    // A failed probe ends the attempt, but its HTTP status stays in attempt.status for the failure
    // report.
    if (!probe.outcome.ok()) return attempt;
    if (probe.size != 0) {
        Logger::Instance().Write(L"INFO", FormatText(L"远端大小 %.1f MB，%s", static_cast<double>(probe.size) / 1048576.0,
                                                     probe.rangeSupported ? L"支持断点/分段" : L"不支持 Range（单连接）"));
    }
    // A stated size above kMaxDownloadSize is refused before any body is fetched. An unknown size
    // of 0 passes this test.
    if (probe.size > kMaxDownloadSize) {
        attempt.outcome = NetFailure(NetResult::TooBig);
        return attempt;
    }

    ProgressState progress;
    progress.total = probe.size;
    progress.start = GetTickCount64();
    // Passes the text of the record kept beside the partial file, so the plan can continue those
    // bytes only when the record names this same remote file.
    const TransferPlan plan = PlanTransfer(url, probe, options.chunks, KeptIdentityText(transfer.partPath));
    if (plan.segments > 1) {
        attempt.outcome = DownloadSegmented(transfer, plan, progress);
    } else {
        attempt.outcome = DownloadSingle(transfer, probe, &progress);
    }
    // Written whichever path ran: "完成" on success, "中止" otherwise.
    progress.Report(attempt.outcome.ok() ? L"完成" : L"中止");
    return attempt;
}

}  // namespace mw
