// The two wordings of a connector proof: for a download and for the file already in place.
#include "provision/proof.h"

#include "base/text.h"

namespace mw {

// Both flags stay false, so a file in place with no known checksum is judged by its "--version"
// run instead of being refused.
ProofRules ExistingProofRules() {
    ProofRules rules;
    rules.sizeAcceptable = ExistingSizeAcceptable;
    return rules;
}

// The size rule is the download's "at least 1 MiB". sha_required or an elevated caller turns a
// missing checksum into a refusal before anything is run.
ProofRules DownloadProofRules(const CloudflaredSettings& settings, bool elevated) {
    ProofRules rules;
    rules.sizeAcceptable = DownloadSizeAcceptable;
    rules.checksumRequired = settings.sha_required;
    rules.uncheckedRefused = elevated;
    return rules;
}

std::wstring DownloadOpenText(const std::wstring& path, const std::wstring& cause) {
    return PathError(L"无法打开下载的文件", path, cause);
}

std::wstring ExistingOpenText(const std::wstring& path, const std::wstring& cause) {
    return PathError(L"无法打开现有 cloudflared", path, cause);
}

// When "--version" ran, its trimmed output is the version text. Otherwise the checksum proved the
// file, and the configured version is shown with that reason.
std::wstring ProvenVersionText(const ConnectorProof& proof, const std::wstring& configuredVersion) {
    if (proof.ranVersion) return proof.run.output;
    return configuredVersion + L"（SHA256 与校验值一致，不再运行 --version）";
}

// Each failed check before the run maps to its ERROR lines, three of them for a checksum mismatch.
// Passed and Version fall through to the shared lines below.
std::vector<LogLine> DownloadProofLines(const ConnectorProof& proof, const ConnectorPlan& plan,
                                        const std::wstring& path, const std::wstring& configuredVersion) {
    switch (proof.failed) {
        case ProofCheck::Open:
            return {{L"ERROR", DownloadOpenText(path, proof.openError) + L"，丢弃"}};
        case ProofCheck::Size:
            return {{L"ERROR", FormatText(L"下载体积异常 (%llu 字节)，丢弃", static_cast<unsigned long long>(proof.size))}};
        case ProofCheck::Header:
            return {{L"ERROR", L"下载到的不是 Windows 程序，丢弃"}};
        case ProofCheck::Machine:
            return {{L"ERROR", FormatText(L"下载到的不是 %s 架构（%s），丢弃。可显式改 arch=", plan.arch.c_str(),
                                          proof.machine.c_str())}};
        case ProofCheck::Digest:
            return {{L"ERROR", PathError(L"计算 SHA256 失败", path, proof.digestError)}};
        case ProofCheck::Checksum:
            return {{L"ERROR", L"SHA256 不匹配，拒绝安装"},
                    {L"ERROR", L"  期望: " + plan.expectedSha},
                    {L"ERROR", L"  实际: " + proof.digest}};
        case ProofCheck::Unchecked:
            return {{L"ERROR", L"没有内置校验值且未配置 sha256=，按 sha_required=1 拒绝安装"}};
        case ProofCheck::UncheckedElevated:
            return {{L"ERROR", L"没有内置校验值且未配置 sha256=，以管理员或服务身份运行时不运行未经校验的下载，拒绝安装"
                               L"（在 ini 里补 sha256=）"}};
        case ProofCheck::Passed:
        case ProofCheck::Version:
            break;
    }
    // The checksum was compared or skipped before the run.
    std::vector<LogLine> lines;
    // A known checksum reaches this point only by matching, so the INFO quotes the digest. Without
    // one, the WARN precedes the run's verdict.
    if (!plan.expectedSha.empty()) {
        lines.push_back({L"INFO", L"SHA256 校验通过: " + proof.digest});
    } else {
        lines.push_back({L"WARN", L"该版本没有内置 SHA256，跳过完整性校验（建议自己在 ini 里补 sha256=）"});
    }
    // Version adds the run's ERROR after the checksum line. VerifyBody takes the first ERROR as
    // the discard reason, so that is the one it picks.
    if (proof.failed == ProofCheck::Passed) return lines;
    switch (proof.runVerdict) {
        case RunVerdict::Runs:
            break;
        case RunVerdict::OtherVersion:
            lines.push_back({L"ERROR", L"下载到的是 cloudflared " + proof.version + L"，配置要求 " + configuredVersion + L"，丢弃"});
            break;
        case RunVerdict::BadProgram:
            lines.push_back({L"ERROR", L"下载到的不是有效的程序（" + Win32ErrorText(proof.run.startError) + L"），丢弃"});
            break;
        case RunVerdict::CannotRun:
            lines.push_back({L"ERROR", CannotRunText(proof.run) + L"，丢弃"});
            break;
    }
    return lines;
}

// A missing or too small file is Missing and is downloaded silently. A run naming another version
// is Runs and is kept as the fallback. Any other failed check, an unopenable file included, is
// Replace.
ExistingUse JudgeExistingProof(const ConnectorProof& proof) {
    switch (proof.failed) {
        case ProofCheck::Passed:
            return ExistingUse::Proven;
        case ProofCheck::Size:
            return ExistingUse::Missing;
        case ProofCheck::Version:
            return proof.runVerdict == RunVerdict::OtherVersion ? ExistingUse::Runs : ExistingUse::Replace;
        default:
            return ExistingUse::Replace;
    }
}

// Size, Unchecked and UncheckedElevated log nothing. Size covers a missing file, and the other two
// cannot arise under ExistingProofRules.
std::vector<LogLine> ExistingProofLines(const ConnectorProof& proof, const ConnectorPlan& plan,
                                        const std::wstring& configuredVersion) {
    switch (proof.failed) {
        case ProofCheck::Passed:
            return {{L"INFO", FormatText(L"cloudflared 已就绪: %s (%llu 字节, %s)", plan.connectorPath.c_str(),
                                         static_cast<unsigned long long>(proof.size), proof.machine.c_str())},
                    {L"INFO", L"cloudflared 版本: " + ProvenVersionText(proof, configuredVersion)}};
        case ProofCheck::Open:
            return {{L"WARN", ExistingOpenText(plan.connectorPath, proof.openError) + L"，重新下载"}};
        case ProofCheck::Size:
        case ProofCheck::Unchecked:
        case ProofCheck::UncheckedElevated:
            return {};
        case ProofCheck::Header:
            return {{L"WARN", L"现有 cloudflared 不是 Windows 程序（不是有效的程序），重新下载"}};
        case ProofCheck::Machine:
            return {{L"WARN", FormatText(L"现有 cloudflared 的机器类型是 %s，本机需要 %s，重新下载", proof.machine.c_str(),
                                         plan.arch.c_str())}};
        case ProofCheck::Digest:
            return {{L"WARN",
                     PathError(L"计算现有 cloudflared 的 SHA256 失败", plan.connectorPath, proof.digestError) + L"，重新下载"}};
        case ProofCheck::Checksum:
            return {{L"WARN", L"现有 cloudflared 的 SHA256 不符（期望 " + plan.expectedSha + L"，实际 " + proof.digest +
                                  L"），重新下载"}};
        case ProofCheck::Version:
            break;
    }
    switch (proof.runVerdict) {
        case RunVerdict::Runs:
            return {};
        case RunVerdict::OtherVersion:
            // The WARN says nothing of re-downloading because JudgeExistingProof keeps this file
            // as the fallback.
            return {{L"WARN", L"现有 cloudflared " + proof.version + L"，配置要求 " + configuredVersion +
                                  L"；2023.10.0 之后的版本不支持 Windows 7"}};
        case RunVerdict::BadProgram:
            return {{L"WARN", L"现有 cloudflared 不是有效的程序（" + Win32ErrorText(proof.run.startError) + L"），重新下载"}};
        case RunVerdict::CannotRun:
            return {{L"WARN", CannotRunText(proof.run) + L"，重新下载"}};
    }
    // This line is reached only by a runVerdict value outside the enum.
    return {};
}

}  // namespace mw
