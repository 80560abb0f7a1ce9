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

// The checks a downloaded body must pass before it may replace anything. False with the reason,
// which is logged; on true *held keeps the handle the body was proven through.
bool VerifyBody(const ConnectorPlan& plan, const CloudflaredSettings& cf, const ProvisionCaller& caller,
                const std::wstring& partPath, UniqueHandle* held, std::wstring* versionText, std::wstring* reason) {
    UniqueHandle file;
    ConnectorProof proof =
        ProveConnector(partPath, plan, cf.version, DownloadProofRules(cf, caller.elevated), caller.hostJob, &file);
    std::vector<LogLine> lines = DownloadProofLines(proof, plan, partPath, cf.version);
    WriteLines(lines);
    if (proof.failed == ProofCheck::Passed) {
        *versionText = ProvenVersionText(proof, cf.version);
        *held = std::move(file);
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

ExistingUse ProveExisting(const ConnectorPlan& plan, const CloudflaredSettings& cf, const HostJob* hostJob,
                          UniqueHandle* held) {
    if (IsDirectory(plan.connectorPath)) {
        Warn(L"cloudflared.exe 是目录: " + plan.connectorPath + L"，重新下载");
        return ExistingUse::Replace;
    }
    ConnectorProof proof = ProveConnector(plan.connectorPath, plan, cf.version, ExistingProofRules(), hostJob, held);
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

// Which file a handle names: its volume and file index.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool known = false;
};

FileIdentity IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    FileIdentity identity;
    if (!GetFileInformationByHandle(file, &info)) return identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    identity.known = true;
    return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// The file open for reading with the given sharing; invalid when it cannot be opened.
UniqueHandle OpenHeld(const std::wstring& path, DWORD share) {
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
}

// Moves the proven download (held through `part`) over the connector and holds it there. An empty
// directory in the connector's place is removed; anything else there is not touched. The proof's
// handle shares no delete, which the move needs: a second handle that does takes over for the move,
// and the file then at the connector's path must be that same file, or it is not used.
bool PutInPlace(const ConnectorPlan& plan, UniqueHandle part, const std::wstring& versionText,
                ProvenConnector* connector, std::wstring* error) {
    LARGE_INTEGER size = {};
    GetFileSizeEx(part.get(), &size);
    UniqueHandle moving = OpenHeld(plan.partPath, FILE_SHARE_READ | FILE_SHARE_DELETE);
    DWORD err = moving ? ERROR_SUCCESS : GetLastError();
    part.reset();
    // Taken before the move: Wine 8 reports volume 0 for a handle whose file was renamed since it was opened.
    const FileIdentity proven = moving ? IdentityOf(moving.get()) : FileIdentity();
    if (!moving) {
        DeleteFileIfExists(plan.partPath);
        return Failed(error, DownloadOpenText(plan.partPath, Win32ErrorText(err)));
    }
    if (IsDirectory(plan.connectorPath) && !RemoveDirectoryW(plan.connectorPath.c_str())) {
        err = GetLastError();
        moving.reset();
        DeleteFileIfExists(plan.partPath);
        return Failed(error, L"cloudflared.exe 是目录，无法替换: " + plan.connectorPath + L" (" + Win32ErrorText(err) + L")");
    }
    if (!MoveFileExW(plan.partPath.c_str(), plan.connectorPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        err = GetLastError();
        moving.reset();
        DeleteFileIfExists(plan.partPath);
        return Failed(error, L"替换目标文件失败（可能被杀软占用）: " + Win32ErrorText(err));
    }
    UniqueHandle placed = OpenHeld(plan.connectorPath, FILE_SHARE_READ);
    if (!placed) {
        err = GetLastError();
        return Failed(error, ExistingOpenText(plan.connectorPath, Win32ErrorText(err)));
    }
    if (!SameFile(IdentityOf(placed.get()), proven)) {
        // Renamed away and replaced while the delete sharing lasted: what is there now was never proven.
        placed.reset();
        DeleteFileIfExists(plan.connectorPath);
        return Failed(error, L"移到位的 cloudflared 不是校验过的文件，已删除: " + plan.connectorPath);
    }
    connector->file = std::move(placed);
    Info(FormatText(L"已落地: %s (%llu 字节)", plan.connectorPath.c_str(), static_cast<unsigned long long>(size.QuadPart)));
    Info(L"cloudflared 版本: " + versionText);
    return true;
}

}  // namespace

bool EnsureConnector(const Config& config, bool forceDownload, const ProvisionCaller& caller,
                     ProvenConnector* connector, std::wstring* error) {
    const CloudflaredSettings& cf = config.cloudflared;
    ConnectorPlan plan = PlanConnector(cf, config.ini_dir, GetOsVersionInfo());
    connector->path = plan.connectorPath;
    connector->file.reset();

    // A connector of another version that runs is the fallback when no download of the configured
    // version can be had; it stays held meanwhile.
    UniqueHandle existing;
    bool fallbackRuns = false;
    if (!forceDownload && cf.reuse) {
        ExistingUse use = ProveExisting(plan, cf, caller.hostJob, &existing);
        if (use == ExistingUse::Proven) {
            connector->file = std::move(existing);
            return true;
        }
        fallbackRuns = use == ExistingUse::Runs;
        if (!fallbackRuns) existing.reset();
    }

    std::wstring cause;
    if (!CreateDirectories(config.ini_dir, &cause)) return Failed(error, PathError(L"无法创建目录", config.ini_dir, cause));
    AnnounceDownload(cf, plan);
    DownloadOptions options = ConnectorDownload(cf, plan, caller.stop);
    // Every check, the "--version" run of the file itself included, runs before the old connector
    // is touched.
    UniqueHandle part;
    std::wstring versionText;
    options.verify = [&plan, &cf, &caller, &part, &versionText](const std::wstring& partPath, std::wstring* reason) {
        return VerifyBody(plan, cf, caller, partPath, &part, &versionText, reason);
    };
    DownloadFailure failure;
    if (!DownloadWithFallback(options, &failure)) {
        if (!DownloadFailed(cf, plan, caller.stop, failure, fallbackRuns)) return Fail(error, L"下载失败: " + failure.text);
        connector->file = std::move(existing);
        return true;
    }
    // The move replaces the file the fallback handle holds.
    existing.reset();
    return PutInPlace(plan, std::move(part), versionText, connector, error);
}

}  // namespace mw
