// One proof for a connector file (downloaded, or already in place) and the two wordings of its verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/logger.h"
#include "base/process.h"
#include "config/settings.h"
#include "provision/plan.h"

namespace mw {

// The checks in the order they run; a proof stops at the first one the file fails.
enum class ProofCheck {
    Passed,             // every check passed
    Open,               // the file could not be opened and held (a writer has it open, no access)
    Size,               // the size breaks the rule of the path (a missing file has size 0)
    Header,             // no PE header: not a Windows program
    Machine,            // built for another processor
    Digest,             // the file could not be hashed
    Checksum,           // its digest is not the expected one
    Unchecked,          // no checksum is known, and sha_required asks for one
    UncheckedElevated,  // no checksum is known, and an administrator or the service runs nothing unchecked
    Version,            // the "--version" run was judged other than Runs (see runVerdict)
};

// Where the two paths differ.
struct ProofRules {
    bool (*sizeAcceptable)(uint64_t size) = nullptr;
    bool checksumRequired = false;  // no known checksum fails the proof instead of skipping the check
    bool uncheckedRefused = false;  // the same, for a caller that must not run an unchecked file
};

// A file already in place: larger than 1 MiB; without a known checksum it is judged by its run.
ProofRules ExistingProofRules();
// A downloaded body: at least 1 MiB, and with a known checksum when sha_required is set or when the
// caller is elevated (an administrator's command, or the service as LocalSystem), since without one
// the first thing to run it would be its own "--version", with those rights.
ProofRules DownloadProofRules(const CloudflaredSettings& settings, bool elevated);

// The verdict, with the facts gathered up to the check that failed.
struct ConnectorProof {
    ProofCheck failed = ProofCheck::Passed;
    std::wstring openError;    // why the file could not be opened
    uint64_t size = 0;
    std::wstring machine = L"unknown";
    std::wstring digest;       // the file's SHA-256, when a checksum was known and the file could be hashed
    std::wstring digestError;  // why it could not be hashed
    bool ranVersion = false;   // no checksum was known, so "--version" was run
    CapturedRun run;           // the "--version" run, once the proof got that far
    RunVerdict runVerdict = RunVerdict::CannotRun;
    std::wstring version;      // the version the run named (Runs and OtherVersion)
};

// "无法打开下载的文件: <path> (<cause>)" and "无法打开现有 cloudflared: <path> (<cause>)".
std::wstring DownloadOpenText(const std::wstring& path, const std::wstring& cause);
std::wstring ExistingOpenText(const std::wstring& path, const std::wstring& cause);

// What "cloudflared 版本: " is followed by for a proven file: the run's output, or, when its checksum
// matched and nothing was run, the configured version and that reason.
std::wstring ProvenVersionText(const ConnectorProof& proof, const std::wstring& configuredVersion);

// The download's words for the proof of `path`: an ERROR for the failed check, the checksum's INFO or
// WARN before the run's verdict. Its first ERROR is the reason the download is discarded with.
std::vector<LogLine> DownloadProofLines(const ConnectorProof& proof, const ConnectorPlan& plan,
                                        const std::wstring& path, const std::wstring& configuredVersion);

// What becomes of a connector already in place.
enum class ExistingUse {
    Missing,  // nothing usable there: download without a message
    Proven,   // passed every check: use it
    Runs,     // runs, but another version than configured: use it only when no download lands
    Replace,  // failed a check (logged): download
};

ExistingUse JudgeExistingProof(const ConnectorProof& proof);
// The existing file's words for the proof of plan.connectorPath: a WARN for a failed check, two INFO
// lines for a proven one.
std::vector<LogLine> ExistingProofLines(const ConnectorProof& proof, const ConnectorPlan& plan,
                                        const std::wstring& configuredVersion);

}  // namespace mw
