// The self-test's checks, run in order and never stopping early.
#include "diag/self_test.h"

#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "config/loader.h"
#include "config/settings.h"
#include "config/token.h"
#include "config/yaml.h"
#include "provision/catalogue.h"
#include "provision/pe_machine.h"
#include "provision/sha256.h"

namespace mw {

namespace {

// Collects the rows in order. Check maps the pass flag to Passed or Failed and lets CheckLineText
// format the line, so a row keeps only that text.
struct Rows {
    std::vector<SelfTestRow> list;
    void Note(const std::wstring& text) { list.push_back({SelfTestRow::Kind::Note, text}); }
    void Check(bool passed, const std::wstring& label, const std::wstring& detail) {
        list.push_back({passed ? SelfTestRow::Kind::Passed : SelfTestRow::Kind::Failed, CheckLineText(passed, label, detail)});
    }
};

// One known-answer pair: an ASCII input and its expected digest as lower-case hex.
struct ShaVector {
    const char* input;
    const wchar_t* digest;
};

// The order matters. Sha256Section's file check compares against entry 1, whose input is "abc",
// the same bytes it writes to the probe file.
const ShaVector kShaVectors[] = {
    {"", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"The quick brown fox jumps over the lazy dog",
     L"d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
};

void EnvironmentSection(Rows& rows) {
    rows.Note(L"== 环境 ==");
    const OsVersionInfo os = GetOsVersionInfo();
    rows.Check(os.atLeastWin7, L"操作系统 >= Windows 7", DescribeOs(os));
    // Always passes. It appears as an OK row only to report the bitness this build was compiled
    // for.
    rows.Check(true, L"本进程位数", BuildArchWord());
    // The asset follows the running Windows, not the "arch" setting.
    rows.Note(L"       需要的 cloudflared 资产: cloudflared-windows-" + DefaultArch(os) + L".exe");
    rows.Note(std::wstring(L"       管理员: ") + (IsElevated() ? L"是" : L"否"));
    rows.Note(L"       程序目录: " + ExeDir());
    rows.Note(L"");
}

void Sha256Section(Rows& rows) {
    rows.Note(L"== SHA256 实现 ==");
    size_t number = 0;
    // The digest is lower-cased before comparing, so upper-case hex also passes. `number` is
    // pre-incremented, so the labels count from 1.
    for (const ShaVector& v : kShaVectors) {
        const std::string input = v.input;
        const std::wstring hex = Sha256Hex(input.data(), input.size());
        rows.Check(ToLowerAscii(hex) == v.digest, FormatText(L"向量 %Iu", ++number), hex);
    }

    // The probe sits in the program folder, so a folder the process cannot write fails this check
    // with the write error as its detail.
    const std::wstring probe = JoinPath(ExeDir(), L".sha_probe.tmp");
    std::wstring fileHex;
    std::wstring cause;
    std::wstring detail;
    bool ok = false;
    if (!WriteWholeFile(probe, "abc", &cause)) {
        detail = PathError(L"写入失败", probe, cause);
    } else if (!Sha256FileHex(probe, &fileHex, &cause)) {
        detail = PathError(L"计算 SHA256 失败", probe, cause);
    } else {
        ok = true;
        detail = fileHex;
    }
    // Runs on every path, including a hashing failure after a successful write, so the probe is
    // not left behind.
    DeleteFileIfExists(probe);
    // Both conditions are needed. On a failure `fileHex` may still be empty, and the detail then
    // carries the error instead of a digest.
    rows.Check(ok && ToLowerAscii(fileHex) == kShaVectors[1].digest, L"文件摘要 == 内存摘要", detail);
    rows.Note(L"");
}

void PeSection(Rows& rows) {
    rows.Note(L"== PE 头识别 ==");
    // Reads the PE header of this running module. It passes only when that reader agrees with the
    // machine word the build was compiled for.
    const std::wstring machine = DetectPeMachine(ModulePath());
    rows.Check(machine == BuildMachineWord(), L"识别本程序机器类型", machine);
    rows.Note(L"");
}

void ConfigSection(Rows& rows, const std::wstring& iniPath, const AccessNotes& accessNotes) {
    rows.Note(L"== 配置 / YAML ==");
    std::wstring error;
    // Presence and parsing are checked separately and both always run. A missing or unreadable INI
    // therefore shows its own text and the load's error.
    const bool ready = IniPresent(iniPath, &error);
    rows.Check(ready, L"ini 就绪", ready ? iniPath : error);

    // A record of its own: the self-test leaves the process-wide settings alone.
    Config config;
    error.clear();
    const bool loaded = LoadConfig(iniPath, config, &error);
    rows.Check(loaded, L"ini 解析",
                loaded ? L"mode=" + std::wstring(TunnelModeName(config.tunnel.mode)) + L", version=" + config.cloudflared.version : error);
    if (loaded) {
        for (const std::wstring& warning : config.warnings) rows.Note(L"[WARN] " + warning);
        const std::wstring yml = BuildConfigYml(config);
        // A loose shape check for two substrings, the ingress block and the 404 rule; the YAML is
        // not parsed.
        const bool shaped = yml.find(L"ingress:") != std::wstring::npos &&
                            yml.find(L"http_status:404") != std::wstring::npos;
        // The size the file would have on disk (UTF-8), not the UTF-16 length.
        rows.Check(shaped, L"config.yml 生成", FormatText(L"%Iu 字节", WideToUtf8(yml).size()));
        // Resolved against the INI folder, so a relative `exe` is looked for there, not in the
        // program folder.
        const std::wstring exe = JoinPath(config.ini_dir, config.cloudflared.exe);
        rows.Note(L"       cloudflared: " + exe + (FileExists(exe) ? L"（已存在）" : L"（未下载）"));
        // Only token mode with a non-empty token is inspected; config mode does not use the token.
        if (config.tunnel.mode == TunnelMode::Token && !config.tunnel.token.empty()) {
            TokenFacts token = InspectToken(config.tunnel.token);
            // A warning, not a failed check: the connector is the judge of the token.
            if (!token.wellFormed) rows.Note(L"[WARN] " + TokenFormatWarning(token));
        }
        // Notices, not failures: a folder the user owns is writable by that user by design.
        for (const std::wstring& warning : accessNotes(exe)) rows.Note(L"       " + warning);
    }
    rows.Note(L"");
}

}  // namespace

// Each section appends its rows to the same list. None of them returns early, so later sections
// still run after a failed check.
std::vector<SelfTestRow> RunSelfTest(const std::wstring& iniPath, const AccessNotes& accessNotes) {
    Rows rows;
    EnvironmentSection(rows);
    Sha256Section(rows);
    PeSection(rows);
    ConfigSection(rows, iniPath, accessNotes);
    return rows.list;
}

}  // namespace mw
