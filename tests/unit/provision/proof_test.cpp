// The two wordings of a connector proof and what becomes of a file already in place.
#include "provision/proof.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace mw {
namespace {

// kExpected equals the built-in amd64 checksum from the plan tests; kOther is a digest that never
// matches it.
const wchar_t kExpected[] = L"b3d21940a10fdef5e415ad70331ce257c24fe3bcf7722262302e0421791f87e8";
const wchar_t kOther[] = L"0000000000000000000000000000000000000000000000000000000000000000";
const wchar_t kPart[] = L"C:\\App\\cloudflared.exe.part";

// Joins each line's level and text with a space, so the expected lines read "LEVEL text".
std::vector<std::wstring> Render(const std::vector<LogLine>& lines) {
    std::vector<std::wstring> out;
    for (const LogLine& line : lines) out.push_back(std::wstring(line.level) + L" " + line.text);
    return out;
}

// Only the expected checksum varies: empty means no checksum is known, which switches the download
// lines to the skipped-check warning.
ConnectorPlan Plan(const std::wstring& expectedSha) {
    ConnectorPlan plan;
    plan.arch = L"amd64";
    plan.connectorPath = L"C:\\App\\cloudflared.exe";
    plan.partPath = kPart;
    plan.expectedSha = expectedSha;
    return plan;
}

// A proof that failed `check`, with the facts a real one has gathered by then.
ConnectorProof Failed(ProofCheck check) {
    ConnectorProof proof;
    proof.failed = check;
    proof.size = 15000000;
    // Only the machine case reads 386, so its wording shows 386 against the plan's amd64.
    proof.machine = check == ProofCheck::Machine ? L"386" : L"amd64";
    if (check == ProofCheck::Checksum) proof.digest = kOther;
    if (check == ProofCheck::Digest) proof.digestError = L"32: 另一个程序正在使用此文件，进程无法访问。";
    if (check == ProofCheck::Open) proof.openError = L"32: 另一个程序正在使用此文件，进程无法访问。";
    return proof;
}

// A proof that reached the --version run: Runs leaves it Passed, and any other verdict fails at
// Version. A nonzero startError marks the run as not started. CannotRun exits with 0xC0000005, and
// a non-empty version becomes a full version line in the output.
ConnectorProof Ran(RunVerdict verdict, const std::wstring& version, uint32_t startError = 0) {
    ConnectorProof proof = Failed(verdict == RunVerdict::Runs ? ProofCheck::Passed : ProofCheck::Version);
    proof.digest = kExpected;
    proof.ranVersion = true;
    proof.runVerdict = verdict;
    proof.version = version;
    proof.run.started = startError == 0;
    proof.run.startError = startError;
    proof.run.exitCode = verdict == RunVerdict::CannotRun ? 0xC0000005u : 0;
    if (!version.empty()) proof.run.output = L"cloudflared version " + version + L" (built 2023-10-31-1141 UTC)";
    return proof;
}

TEST(ProofWording, EachCheckInTheDownloadsWordsAndTheExistingFilesWords) {
    struct Case {
        const char* what;
        ConnectorProof proof;
        std::wstring expectedSha;
        std::vector<std::wstring> download;
        ExistingUse use;
        std::vector<std::wstring> existing;
    };
    const std::wstring sumPassed = L"INFO SHA256 校验通过: " + std::wstring(kExpected);
    const std::wstring sumSkipped = L"WARN 该版本没有内置 SHA256，跳过完整性校验（建议自己在 ini 里补 sha256=）";
    // Exactly 1 MiB, the size shown in the download's error. An existing file that failed on size
    // counts as Missing and logs nothing.
    ConnectorProof small = Failed(ProofCheck::Size);
    small.size = 1048576;
    // Passed with a matching digest and no run, so the existing file is Proven by its checksum
    // alone.
    ConnectorProof checked = Failed(ProofCheck::Passed);
    checked.digest = kExpected;
    const std::vector<Case> cases = {
        {"held open by a writer", Failed(ProofCheck::Open), kExpected,
         {L"ERROR 无法打开下载的文件: C:\\App\\cloudflared.exe.part (32: 另一个程序正在使用此文件，进程无法访问。)，丢弃"},
         ExistingUse::Replace,
         {L"WARN 无法打开现有 cloudflared: C:\\App\\cloudflared.exe (32: 另一个程序正在使用此文件，进程无法访问。)，重新下载"}},
        {"too small", small, kExpected, {L"ERROR 下载体积异常 (1048576 字节)，丢弃"}, ExistingUse::Missing, {}},
        {"no PE header", Failed(ProofCheck::Header), kExpected, {L"ERROR 下载到的不是 Windows 程序，丢弃"},
         ExistingUse::Replace, {L"WARN 现有 cloudflared 不是 Windows 程序（不是有效的程序），重新下载"}},
        {"another machine", Failed(ProofCheck::Machine), kExpected,
         {L"ERROR 下载到的不是 amd64 架构（386），丢弃。可显式改 arch="}, ExistingUse::Replace,
         {L"WARN 现有 cloudflared 的机器类型是 386，本机需要 amd64，重新下载"}},
        {"cannot be hashed", Failed(ProofCheck::Digest), kExpected,
         {L"ERROR 计算 SHA256 失败: C:\\App\\cloudflared.exe.part (32: 另一个程序正在使用此文件，进程无法访问。)"},
         ExistingUse::Replace,
         {L"WARN 计算现有 cloudflared 的 SHA256 失败: C:\\App\\cloudflared.exe (32: "
          L"另一个程序正在使用此文件，进程无法访问。)，重新下载"}},
        {"another checksum", Failed(ProofCheck::Checksum), kExpected,
         {L"ERROR SHA256 不匹配，拒绝安装", L"ERROR   期望: " + std::wstring(kExpected), L"ERROR   实际: " + std::wstring(kOther)},
         ExistingUse::Replace,
         {L"WARN 现有 cloudflared 的 SHA256 不符（期望 " + std::wstring(kExpected) + L"，实际 " + kOther + L"），重新下载"}},
        {"no checksum, one required", Failed(ProofCheck::Unchecked), L"",
         {L"ERROR 没有内置校验值且未配置 sha256=，按 sha_required=1 拒绝安装"}, ExistingUse::Replace, {}},
        {"no checksum, elevated", Failed(ProofCheck::UncheckedElevated), L"",
         {L"ERROR 没有内置校验值且未配置 sha256=，以管理员或服务身份运行时不运行未经校验的下载，拒绝安装（在 ini 里补 sha256=）"},
         ExistingUse::Replace, {}},
        {"proven by its checksum, not run", checked, kExpected, {sumPassed}, ExistingUse::Proven,
         {L"INFO cloudflared 已就绪: C:\\App\\cloudflared.exe (15000000 字节, amd64)",
          L"INFO cloudflared 版本: 2023.10.0（SHA256 与校验值一致，不再运行 --version）"}},
        {"proven without a checksum", Ran(RunVerdict::Runs, L"2023.10.0"), L"", {sumSkipped}, ExistingUse::Proven,
         {L"INFO cloudflared 已就绪: C:\\App\\cloudflared.exe (15000000 字节, amd64)",
          L"INFO cloudflared 版本: cloudflared version 2023.10.0 (built 2023-10-31-1141 UTC)"}},
        {"another version", Ran(RunVerdict::OtherVersion, L"2024.1.0"), kExpected,
         {sumPassed, L"ERROR 下载到的是 cloudflared 2024.1.0，配置要求 2023.10.0，丢弃"}, ExistingUse::Runs,
         {L"WARN 现有 cloudflared 2024.1.0，配置要求 2023.10.0；2023.10.0 之后的版本不支持 Windows 7"}},
        {"not a program this Windows loads", Ran(RunVerdict::BadProgram, L"", 193), L"",
         {sumSkipped, L"ERROR 下载到的不是有效的程序（" + Win32ErrorText(193) + L"），丢弃"}, ExistingUse::Replace,
         {L"WARN 现有 cloudflared 不是有效的程序（" + Win32ErrorText(193) + L"），重新下载"}},
        {"crashes", Ran(RunVerdict::CannotRun, L""), kExpected,
         {sumPassed, L"ERROR cloudflared 无法在本机运行（退出码 0xC0000005），丢弃"}, ExistingUse::Replace,
         {L"WARN cloudflared 无法在本机运行（退出码 0xC0000005），重新下载"}},
    };
    // For each row: the lines for the downloaded .part file, the verdict on a file already in
    // place, and that file's lines, all against required version 2023.10.0. From the table,
    // missing checksums replace an existing file silently, and another version is kept (Runs) with
    // a warning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConnectorPlan plan = Plan(c.expectedSha);
        EXPECT_EQ(Render(DownloadProofLines(c.proof, plan, kPart, L"2023.10.0")), c.download);
        EXPECT_EQ(JudgeExistingProof(c.proof), c.use);
        EXPECT_EQ(Render(ExistingProofLines(c.proof, plan, L"2023.10.0")), c.existing);
    }
}

}  // namespace
}  // namespace mw
