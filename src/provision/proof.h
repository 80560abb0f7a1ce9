// One proof for a connector file (downloaded, or already in place) and the two wordings of its verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/logger.h"
#include "base/process.h"
#include "provision/plan.h"

namespace mw {

// The checks in the order they run; a proof stops at the first one the file fails.
enum class ProofCheck {
    Passed,     // every check passed
    Size,       // the size breaks the rule of the path
    Header,     // no PE header: not a Windows program
    Machine,    // built for another processor
    Digest,     // the file could not be hashed
    Checksum,   // its digest is not the expected one
    Unchecked,  // no checksum is known, and the rules require one
    Version,    // the "--version" run was judged other than Runs (see runVerdict)
};

// Where the two paths differ.
struct ProofRules {
    bool (*sizeAcceptable)(uint64_t size) = nullptr;
    bool checksumRequired = false;  // no known checksum fails the proof instead of skipping the check
    bool cacheDigest = false;       // a file unchanged since it was last hashed (path, size, write time) is not hashed again
};

// The verdict, with the facts gathered up to the check that failed.
struct ConnectorProof {
    ProofCheck failed = ProofCheck::Passed;
    uint64_t size = 0;
    std::wstring machine = L"unknown";
    std::wstring digest;       // the file's SHA-256, when a checksum was known and the file could be hashed
    std::wstring digestError;  // why it could not be hashed
    CapturedRun run;           // the "--version" run, once the proof got that far
    RunVerdict runVerdict = RunVerdict::CannotRun;
    std::wstring version;      // the version the run named (Runs and OtherVersion)
};

// Runs every check on the file at `path` against the plan's architecture and checksum and the
// configured version; the "--version" run is started in hostJob when it is given. Logs nothing.
ConnectorProof ProveConnector(const std::wstring& path, const ConnectorPlan& plan, const std::wstring& configuredVersion,
                              const ProofRules& rules, const HostJob* hostJob);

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
