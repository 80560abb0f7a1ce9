// The connector proof on disk: size, PE header, machine, checksum and a "--version" run of the file.
#include "provision/proof.h"

#include "base/paths.h"
#include "base/text.h"
#include "provision/pe_machine.h"
#include "provision/provision.h"
#include "provision/sha256.h"

namespace mw {

namespace {

const uint32_t kVersionTimeoutMs = 20000;

// The digest of a file, computed once per file state (path, size and last-write time): an unchanged
// connector is not hashed again on every cycle of the supervisor.
struct DigestMemo {
    std::wstring path;
    uint64_t size = 0;
    uint64_t writeTime = 0;
    std::wstring sha;
};

bool RememberedDigest(const std::wstring& path, uint64_t size, std::wstring* sha, std::wstring* error) {
    static DigestMemo memo;
    const uint64_t writeTime = FileLastWriteTime(path);
    if (!memo.sha.empty() && memo.path == path && memo.size == size && memo.writeTime == writeTime && writeTime != 0) {
        *sha = memo.sha;
        return true;
    }
    std::wstring computed;
    if (!Sha256FileHex(path, &computed, error)) return false;
    memo.path = path;
    memo.size = size;
    memo.writeTime = writeTime;
    memo.sha = computed;
    *sha = computed;
    return true;
}

}  // namespace

CapturedRun RunConnectorVersion(const std::wstring& path, const HostJob* hostJob) {
    CapturedRun run = CaptureRun(path, L"--version", kVersionTimeoutMs, hostJob);
    run.output = TrimText(run.output);
    return run;
}

ConnectorProof ProveConnector(const std::wstring& path, const ConnectorPlan& plan, const std::wstring& configuredVersion,
                              const ProofRules& rules, const HostJob* hostJob) {
    ConnectorProof proof;
    proof.size = FileSizeOrZero(path);
    if (!rules.sizeAcceptable(proof.size)) {
        proof.failed = ProofCheck::Size;
        return proof;
    }
    if (ReadPeHeader(path, &proof.machine) == PeHeaderScan::NotPe) {
        proof.failed = ProofCheck::Header;
        return proof;
    }
    if (!MachineAcceptable(proof.machine, plan.arch)) {
        proof.failed = ProofCheck::Machine;
        return proof;
    }
    if (!plan.expectedSha.empty()) {
        bool hashed = rules.cacheDigest ? RememberedDigest(path, proof.size, &proof.digest, &proof.digestError)
                                        : Sha256FileHex(path, &proof.digest, &proof.digestError);
        if (!hashed) {
            proof.failed = ProofCheck::Digest;
            return proof;
        }
        if (!ShaMatches(plan.expectedSha, proof.digest)) {
            proof.failed = ProofCheck::Checksum;
            return proof;
        }
    } else if (rules.checksumRequired) {
        proof.failed = ProofCheck::Unchecked;
        return proof;
    }
    proof.run = RunConnectorVersion(path, hostJob);
    proof.runVerdict = JudgeVersionRun(proof.run, configuredVersion, &proof.version);
    if (proof.runVerdict != RunVerdict::Runs) proof.failed = ProofCheck::Version;
    return proof;
}

}  // namespace mw
