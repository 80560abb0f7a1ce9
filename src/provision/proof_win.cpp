// The connector proof on disk: size, PE header, machine and checksum read through one handle, and a
// "--version" run of the file when no checksum is known.
#include "provision/proof.h"

#include "base/handles.h"
#include "base/text.h"
#include "base/win.h"
#include "provision/pe_machine.h"
#include "provision/provision.h"
#include "provision/sha256.h"

namespace mw {

namespace {

const uint32_t kVersionTimeoutMs = 20000;

}  // namespace

CapturedRun RunConnectorVersion(const std::wstring& path, const HostJob* hostJob) {
    CapturedRun run = CaptureRun(path, L"--version", kVersionTimeoutMs, hostJob);
    run.output = TrimText(run.output);
    return run;
}

ConnectorProof ProveConnector(const std::wstring& path, const ConnectorPlan& plan,
                              const std::wstring& configuredVersion, const ProofRules& rules, const HostJob* hostJob,
                              UniqueHandle* held) {
    ConnectorProof proof;
    // Shared with readers only: while this handle is open nobody can write, replace, rename or delete
    // the file, so every check reads the bytes that a start made before it closes will run. The file
    // is hashed at every proof; nothing about it is remembered between proofs.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DWORD err = GetLastError();
        // Nothing there is a file of 0 bytes, which the size rule refuses without a word.
        proof.failed = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ProofCheck::Size : ProofCheck::Open;
        if (proof.failed == ProofCheck::Open) proof.openError = Win32ErrorText(err);
        return proof;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) {
        DWORD err = GetLastError();
        proof.failed = ProofCheck::Open;
        proof.openError = Win32ErrorText(err);
        return proof;
    }
    proof.size = static_cast<uint64_t>(size.QuadPart);
    if (!rules.sizeAcceptable(proof.size)) {
        proof.failed = ProofCheck::Size;
    } else if (ReadOpenPeHeader(file.get(), &proof.machine) == PeHeaderScan::NotPe) {
        proof.failed = ProofCheck::Header;
    } else if (!MachineAcceptable(proof.machine, plan.arch)) {
        proof.failed = ProofCheck::Machine;
    } else if (!plan.expectedSha.empty()) {
        // A matching checksum proves the bytes: a "--version" run would tell nothing more.
        if (!Sha256OpenFileHex(file.get(), &proof.digest, &proof.digestError)) {
            proof.failed = ProofCheck::Digest;
        } else if (!ShaMatches(plan.expectedSha, proof.digest)) {
            proof.failed = ProofCheck::Checksum;
        }
    } else if (rules.checksumRequired) {
        proof.failed = ProofCheck::Unchecked;
    } else if (rules.uncheckedRefused) {
        proof.failed = ProofCheck::UncheckedElevated;
    } else {
        proof.ranVersion = true;
        proof.run = RunConnectorVersion(path, hostJob);
        proof.runVerdict = JudgeVersionRun(proof.run, configuredVersion, &proof.version);
        if (proof.runVerdict != RunVerdict::Runs) proof.failed = ProofCheck::Version;
    }
    if (held != nullptr) *held = std::move(file);
    return proof;
}

}  // namespace mw
