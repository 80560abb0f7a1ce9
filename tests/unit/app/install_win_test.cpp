// The install and uninstall flows against Wine's registry, processes and service manager.
#include "app/commands/install.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "base/handles.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"
#include "base/win_fixture.h"
#include "provision/sha256.h"
#include "winsvc/event_log.h"
#include "winsvc/service_control.h"
#include "winsvc/single_instance_win.h"

namespace mw {

namespace {

const wchar_t kChildDirVariable[] = L"MW_WINSVC_INSTALLER_DIR";
const wchar_t kChildQuietVariable[] = L"MW_WINSVC_INSTALLER_QUIET";

std::wstring FakeConnector() { return JoinPath(DirectoryOf(ExeDir()), L"support\\" MW_FAKECFD_NAME); }
// tests\unit\unit_app.exe and src\app\mosswarden.exe share the build folder.
std::wstring BuiltProgram() { return JoinPath(DirectoryOf(DirectoryOf(ExeDir())), L"src\\app\\mosswarden.exe"); }

bool CopyPadded(const std::wstring& from, const std::wstring& to, size_t padTo) {
    std::string bytes = ReadAll(from);
    if (bytes.empty()) return false;
    if (bytes.size() < padTo) bytes.append(padTo - bytes.size(), '\0');
    return WriteWholeFile(to, bytes);
}

UniqueHandle InheritableFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The Run value as Wine's reg.exe shows it: the text after "REG_SZ".
std::wstring RunValueByRegExe() {
    std::wstring out = CaptureRun(L"C:\\windows\\system32\\reg.exe",
                                  L"query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v mosswarden",
                                  20000, nullptr)
                           .output;
    size_t type = out.find(L"REG_SZ");
    if (type == std::wstring::npos) return L"<none>";
    std::wstring rest = out.substr(type + 6);
    size_t end = rest.find(L" | ");
    return TrimText(end == std::wstring::npos ? rest : rest.substr(0, end));
}

uint32_t PidAfter(const std::wstring& text, const std::wstring& marker) {
    size_t at = text.find(marker);
    return at == std::wstring::npos ? 0 : static_cast<uint32_t>(wcstoul(text.c_str() + at + marker.size(), nullptr, 10));
}

// Sends standard output and standard error to files while `run` runs.
template <typename Run>
void Captured(const std::wstring& outPath, const std::wstring& errPath, Run run) {
    UniqueHandle out = InheritableFile(outPath);
    UniqueHandle err = InheritableFile(errPath);
    HANDLE oldOut = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE oldErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out.get());
    SetStdHandle(STD_ERROR_HANDLE, err.get());
    run();
    SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
    SetStdHandle(STD_ERROR_HANDLE, oldErr);
}

class NonElevatedInstallTest : public TempDirTest {
protected:
    void TearDown() override {
        if (daemon_) {
            TerminateProcess(daemon_.get(), 0);
            WaitForSingleObject(daemon_.get(), 5000);
        }
        daemon_.reset();
        for (const AutostartValue& value : ReadAutostartValues()) RemoveLogonAutostart(value.name);
        DeleteTunnelService();
        TempDirTest::TearDown();
    }

    // Runs the install in a child process of its own, as a user would, and waits for it to end.
    DWORD RunInstaller(bool quiet = false) {
        UniqueHandle out = InheritableFile(Path(L"install.out"));
        UniqueHandle err = InheritableFile(Path(L"install.err"));
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        std::wstring self = ModulePath();
        std::wstring commandLine = L"\"" + self +
                                   L"\" --gtest_filter=NonElevatedInstallTest."
                                   L"RegistersTheRunValueAndStartsADaemonThatOutlivesTheInstaller";
        SetEnvironmentVariableW(kChildDirVariable, dir_.c_str());
        SetEnvironmentVariableW(kChildQuietVariable, quiet ? L"1" : nullptr);
        PROCESS_INFORMATION info = {};
        BOOL ok = CreateProcessW(self.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &info);
        SetEnvironmentVariableW(kChildDirVariable, nullptr);
        SetEnvironmentVariableW(kChildQuietVariable, nullptr);
        if (!ok) return 0xFFFFFFFF;
        UniqueHandle process(info.hProcess);
        UniqueHandle thread(info.hThread);
        if (WaitForSingleObject(process.get(), 90000) != WAIT_OBJECT_0) return 0xFFFFFFFE;
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        return code;
    }

    UniqueHandle daemon_;
};

// Lock-down calls that leave a mark when any of them is made, and otherwise find nothing to refuse.
LockDownCalls MarkingCalls(const std::wstring& mark) {
    LockDownCalls calls;
    calls.list = [mark](const std::wstring&, std::vector<FolderEntry>*, std::wstring*) { return WriteWholeFile(mark, "x"); };
    calls.secure = [mark](const std::wstring&, const SecurityDecision&, std::wstring*) { return WriteWholeFile(mark, "x"); };
    calls.read = [mark](const std::wstring&, std::wstring*) {
        WriteWholeFile(mark, "x");
        return false;
    };
    return calls;
}

// The install in the folder of the test that started this process (RunInstaller); its exit code.
int InstallAsUser(const std::wstring& dir) {
    // The user owns the folder of a per-user install: no descriptor is read or set.
    InstallOptions options;
    options.quiet = GetEnvironmentVariableW(kChildQuietVariable, nullptr, 0) != 0;
    return InstallCommandAs(JoinPath(dir, L"mosswarden.ini"), false, JoinPath(dir, L"mosswarden.exe"), options,
                            MarkingCalls(JoinPath(dir, L"security-set.txt")));
}

// The INI for the stand-in connector: "auto" means amd64 on 64-bit Windows, which the x86 stand-in is
// not, and a reused connector must match its checksum.
bool WriteStandInIni(const std::wstring& dir) {
    std::wstring sha;
    return Sha256FileHex(JoinPath(dir, L"cloudflared.exe"), &sha) &&
           WriteWholeFile(JoinPath(dir, L"mosswarden.ini"),
                          WideToUtf8(L"[cloudflared]\r\narch=" + std::wstring(BuildMachineWord()) + L"\r\nsha256=" + sha + L"\r\n"));
}

}  // namespace

TEST_F(NonElevatedInstallTest, RegistersTheRunValueAndStartsADaemonThatOutlivesTheInstaller) {
    wchar_t installDir[1024] = {};
    if (GetEnvironmentVariableW(kChildDirVariable, installDir, 1024) != 0) {
        // This process is the installer RunInstaller started: it works in its starter's folder.
        RemoveTree(dir_);
        ExitProcess(static_cast<UINT>(InstallAsUser(installDir)));
    }
    // The "program" is the stand-in too: started with --daemon it writes its command line and stays.
    ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"cloudflared.exe"), 1100 * 1024));
    ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"mosswarden.exe"), 0));
    ASSERT_TRUE(WriteWholeFile(Path(L"fakecfd.txt"), WideToUtf8(L"args=" + Path(L"daemon-args.txt") + L"\n")));
    ASSERT_TRUE(WriteStandInIni(dir_));

    // Its own exit code: a deployment script sees that no service was installed.
    ASSERT_EQ(RunInstaller(), 7u) << ReadAll(Path(L"install.err"));
    std::wstring out = Utf8ToWide(ReadAll(Path(L"install.out")));
    EXPECT_EQ(ReadAll(Path(L"install.err")),
              "当前不是管理员：无法安装服务，改为注册登录自启（--daemon）。\r\n"
              "要装成服务，请右键以管理员身份运行本程序。\r\n");
    EXPECT_NE(out.find(L"\r\n已写入 HKCU\\...\\Run\\mosswarden\r\n现在启动一次后台守护…\r\n后台守护已拉起（PID "),
              std::wstring::npos)
        << WideToUtf8(out);
    EXPECT_EQ(out.find(L"服务已注册"), std::wstring::npos);
    EXPECT_FALSE(FileExists(Path(L"security-set.txt")));

    const std::wstring program = Path(L"mosswarden.exe");
    EXPECT_EQ(RunValueByRegExe(), L"\"" + program + L"\" --daemon");

    uint32_t pid = PidAfter(out, L"后台守护已拉起（PID ");
    ASSERT_NE(pid, 0u);
    daemon_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    ASSERT_TRUE(daemon_.valid());
    EXPECT_EQ(WaitForSingleObject(daemon_.get(), 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "daemon ended with the installer";
    std::string args;
    for (int i = 0; i < 100 && args.empty(); ++i, Sleep(100)) args = ReadAll(Path(L"daemon-args.txt"));
    EXPECT_EQ(args, WideToUtf8(L"\"" + program + L"\" --daemon"));
}

TEST_F(NonElevatedInstallTest, RepeatedInstallStartsNoSecondDaemonBesideTheRunningOne) {
    ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"cloudflared.exe"), 1100 * 1024));
    ASSERT_TRUE(WriteStandInIni(dir_));
    // This process stands in for the daemon of the first install.
    SupervisorLock lock;
    ASSERT_EQ(AcquireSupervisorLock(Path(L"mosswarden.ini"), LockScope::User, &lock, nullptr), LockResult::Acquired);

    ASSERT_EQ(RunInstaller(), 7u) << ReadAll(Path(L"install.err"));
    std::wstring out = Utf8ToWide(ReadAll(Path(L"install.out")));
    EXPECT_NE(out.find(L"\r\n已写入 HKCU\\...\\Run\\mosswarden\r\n" +
                       AlreadySupervisingText(Path(L"mosswarden.ini"), GetCurrentProcessId()) + L"\r\n"),
              std::wstring::npos)
        << WideToUtf8(out);
    EXPECT_EQ(out.find(L"后台守护已拉起"), std::wstring::npos);
}

// A deployment script that runs the install quietly without administrator rights still learns, by
// one line and the exit code, that no service was installed.
TEST_F(NonElevatedInstallTest, AQuietInstallStillSaysThatNoServiceWasInstalled) {
    ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"cloudflared.exe"), 1100 * 1024));
    ASSERT_TRUE(WriteStandInIni(dir_));
    // This process stands in for a running daemon, so that the install starts none.
    SupervisorLock lock;
    ASSERT_EQ(AcquireSupervisorLock(Path(L"mosswarden.ini"), LockScope::User, &lock, nullptr), LockResult::Acquired);
    EXPECT_EQ(RunInstaller(true), 7u);
    // Nothing of the install's own after the child's test header.
    const std::string out = ReadAll(Path(L"install.out"));
    EXPECT_EQ(out.substr(out.find('\n', out.rfind("[ RUN      ]")) + 1), "") << out;
    EXPECT_EQ(ReadAll(Path(L"install.err")), "当前不是管理员：无法安装服务，改为注册登录自启（--daemon）。\r\n");
    EXPECT_EQ(RunValueByRegExe(), L"\"" + Path(L"mosswarden.exe") + L"\" --daemon");
}

// One value per INI: the uninstall of one INI removes its own and names the other INI's, which stays.
TEST_F(NonElevatedInstallTest, UninstallRemovesOnlyTheAutostartOfItsIni) {
    const std::wstring other = L"C:\\other\\mosswarden.exe";
    const std::wstring site = Path(L"site.ini");
    ASSERT_TRUE(WriteLogonAutostart(L"mosswarden", other, L""));
    const std::wstring name = AutostartValueName(ReadAutostartValues(), site, false);
    EXPECT_EQ(name, L"mosswarden (" + site + L")");
    ASSERT_TRUE(WriteLogonAutostart(name, Path(L"mosswarden.exe"), site));
    ASSERT_TRUE(InstallTunnelService(Path(L"mosswarden.exe")));
    int code = -1;
    Captured(Path(L"u.out"), Path(L"u.err"), [&code, &site] { code = UninstallCommandAs(false, site); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Utf8ToWide(ReadAll(Path(L"u.out"))),
              L"已清除登录自启项 HKCU\\...\\Run\\" + name +
                  L"\r\n登录自启项 HKCU\\...\\Run\\mosswarden 守护的是 C:\\other\\mosswarden.ini，保留不动\r\n");
    EXPECT_EQ(ReadAll(Path(L"u.err")), "不是管理员，只能清掉登录自启项；服务需要管理员才能删。\r\n");
    EXPECT_EQ(RunValueByRegExe(), L"\"" + other + L"\" --daemon");
    const std::vector<AutostartValue> left = ReadAutostartValues();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].iniPath, L"C:\\other\\mosswarden.ini");
    EXPECT_TRUE(ServiceExists());
    // Removing a value that is not there succeeds.
    EXPECT_TRUE(RemoveLogonAutostart(name));
}

TEST_F(NonElevatedInstallTest, WritesNoAutostartWhileTheServiceSupervisesTheIni) {
    ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"cloudflared.exe"), 1100 * 1024));
    ASSERT_TRUE(CopyPadded(BuiltProgram(), Path(L"mosswarden.exe"), 0));
    ASSERT_TRUE(WriteWholeFile(Path(L"cloudflared.exe.script"), "sleep=60000\n"));
    ASSERT_TRUE(WriteStandInIni(dir_));
    ASSERT_TRUE(InstallTunnelService(Path(L"mosswarden.exe")));
    ASSERT_TRUE(StartTunnelService());
    uint32_t state = 0;
    ASSERT_TRUE(WaitForTunnelServiceRunning(&state)) << state;

    ASSERT_EQ(RunInstaller(), 0u) << ReadAll(Path(L"install.err"));
    std::wstring out = Utf8ToWide(ReadAll(Path(L"install.out")));
    EXPECT_NE(out.find(L"mosswarden 服务正在守护 " + Path(L"mosswarden.ini") + L"（PID "), std::wstring::npos) << WideToUtf8(out);
    EXPECT_NE(out.find(L"），不写登录自启\r\n"), std::wstring::npos) << WideToUtf8(out);
    EXPECT_EQ(out.find(L"已写入 HKCU"), std::wstring::npos);
    EXPECT_EQ(out.find(L"后台守护已拉起"), std::wstring::npos);
    EXPECT_EQ(RunValueByRegExe(), L"<none>");
}

// The elevated install against Wine's service manager, with a copy of the built mosswarden.exe as the
// service; the lock-down's calls are stand-ins (its rules are tested on their own).
class ElevatedInstallTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(DeleteTunnelService());
        ASSERT_TRUE(CopyPadded(BuiltProgram(), Path(L"mosswarden.exe"), 0));
        ASSERT_TRUE(CopyPadded(FakeConnector(), Path(L"cloudflared.exe"), 1100 * 1024));
        ASSERT_TRUE(WriteWholeFile(Path(L"cloudflared.exe.script"), "sleep=60000\n"));
        ASSERT_TRUE(WriteStandInIni(dir_));
    }
    void TearDown() override {
        DeleteTunnelService();
        RemoveEventLogSource();
        TempDirTest::TearDown();
    }

    int Install(std::string* err) {
        InstallOptions options;
        options.quiet = true;
        int code = -1;
        Captured(Path(L"i.out"), Path(L"i.err"), [&] {
            code = InstallCommandAs(Path(L"mosswarden.ini"), true, Path(L"mosswarden.exe"), options,
                                    MarkingCalls(Path(L"lock-down.txt")));
        });
        *err = ReadAll(Path(L"i.err"));
        EXPECT_EQ(ReadAll(Path(L"i.out")), "");
        return code;
    }
};

TEST_F(ElevatedInstallTest, ExitsFiveWithTheServiceLogsLastErrorWhenTheServiceDoesNotRun) {
    // This process holds the service's lock and proves it: the service stops at once.
    SupervisorLock held;
    LockResult taken = LockResult::Failed;
    Holder holder([&] { taken = AcquireSupervisorLock(Path(L"mosswarden.ini"), LockScope::Service, &held, nullptr); });
    ASSERT_EQ(taken, LockResult::Acquired);
    std::string err;
    EXPECT_EQ(Install(&err), 5);
    EXPECT_EQ(err, WideToUtf8(L"服务没有进入 RUNNING（当前状态: STOPPED）\r\n服务日志最后一条错误: " +
                              AlreadySupervisingText(Path(L"mosswarden.ini"), GetCurrentProcessId()) + L"\r\n"));
    EXPECT_TRUE(FileExists(Path(L"lock-down.txt")));
    Holder releaser([&] { held.Release(); });
}

TEST_F(ElevatedInstallTest, ASquattedLockIsNamedInTheServiceLogAndTheServiceRuns) {
    // A squatter holds the plain name Wine falls back to, without a record that proves a holder.
    const std::wstring name = SupervisorLockName(Path(L"mosswarden.ini"), LockScope::Service, false);
    UniqueHandle squat;
    Holder squatter([&] { squat.reset(CreateMutexW(nullptr, TRUE, name.c_str())); });
    ASSERT_TRUE(squat.valid());
    std::string err;
    EXPECT_EQ(Install(&err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string log = ReadAll(Path(L"logs\\mosswarden-service.log"));
    EXPECT_NE(log.find(" [WARN] " + WideToUtf8(SquatterText(name, HolderDoubt::NoRecord)) + "\r\n"), std::string::npos) << log;
    uint32_t state = 0;
    EXPECT_TRUE(QueryTunnelServiceState(&state));
    EXPECT_EQ(state, kServiceRunning);
}

}  // namespace mw
