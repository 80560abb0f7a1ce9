// Provisioning on disk: reuse check, download, size/machine/checksum checks and the final move.
#include "provision/provision.h"

#include <vector>

#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "base/win.h"
#include "config/settings.h"
#include "net/download.h"
#include "provision/plan.h"
#include "provision/proof.h"

namespace mw {

namespace {

void Info(const std::wstring& text) { Logger::Instance().Write(L"INFO", text); }
void Warn(const std::wstring& text) { Logger::Instance().Write(L"WARN", text); }
void Error(const std::wstring& text) { Logger::Instance().Write(L"ERROR", text); }
// Logs the error and hands it to the caller, for a console whose log could not be written.
bool Failed(std::wstring* error, const std::wstring& text) {
    Error(text);
    return Fail(error, text);
}

void WriteLines(const std::vector<LogLine>& lines) {
    for (const LogLine& line : lines) Logger::Instance().Write(line.level, line.text);
}

bool IsDirectory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A downloaded body must be at least 1 MiB and carry a known checksum when sha_required is set; it
// is hashed afresh.
ProofRules DownloadRules(const CloudflaredSettings& cf) {
    ProofRules rules;
    rules.sizeAcceptable = DownloadSizeAcceptable;
    rules.checksumRequired = cf.sha_required;
    return rules;
}

// A file in place must be larger than 1 MiB; without a known checksum it is not hashed at all, and an
// unchanged one is not hashed again.
ProofRules ExistingRules() {
    ProofRules rules;
    rules.sizeAcceptable = ExistingSizeAcceptable;
    rules.cacheDigest = true;
    return rules;
}

// The checks a downloaded body must pass before it may replace anything. False with the reason,
// which is logged.
bool VerifyBody(const ConnectorPlan& plan, const CloudflaredSettings& cf, const std::wstring& partPath,
                const HostJob* hostJob, std::wstring* versionLine, std::wstring* reason) {
    ConnectorProof proof = ProveConnector(partPath, plan, cf.version, DownloadRules(cf), hostJob);
    std::vector<LogLine> lines = DownloadProofLines(proof, plan, partPath, cf.version);
    WriteLines(lines);
    if (proof.failed == ProofCheck::Passed) {
        *versionLine = proof.run.output;
        return true;
    }
    for (const LogLine& line : lines) {
        if (std::wstring(line.level) == L"ERROR") {
            *reason = line.text;
            break;
        }
    }
    return false;
}

ExistingUse ProveExisting(const ConnectorPlan& plan, const CloudflaredSettings& cf, const HostJob* hostJob) {
    if (IsDirectory(plan.connectorPath)) {
        Warn(L"cloudflared.exe 是目录: " + plan.connectorPath + L"，重新下载");
        return ExistingUse::Replace;
    }
    ConnectorProof proof = ProveConnector(plan.connectorPath, plan, cf.version, ExistingRules(), hostJob);
    WriteLines(ExistingProofLines(proof, plan, cf.version));
    return JudgeExistingProof(proof);
}

void AnnounceDownload(const CloudflaredSettings& cf, const ConnectorPlan& plan) {
    Info(FormatText(L"开始下载 cloudflared %s (%s)", cf.version.c_str(), plan.arch.c_str()));
    Info(L"地址: " + plan.downloadUrl);
    if (cf.chunks > 1) {
        Info(FormatText(L"并发分段: %d（GitHub 单连接常被限速，分段通常更快；可在 ini 里改 chunks）", int(cf.chunks)));
    }
    if (!cf.mirrors.empty()) Info(L"备选镜像: " + cf.mirrors);
}

DownloadOptions ConnectorDownload(const CloudflaredSettings& cf, const ConnectorPlan& plan, const StopSignal* stop) {
    DownloadOptions options;
    options.primaryUrl = plan.downloadUrl;
    options.target = plan.connectorPath;
    options.proxy = cf.proxy;
    options.mirrors = SplitMirrors(cf.mirrors);
    options.timeoutSeconds = cf.timeout;
    options.chunks = cf.chunks;
    options.stallSeconds = cf.stall_timeout;
    options.progressInterval = cf.progress_interval;
    options.stop = stop;
    return options;
}

// A download that failed: a stop says so in a WARN; otherwise a connector of another version that
// runs is kept, or the next steps for this kind of failure follow. True when the kept connector serves.
bool DownloadFailed(const CloudflaredSettings& cf, const ConnectorPlan& plan, const StopSignal* stop,
                    const DownloadFailure& failure, bool fallbackRuns) {
    if (StopRequested(stop)) {
        Warn(failure.text);
        return false;
    }
    // The partial file stays so that the next run can continue it.
    Error(L"下载失败: " + failure.text);
    if (fallbackRuns) {
        Warn(L"继续使用现有的 cloudflared: " + plan.connectorPath);
        return true;
    }
    std::vector<std::wstring> steps = failure.advice;
    if (failure.rejected) {
        steps = {FormatText(L"确认 url= 和 mirrors= 给的是 cloudflared %s (windows-%s) 的发布文件，sha256= 是它的校验值",
                            cf.version.c_str(), plan.arch.c_str())};
    }
    steps.push_back(FormatText(L"手动下载 cloudflared %s (windows-%s) 放到 %s 后程序会直接复用", cf.version.c_str(),
                               plan.arch.c_str(), plan.connectorPath.c_str()));
    std::wstring line = L"排查顺序:";
    for (size_t i = 0; i < steps.size(); ++i) line += FormatText(L" %u) ", unsigned(i + 1)) + steps[i] + L" ";
    Error(TrimText(line));
    return false;
}

// Moves the proven download over the connector. An empty directory in the connector's place is
// removed; anything else there is not touched.
bool PutInPlace(const ConnectorPlan& plan, const std::wstring& versionLine, std::wstring* error) {
    uint64_t size = FileSizeOrZero(plan.partPath);
    if (IsDirectory(plan.connectorPath) && !RemoveDirectoryW(plan.connectorPath.c_str())) {
        DWORD err = GetLastError();
        DeleteFileIfExists(plan.partPath);
        return Failed(error, L"cloudflared.exe 是目录，无法替换: " + plan.connectorPath + L" (" + Win32ErrorText(err) + L")");
    }
    if (!MoveFileExW(plan.partPath.c_str(), plan.connectorPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        DWORD err = GetLastError();
        DeleteFileIfExists(plan.partPath);
        return Failed(error, L"替换目标文件失败（可能被杀软占用）: " + Win32ErrorText(err));
    }
    Info(FormatText(L"已落地: %s (%llu 字节)", plan.connectorPath.c_str(), static_cast<unsigned long long>(size)));
    Info(L"cloudflared 版本: " + versionLine);
    return true;
}

}  // namespace

bool EnsureConnector(const Config& config, bool forceDownload, const StopSignal* stop,
                     std::wstring* connectorPathOut, const HostJob* hostJob, std::wstring* error) {
    const CloudflaredSettings& cf = config.cloudflared;
    ConnectorPlan plan = PlanConnector(cf, config.ini_dir, GetOsVersionInfo());
    if (connectorPathOut) *connectorPathOut = plan.connectorPath;

    // A connector of another version that runs is the fallback when no download of the configured
    // version can be had.
    bool fallbackRuns = false;
    if (!forceDownload && cf.reuse) {
        ExistingUse use = ProveExisting(plan, cf, hostJob);
        if (use == ExistingUse::Proven) return true;
        fallbackRuns = use == ExistingUse::Runs;
    }

    std::wstring cause;
    if (!CreateDirectories(config.ini_dir, &cause)) return Failed(error, PathError(L"无法创建目录", config.ini_dir, cause));
    AnnounceDownload(cf, plan);
    DownloadOptions options = ConnectorDownload(cf, plan, stop);
    // Every check, the "--version" run of the file itself included, runs before the old connector
    // is touched.
    std::wstring versionLine;
    options.verify = [&plan, &cf, hostJob, &versionLine](const std::wstring& partPath, std::wstring* reason) {
        return VerifyBody(plan, cf, partPath, hostJob, &versionLine, reason);
    };
    DownloadFailure failure;
    if (!DownloadWithFallback(options, &failure)) {
        if (DownloadFailed(cf, plan, stop, failure, fallbackRuns)) return true;
        return Fail(error, L"下载失败: " + failure.text);
    }
    return PutInPlace(plan, versionLine, error);
}

}  // namespace mw
