// The connector proof on real files: which checks run, a hash at every proof, and the file held from
// its proof until after its start.
#include <gtest/gtest.h>

#include <string>

#include "base/handles.h"
#include "base/platform.h"
#include "base/win_fixture.h"
#include "provision/provision.h"
#include "provision/sha256.h"

namespace mw {
namespace {

// Folds only ASCII a-z to A-Z by subtracting 0x20. For example, 'f' (0x66) becomes 'F' (0x46). A
// hex digest holds only 0-9 and a-f, so this turns it into the same digest written in upper case.
std::wstring UpperCase(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 0x20);
    }
    return text;
}

// Each test starts from a new connector file in its temp directory, with a plan whose connector
// and part paths point at it. Every test sets plan_.expectedSha itself before it proves the file.
class ProofWin : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        connector_ = Path(L"cloudflared.exe");
        // The stand-in, padded past 1 MiB with `fill` bytes (the loader ignores an overlay).
        std::string bytes = ReadAll(JoinPath(ExeDir(), std::wstring(L"..\\support\\") + MW_FAKECFD_NAME));
        // An empty read means no program was found at that path. Stopping here keeps the checks
        // below from running against an empty file.
        ASSERT_FALSE(bytes.empty());
        // resize sets the length to exactly 1,228,800 bytes, adding zero bytes after the program.
        // image_ keeps this padded copy, so the size and digest the tests expect match what is on
        // disk.
        bytes.resize(1200 * 1024, '\0');
        image_ = bytes;
        ASSERT_TRUE(WriteWholeFile(connector_, image_));
        // The plan asks for the machine word of this build, so the proof's machine check passes on
        // every row and proof.machine can be compared with it.
        plan_.arch = BuildMachineWord();
        plan_.connectorPath = connector_;
        plan_.partPath = connector_ + L".part";
    }
    // The stand-in's own script: "version=" makes its "--version" print nothing, which no run passes.
    void Script(const std::string& text) { ASSERT_TRUE(WriteWholeFile(connector_ + L".script", text)); }
    // Every proof asks for version 2023.10.0 with the fixture's plan. Passing `held` asks the
    // proof to hand back the file's open handle when it passes.
    ConnectorProof Prove(const ProofRules& rules, UniqueHandle* held = nullptr) {
        return ProveConnector(connector_, plan_, L"2023.10.0", rules, nullptr, held);
    }

    std::wstring connector_;
    std::string image_;
    ConnectorPlan plan_;
};

TEST_F(ProofWin, AKnownChecksumProvesTheFileWithoutRunningItAndOnlyAnUncheckedFileIsRun) {
    CloudflaredSettings required;
    required.sha_required = true;
    // The digest is taken over the padded image_, so it matches the bytes on disk.
    const std::wstring digest = Sha256Hex(image_.data(), image_.size());
    struct Case {
        const char* what;
        std::wstring expectedSha;
        ProofRules rules;
        std::string script;
        // The check the proof stopped at, or Passed when none failed.
        ProofCheck failed;
        bool ran;
    } cases[] = {
        {"a matching checksum, a run that would fail", digest, ExistingProofRules(), "version=\n", ProofCheck::Passed,
         false},
        {"a matching checksum in upper case", UpperCase(digest), DownloadProofRules(CloudflaredSettings(), true),
         "version=\n", ProofCheck::Passed, false},
        {"another checksum", std::wstring(64, L'0'), ExistingProofRules(), "", ProofCheck::Checksum, false},
        {"no checksum: the run judges", L"", ExistingProofRules(), "", ProofCheck::Passed, true},
        {"no checksum and a run without a version", L"", ExistingProofRules(), "version=\n", ProofCheck::Version, true},
        {"no checksum, a non-elevated download", L"", DownloadProofRules(CloudflaredSettings(), false), "",
         ProofCheck::Passed, true},
        {"no checksum, sha_required", L"", DownloadProofRules(required, false), "", ProofCheck::Unchecked, false},
        {"no checksum, an elevated download", L"", DownloadProofRules(CloudflaredSettings(), true), "",
         ProofCheck::UncheckedElevated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script is rewritten for every row, so a "version=" row does not carry into the next
        // row's run.
        Script(c.script);
        // expectedSha is overwritten on every row, including with an empty string, so no earlier
        // checksum leaks into the rows that have none.
        plan_.expectedSha = c.expectedSha;
        ConnectorProof proof = Prove(c.rules);
        EXPECT_EQ(proof.failed, c.failed);
        EXPECT_EQ(proof.ranVersion, c.ran);
        // ranVersion and run.started must agree: a row either started the file for "--version" or
        // never started it.
        EXPECT_EQ(proof.run.started, c.ran);
        // Size and machine are reported on every row, including the ones that fail at Checksum,
        // Version, Unchecked or UncheckedElevated.
        EXPECT_EQ(proof.size, image_.size());
        EXPECT_EQ(proof.machine, BuildMachineWord());
        // Only a passing row that ran has a version to compare; rows proven by checksum never
        // start the file.
        if (c.failed == ProofCheck::Passed && c.ran) {
            EXPECT_EQ(proof.version, L"2023.10.0");
        }
    }
}

TEST_F(ProofWin, EveryProofHashesTheFileAgainEvenWithTheSameSizeAndTimeStamp) {
    plan_.expectedSha = Sha256Hex(image_.data(), image_.size());
    ASSERT_EQ(Prove(ExistingProofRules()).failed, ProofCheck::Passed);
    // Holds the last-write time the first proof saw, so it can be put back after the rewrite.
    FILETIME written = {};
    {
        UniqueHandle file(CreateFileW(connector_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &written));
    }
    // Other bytes in the same place: the size and, put back, the last-write time stay as they were.
    std::string other = image_;
    // Only the last byte changes, from a zero pad byte to 0x5a, so the length stays 1,228,800.
    other.back() = '\x5a';
    ASSERT_TRUE(WriteWholeFile(connector_, other));
    {
        UniqueHandle file(
            CreateFileW(connector_.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // Putting the old last-write time back leaves the size and time stamp as the first proof
        // saw them, so only reading the bytes again tells the files apart.
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    ConnectorProof proof = Prove(ExistingProofRules());
    EXPECT_EQ(proof.failed, ProofCheck::Checksum);
    // The digest reported is that of the new bytes, not a value kept from the first proof.
    EXPECT_EQ(proof.digest, Sha256Hex(other.data(), other.size()));
}

TEST_F(ProofWin, TheProvenFileIsHeldAgainstWritersAndMoversUntilLetGoAndStartsMeanwhile) {
    plan_.expectedSha = Sha256Hex(image_.data(), image_.size());
    UniqueHandle held;
    // With &held, a passing proof leaves its open handle to the file in `held`.
    ASSERT_EQ(Prove(ExistingProofRules(), &held).failed, ProofCheck::Passed);
    ASSERT_TRUE(held.valid());
    const std::wstring other = Path(L"evil.exe");
    ASSERT_TRUE(WriteWholeFile(other, image_));

    UniqueHandle writer(CreateFileW(connector_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                    FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    // Even asking for every kind of sharing, no one can open the file for writing while `held` is
    // open.
    EXPECT_FALSE(writer.valid());
    // Replacing, renaming and deleting the path all fail too, so the path keeps naming the proven
    // bytes for as long as the handle is held.
    EXPECT_FALSE(MoveFileExW(other.c_str(), connector_.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExW(connector_.c_str(), Path(L"away.exe").c_str(), 0));
    EXPECT_FALSE(DeleteFileW(connector_.c_str()));
    // What a start does while the handle is open: the proven file runs.
    CapturedRun run = RunConnectorVersion(connector_, nullptr);
    // The held handle still lets the file start and exit with code 0, so a start between the proof
    // and the release runs the proven file.
    EXPECT_TRUE(run.started) << run.startErrorText;
    EXPECT_EQ(run.exitCode, 0u);

    held.reset();
    // Once the handle is reset, the same replacement succeeds: the lock lasts exactly as long as
    // the handle.
    EXPECT_TRUE(MoveFileExW(other.c_str(), connector_.c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST_F(ProofWin, AFileAWriterHoldsIsNotProvenAndAMissingOneHasNoSize) {
    // This writer shares read and write but not delete, and the proof's own open conflicts with
    // it.
    UniqueHandle writer(CreateFileW(connector_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    UniqueHandle held;
    ConnectorProof proof = Prove(ExistingProofRules(), &held);
    // The proof stops at Open and reports the sharing-violation text, not a checksum or size
    // result.
    EXPECT_EQ(proof.failed, ProofCheck::Open);
    EXPECT_EQ(proof.openError, Win32ErrorText(ERROR_SHARING_VIOLATION));
    // A failed proof leaves `held` empty, so the caller has nothing to release.
    EXPECT_FALSE(held.valid());
    // The writer is closed first, because the delete below would fail while it is open.
    writer.reset();

    ASSERT_TRUE(DeleteFileW(connector_.c_str()));
    proof = Prove(ExistingProofRules(), &held);
    // A missing file is reported at Size with size 0 and an empty openError, not as an Open
    // failure.
    EXPECT_EQ(proof.failed, ProofCheck::Size);
    EXPECT_EQ(proof.size, 0u);
    EXPECT_EQ(proof.openError, L"");
}

}  // namespace
}  // namespace mw
