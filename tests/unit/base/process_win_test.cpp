// The child process runner against the connector stand-in: lines, exit codes, jobs, handles, capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/process_win.h"
#include "base/text.h"
#include "base/win.h"
#include "win_fixture.h"

namespace mw {
namespace {

// The stand-in is built beside the tests: build/<dir>/tests/support/fakecfd.exe.
std::wstring FakeConnector() { return JoinPath(DirectoryOf(ExeDir()), L"support\\" MW_FAKECFD_NAME); }

class ChildProcessTest : public TempDirTest {
protected:
    // Extra environment that points the stand-in at a script written from `lines`.
    EnvironmentList Script(const std::string& lines) {
        std::wstring path = Path(FormatText(L"script%u.txt", ++scripts_));
        EXPECT_TRUE(WriteWholeFile(path, lines));
        return {{L"FAKECFD_SCRIPT", path}};
    }
    LineHandler Collect() {
        return [this](const std::wstring& line) { lines_.push_back(line); };
    }
    std::vector<std::wstring> lines_;
    unsigned scripts_ = 0;
};

TEST_F(ChildProcessTest, DeliversLinesOfBothStreamsAndTheExitCode) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", dir_,
                             Script("print=alpha\nstdout=beta  \n"
                                    "print=\xE9\x9A\xA7\xE9\x81\x93\nraw=tail\nexit=7\n"),
                             Collect()})
                    .started);
    EXPECT_NE(child.ProcessId(), 0u);
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_FALSE(child.IsRunning());
    EXPECT_FALSE(child.IsRunning());
    EXPECT_TRUE(child.Exited());
    EXPECT_EQ(child.ExitCode(), 7u);
    child.Close();
    EXPECT_EQ(lines_, (std::vector<std::wstring>{L"alpha", L"beta", L"隧道", L"tail"}));
}

TEST_F(ChildProcessTest, TokenReplacesAnInheritedOneAndStaysOffTheCommandLine) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"tunnel_token", L"stale-value"));
    EnvironmentList env = Script("token=" + WideToUtf8(Path(L"token.txt")) + "\nargs=" +
                                 WideToUtf8(Path(L"args.txt")) + "\nexit=0\n");
    env.emplace_back(L"TUNNEL_TOKEN", L"eyJhIjoiY29uZmlndXJlZCJ9");
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"--no-autoupdate tunnel run", dir_, env, LineHandler()}).started);
    EXPECT_TRUE(child.Wait(20000));
    child.Close();
    SetEnvironmentVariableW(L"tunnel_token", nullptr);
    EXPECT_EQ(ReadAll(Path(L"token.txt")), "eyJhIjoiY29uZmlndXJlZCJ9");
    std::string args = ReadAll(Path(L"args.txt"));
    EXPECT_EQ(args, "\"" + WideToUtf8(FakeConnector()) + "\" --no-autoupdate tunnel run");
}

TEST_F(ChildProcessTest, EmptyArgsGiveJustTheQuotedProgram) {
    ChildProcess child;
    ASSERT_TRUE(
        child.Start({FakeConnector(), L"", L"", Script("args=" + WideToUtf8(Path(L"args.txt")) + "\nexit=0\n"), LineHandler()})
            .started);
    EXPECT_TRUE(child.Wait(20000));
    child.Close();
    EXPECT_EQ(ReadAll(Path(L"args.txt")), "\"" + WideToUtf8(FakeConnector()) + "\"");
}

TEST_F(ChildProcessTest, MissingProgramFailsWithTheCallItsCodeAndTheText) {
    ChildProcess child;
    ChildStart start = child.Start({Path(L"missing.exe"), L"", L"", {}, Collect()});
    EXPECT_FALSE(start.started);
    EXPECT_EQ(start.call, L"CreateProcess");
    EXPECT_EQ(start.code, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(start.text, L"CreateProcess 失败: " + Win32ErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(child.ProcessId(), 0u);
    EXPECT_FALSE(child.IsRunning());
    EXPECT_TRUE(child.Wait(0));
    child.Close();
}

TEST_F(ChildProcessTest, TerminateKillsARunningChildWithTheCode) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", dir_, Script("print=up\n"), Collect()}).started);
    EXPECT_FALSE(child.Wait(200));
    EXPECT_TRUE(child.IsRunning());
    child.Terminate(42);
    EXPECT_TRUE(child.Exited());
    EXPECT_EQ(child.ExitCode(), 42u);
    EXPECT_FALSE(child.IsRunning());
    child.Close();
    child.Close();
}

TEST_F(ChildProcessTest, CloseKillsAGrandchildThatHoldsThePipe) {
    std::wstring pidFile = Path(L"grandchild.txt");
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", dir_,
                             Script("grandchild=600000\ngrandpid=" + WideToUtf8(pidFile) + "\nprint=parent done\nexit=3\n"),
                             Collect()})
                    .started);
    ASSERT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.ExitCode(), 3u);
    DWORD pid = static_cast<DWORD>(std::stoul(ReadAll(pidFile)));
    ASSERT_NE(pid, 0u);
    UniqueHandle grandchild(OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(grandchild.valid());
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    child.Close();  // joins the pump thread, which ends only once the grandchild's pipe end is gone
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(lines_, (std::vector<std::wstring>{L"parent done"}));
}

TEST_F(ChildProcessTest, OnlyThePipeAndNulAreInherited) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    UniqueHandle event(CreateEventW(&inherit, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", dir_, Script("print=up\n"), Collect()}).started);
    UniqueHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, child.ProcessId()));
    ASSERT_TRUE(process.valid());
    // An inherited handle keeps its value in the child: signal whatever the child holds there.
    UniqueHandle copy;
    if (DuplicateHandle(process.get(), event.get(), GetCurrentProcess(), copy.put(), 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        SetEvent(copy.get());
    }
    child.Close();
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child inherited it";
}

// Set when a test runs itself again in a process of its own, to the test folder.
const wchar_t kInnerVariable[] = L"MW_TEST_INNER_RUN";

bool IsInnerRun(std::wstring* folder) {
    wchar_t value[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kInnerVariable, value, MAX_PATH) == 0) return false;
    *folder = value;
    return true;
}

std::wstring InnerArgs(const wchar_t* test, const std::wstring& folder) {
    return FormatText(L"--gtest_brief=1 --gtest_filter=ChildProcessTest.%s --gtest_output=xml:%s", test,
                      JoinPath(folder, L"inner.xml").c_str());
}

// The inner run's failures, from its report.
std::string InnerReport(const std::wstring& folder) { return ReadAll(JoinPath(folder, L"inner.xml")); }

TEST_F(ChildProcessTest, InsideAnotherJobWithoutNestingTheChildIsTrackedAndAFailedJoinWarnsOnce) {
    std::wstring logDir;
    if (IsInnerRun(&logDir)) {
        // Windows 7: this process stays in its runner's job, and so is born every child it starts.
        SetNestedJobsForTests(false);
        HostJob hostJob;
        std::wstring error;
        EXPECT_FALSE(hostJob.Enter(&error));
        EXPECT_EQ(error, L"AssignProcessToJobObject 失败: " + Win32ErrorText(ERROR_ACCESS_DENIED) + L"（本进程已在别的作业中）");
        EXPECT_EQ(hostJob.Problem(), error);
        EXPECT_FALSE(hostJob.Entered());
        Logger::Instance().Open(TestLog(logDir, L"inner.log"));
        ChildProcess child;
        ASSERT_TRUE(
            child.Start({FakeConnector(), L"tunnel run", dir_, Script("print=tracked\nexit=9\n"), Collect(), &hostJob})
                .started);
        EXPECT_NE(child.ProcessId(), 0u);
        EXPECT_TRUE(child.Wait(20000));
        EXPECT_EQ(child.ExitCode(), 9u);
        child.Close();
        Logger::Instance().Close();
        EXPECT_EQ(lines_, (std::vector<std::wstring>{L"tracked"}));
        std::string log = ReadAll(JoinPath(logDir, L"inner.log"));
        std::string warn = " [WARN] AssignProcessToJobObject 失败, 子进程 " + std::to_string(child.ProcessId()) +
                           " 不在作业中运行: " + WideToUtf8(Win32ErrorText(ERROR_ACCESS_DENIED)) + "\r\n";
        EXPECT_EQ(log.size() > 23 ? log.substr(23) : log, warn);
        return;
    }
    // The runner's own ChildProcess puts the inner run into a job.
    ChildProcess runner;
    ASSERT_TRUE(runner.Start({ModulePath(),
                              InnerArgs(L"InsideAnotherJobWithoutNestingTheChildIsTrackedAndAFailedJoinWarnsOnce", dir_),
                              dir_, {{kInnerVariable, dir_}}, LineHandler()})
                    .started);
    ASSERT_TRUE(runner.Wait(60000));
    runner.Close();
    EXPECT_EQ(runner.ExitCode(), 0u) << InnerReport(dir_);
}

// The grandchild whose id the stand-in writes to pidFile once it has started it.
UniqueHandle OpenGrandchild(const std::wstring& pidFile) {
    for (int i = 0; i < 400 && ReadAll(pidFile).empty(); ++i) Sleep(50);
    return UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul("0" + ReadAll(pidFile)))));
}

TEST_F(ChildProcessTest, WithoutNestingAChildEndsWithItsOwnTreeAndLeavesTheHostJobsOtherChildren) {
    std::wstring logDir;
    if (IsInnerRun(&logDir)) {
        // Windows 7: the host job is had, but no child can get a job of its own inside it.
        SetNestedJobsForTests(false);
        HostJob hostJob;
        std::wstring error;
        ASSERT_TRUE(hostJob.Enter(&error)) << WideToUtf8(error);
        EXPECT_EQ(hostJob.Problem(), L"");
        Logger::Instance().Open(TestLog(logDir, L"inner.log"));
        auto startWithGrandchild = [&](ChildProcess& child, const std::wstring& pidFile, const std::string& steps) {
            return child
                .Start({FakeConnector(), L"tunnel run", dir_,
                        Script("grandchild=600000\ngrandpid=" + WideToUtf8(pidFile) + "\n" + steps), LineHandler(),
                        &hostJob})
                .started;
        };
        // Another child of the same host job, with a grandchild of its own, lives through every case.
        ChildProcess sibling;
        ASSERT_TRUE(startWithGrandchild(sibling, Path(L"sibling.txt"), "print=up\n"));
        UniqueHandle siblingGrandchild = OpenGrandchild(Path(L"sibling.txt"));
        ASSERT_TRUE(siblingGrandchild.valid());
        struct Case {
            const char* what;
            std::string steps;
            bool terminate;
            uint32_t exitCode;
        };
        const std::vector<Case> cases = {
            {"the child exits, Close ends the grandchild that holds the pipe", "print=parent done\nexit=3\n", false, 3},
            {"Terminate ends the running child and its grandchild", "print=up\n", true, 42},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::wstring pidFile = Path(FormatText(L"grandchild%u.txt", scripts_));
            ChildProcess child;
            ASSERT_TRUE(startWithGrandchild(child, pidFile, c.steps));
            UniqueHandle grandchild = OpenGrandchild(pidFile);
            ASSERT_TRUE(grandchild.valid());
            if (c.terminate) {
                child.Terminate(c.exitCode);
                EXPECT_EQ(WaitForSingleObject(grandchild.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
            } else {
                ASSERT_TRUE(child.Wait(20000));
                EXPECT_EQ(WaitForSingleObject(grandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
                child.Close();  // joins the pump thread, which ends only once the grandchild's pipe end is gone
                EXPECT_EQ(WaitForSingleObject(grandchild.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
            }
            EXPECT_EQ(child.ExitCode(), c.exitCode);
            child.Close();
            EXPECT_TRUE(sibling.IsRunning());
            EXPECT_EQ(WaitForSingleObject(siblingGrandchild.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        }
        sibling.Close();
        EXPECT_EQ(WaitForSingleObject(siblingGrandchild.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        Logger::Instance().Close();
        EXPECT_EQ(ReadAll(JoinPath(logDir, L"inner.log")), "");
        return;
    }
    // Started directly, outside any job (Wine's launcher lets the children of a program break away
    // from its job), so that the inner run can have a host job of its own.
    std::wstring commandLine =
        L"\"" + ModulePath() + L"\" " +
        InnerArgs(L"WithoutNestingAChildEndsWithItsOwnTreeAndLeavesTheHostJobsOtherChildren", dir_);
    std::wstring environment = BuildEnvironmentBlock({{kInnerVariable, dir_}});
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(ModulePath().c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr, &startup,
                               &info));
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u) << InnerReport(dir_);
}

// Wine's GetProcessHandleCount always says 0, but it hands out free handle slots lowest first, so
// the last of a batch of fresh handles sits higher when handles leak (one probe alone may land in a
// hole below the leaked ones).
uintptr_t FreshHandleValue() {
    std::vector<UniqueHandle> probes;
    for (int i = 0; i < 512; ++i) probes.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return reinterpret_cast<uintptr_t>(probes.back().get());
}

TEST_F(ChildProcessTest, RepeatedRunsOfOneRecordLeaveNoHandleBehind) {
    EnvironmentList env = Script("print=up\n");
    ChildProcess child;
    // One warm-up run, so lazily created handles of the runtime are not counted.
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", dir_, env, Collect()}).started);
    child.Terminate(0);
    child.Close();
    uintptr_t before = FreshHandleValue();
    for (int i = 0; i < 100; ++i) {
        ChildStart start = child.Start({FakeConnector(), L"tunnel run", dir_, env, Collect()});
        // Wine 8 under load now and then fails a CreateProcess with ERROR_INTERNAL_ERROR before the
        // program runs at all; such a failed start must leave nothing behind either, and is tried again.
        for (int retry = 0; !start.started && start.code == ERROR_INTERNAL_ERROR && retry < 3; ++retry) {
            start = child.Start({FakeConnector(), L"tunnel run", dir_, env, Collect()});
        }
        ASSERT_TRUE(start.started) << "run " << i << ": " << WideToUtf8(start.text);
        if (i % 2 == 0) child.Terminate(0);  // odd runs are killed by Close or the next Start
        if (i % 4 == 1) child.Close();
    }
    child.Close();
    EXPECT_EQ(FreshHandleValue(), before);
}

class CaptureRunTest : public ChildProcessTest {
protected:
    void TearDown() override {
        SetEnvironmentVariableW(L"FAKECFD_SCRIPT", nullptr);
        ChildProcessTest::TearDown();
    }
};

TEST_F(CaptureRunTest, JoinsLinesAndKillsAHangingProgramAtTheTimeOut) {
    struct Case {
        const char* what;
        std::string script;
        uint32_t timeoutMs;
        bool timedOut;
        uint32_t exitCode;
        std::wstring output;
    };
    const std::vector<Case> cases = {
        {"two lines", "print=alpha\nstdout=beta\nexit=0\n", 20000, false, 0, L"alpha | beta"},
        {"nothing printed", "exit=5\n", 20000, false, 5, L""},
        {"hangs after printing", "print=partial\n", 1500, true, 0, L"partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentList env = Script(c.script);
        ASSERT_TRUE(SetEnvironmentVariableW(L"FAKECFD_SCRIPT", env[0].second.c_str()));
        CapturedRun run = CaptureRun(FakeConnector(), L"tunnel run", c.timeoutMs, nullptr);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
    CapturedRun missing = CaptureRun(Path(L"missing.exe"), L"--version", 1000, nullptr);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.startErrorText, L"CreateProcess 失败: " + Win32ErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.output, L"");
    EXPECT_EQ(CaptureRun(FakeConnector(), L"--version", 20000, nullptr).output,
              L"cloudflared version 2023.10.0 (built 2023-10-31-1141 UTC)");
}

}  // namespace
}  // namespace mw
