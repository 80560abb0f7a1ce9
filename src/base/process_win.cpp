// The child process runner: pipe, hidden process, kill-on-close jobs and the output pump thread.
#include <atomic>
#include <vector>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/process_text.h"
#include "base/process_tree.h"
#include "base/process_tree_win.h"
#include "base/process_win.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

namespace {

std::atomic<bool> g_nestedJobs{true};

bool InJob(HANDLE process, HANDLE job) {
    BOOL member = FALSE;
    return IsProcessInJob(process, job, &member) && member;
}

// Windows 7 cannot put a process that already is in a job into another one (ERROR_ACCESS_DENIED).
// Windows 8 and Wine 8 nest the jobs instead: Wine's own launcher starts every program inside a job
// of its own (one that lets children break away), and a job made afterwards nests inside it.
BOOL AssignToJob(HANDLE job, HANDLE process) {
    if (!g_nestedJobs.load() && InJob(process, nullptr)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return AssignProcessToJobObject(job, process);
}

bool MakeKillOnCloseJob(UniqueHandle* job, const wchar_t** failed, DWORD* err) {
    job->reset(CreateJobObjectW(nullptr, nullptr));
    if (!*job) {
        *err = GetLastError();
        *failed = L"CreateJobObject";
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job->get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        *err = GetLastError();
        *failed = L"SetInformationJobObject";
        job->reset();
        return false;
    }
    return true;
}

}  // namespace

void SetNestedJobsForTests(bool available) { g_nestedJobs.store(available); }

bool HostJob::Enter(std::wstring* error) {
    if (handle_ != nullptr) return true;
    UniqueHandle job;
    const wchar_t* failed = nullptr;
    DWORD err = ERROR_SUCCESS;
    std::wstring why;
    if (!MakeKillOnCloseJob(&job, &failed, &err)) {
        why = ApiError(std::wstring(failed) + L" 失败", err);
    } else if (!AssignToJob(job.get(), GetCurrentProcess())) {
        err = GetLastError();
        why = ApiError(L"AssignProcessToJobObject 失败", err);
        if (InJob(GetCurrentProcess(), nullptr)) why += L"（本进程已在别的作业中）";
    }
    if (!why.empty()) {
        problem_ = why;
        return Fail(error, why);
    }
    handle_ = job.release();  // never closed: see the class comment
    problem_.clear();
    return true;
}

namespace {

// The child inherits exactly the listed handles through PROC_THREAD_ATTRIBUTE_HANDLE_LIST, not every
// inheritable handle of this process (another thread may be creating a pipe of its own at the same
// moment). Wine 8 honours the list as Windows 7 does (ChildProcessTest.OnlyThePipeAndNulAreInherited).
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~InheritList() {
        if (ready_) DeleteProcThreadAttributeList(list());
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    bool Prepare(DWORD* err) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            *err = GetLastError();
            return false;
        }
        ready_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            *err = GetLastError();
            return false;
        }
        return true;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool ready_ = false;
};

ChildStart FailedStart(const wchar_t* call, DWORD err) {
    ChildStart start;
    start.call = call;
    start.code = err;
    start.text = ApiError(std::wstring(call) + L" 失败", err);
    return start;
}

}  // namespace

struct ChildProcess::State {
    UniqueHandle process;
    UniqueHandle thread;  // the child's first thread, created suspended
    uint32_t processId = 0;
    UniqueHandle pipeRead;
    UniqueHandle pipeWrite;
    UniqueHandle pumpThread;
    UniqueHandle job;
    const HostJob* hostJob = nullptr;
    bool inHostJob = false;  // no job of its own: the host job holds the child and what it starts
    LineHandler handler;
    uint32_t exitCode = 0;
    bool exited = false;
    bool started = false;
    OutputLineSplitter pending;

    static DWORD WINAPI PumpOutput(void* parameter) {
        auto* state = static_cast<State*>(parameter);
        std::string buffer(8192, '\0');
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(state->pipeRead.get(), &buffer[0], static_cast<DWORD>(buffer.size()), &count, nullptr) ||
                count == 0) {
                break;
            }
            state->pending.Feed(buffer.data(), count, state->handler);
        }
        state->pending.Finish(state->handler);
        return 0;
    }

    void CollectExitCode() {
        DWORD code = 0;
        if (GetExitCodeProcess(process.get(), &code)) exitCode = code;
        exited = true;
    }

    // Both ends of the output pipe; the child must not hold the read end, or the pipe would never
    // report end-of-file.
    ChildStart OpenPipe() {
        SECURITY_ATTRIBUTES inherit = {};
        inherit.nLength = sizeof(inherit);
        inherit.bInheritHandle = TRUE;
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            DWORD err = GetLastError();
            return FailedStart(L"CreatePipe", err);
        }
        pipeRead.reset(readEnd);
        pipeWrite.reset(writeEnd);
        if (!SetHandleInformation(pipeRead.get(), HANDLE_FLAG_INHERIT, 0)) {
            DWORD err = GetLastError();
            return FailedStart(L"SetHandleInformation", err);
        }
        ChildStart start;
        start.started = true;
        return start;
    }

    // The child, suspended so that it is in its job before it can start anything of its own, with the
    // pipe's write end for both output streams. Closes this process's copy of the write end.
    ChildStart CreateSuspended(const ChildOptions& options) {
        // Standard input reads NUL; without it the child gets no standard input at all.
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr));
        std::vector<HANDLE> inherited = {pipeWrite.get()};
        if (nul) inherited.push_back(nul.get());
        InheritList inheritList(inherited);
        DWORD listErr = ERROR_SUCCESS;
        if (!inheritList.Prepare(&listErr)) return FailedStart(L"UpdateProcThreadAttribute", listErr);

        STARTUPINFOEXW startup = {};
        startup.StartupInfo.cb = sizeof(startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nul ? nul.get() : nullptr;
        startup.StartupInfo.hStdOutput = pipeWrite.get();
        startup.StartupInfo.hStdError = pipeWrite.get();
        startup.lpAttributeList = inheritList.list();

        std::wstring commandLine = L"\"" + options.exe + L"\"";
        if (!options.args.empty()) commandLine += L" " + options.args;
        std::wstring environment = BuildEnvironmentBlock(options.extraEnv);
        PROCESS_INFORMATION processInfo = {};
        BOOL created = CreateProcessW(options.exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                                          EXTENDED_STARTUPINFO_PRESENT,
                                      &environment[0], options.workingDir.empty() ? nullptr : options.workingDir.c_str(),
                                      &startup.StartupInfo, &processInfo);
        DWORD createErr = created ? ERROR_SUCCESS : GetLastError();
        // The pipe reports end-of-file only once no copy of the write end is left open.
        pipeWrite.reset();
        if (!created) return FailedStart(L"CreateProcess", createErr);
        process.reset(processInfo.hProcess);
        thread.reset(processInfo.hThread);
        processId = processInfo.dwProcessId;
        ChildStart start;
        start.started = true;
        return start;
    }

    // A kill-on-close job for the suspended child. Windows 7 has no nested jobs: a child born in the
    // host job stays there, and EndTree finds what it starts. A child without either still runs and is
    // tracked, but what it starts itself may outlive Close.
    void JoinJob() {
        const wchar_t* failed = nullptr;
        DWORD err = ERROR_SUCCESS;
        if (MakeKillOnCloseJob(&job, &failed, &err) && !AssignToJob(job.get(), process.get())) {
            err = GetLastError();
            failed = L"AssignProcessToJobObject";
        }
        if (failed == nullptr) return;
        job.reset();
        if (hostJob != nullptr && hostJob->Entered() && InJob(process.get(), HostJobHandle())) {
            inHostJob = true;
            return;
        }
        Logger::Instance().Write(L"WARN", FormatText(L"%s 失败, 子进程 %u 不在作业中运行: ", failed,
                                                     unsigned(processId)) + Win32ErrorText(err));
    }

    HANDLE HostJobHandle() const { return static_cast<HANDLE>(hostJob->NativeHandle()); }

    // Ends what the child (in the host job, without a job of its own) started, and what those started,
    // found by parent id round after round, so that what a dying process started meanwhile goes too.
    // The handles of the child and of the ended ones stay open meanwhile, so that no id of the tree is
    // given to another process; only processes of the host job are ended, and none that started before
    // its parent. What a process started after its own parent had already gone cannot be found.
    void EndTree(uint32_t code) {
        ProcessRecord root;
        root.pid = processId;
        root.created = ProcessStartTime(process.get());
        if (root.created == 0) return;
        std::vector<ProcessRecord> tree = {root};
        std::vector<UniqueHandle> ended;
        for (int round = 0; round < 8; ++round) {
            std::vector<ProcessRecord> processes;
            if (!ListProcesses(&processes)) return;
            const size_t before = ended.size();
            for (const ProcessRecord& found : FindDescendants(processes, tree)) {
                // Wine 8's IsProcessInJob wants PROCESS_QUERY_INFORMATION; Windows also takes the limited right.
                UniqueHandle member(
                    OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, found.pid));
                // Since the snapshot the process may have ended and its id been given to another.
                if (!member || ProcessStartTime(member.get()) != found.created || !InJob(member.get(), HostJobHandle())) {
                    continue;
                }
                TerminateProcess(member.get(), code);
                tree.push_back(found);
                ended.push_back(std::move(member));
            }
            if (ended.size() == before) return;
            for (size_t i = before; i < ended.size(); ++i) WaitForSingleObject(ended[i].get(), 5000);
        }
    }
};

ChildProcess::ChildProcess() : state_(new State) {}

ChildProcess::~ChildProcess() { Close(); }

ChildStart ChildProcess::Start(const ChildOptions& options) {
    Close();
    State& s = *state_;
    s.handler = options.handler;
    s.hostJob = options.hostJob;
    s.processId = 0;
    s.exitCode = 0;
    s.exited = false;
    ChildStart start = s.OpenPipe();
    if (start.started) start = s.CreateSuspended(options);
    if (!start.started) {
        s.pipeRead.reset();
        s.pipeWrite.reset();
        return start;
    }
    s.JoinJob();
    s.started = true;
    // The pump runs before the child does, so a start that cannot read the output never lets it run.
    s.pumpThread.reset(CreateThread(nullptr, 0, State::PumpOutput, state_.get(), 0, nullptr));
    if (!s.pumpThread) {
        DWORD err = GetLastError();
        Close();
        return FailedStart(L"CreateThread", err);
    }
    if (ResumeThread(s.thread.get()) == static_cast<DWORD>(-1)) {
        DWORD err = GetLastError();
        Close();
        return FailedStart(L"ResumeThread", err);
    }
    return start;
}

bool ChildProcess::IsRunning() {
    State& s = *state_;
    if (!s.started || !s.process || s.exited) return false;
    if (WaitForSingleObject(s.process.get(), 0) != WAIT_OBJECT_0) return true;
    s.CollectExitCode();
    return false;
}

bool ChildProcess::Wait(uint32_t milliseconds) {
    State& s = *state_;
    if (!s.started || !s.process) return true;
    if (WaitForSingleObject(s.process.get(), milliseconds) != WAIT_OBJECT_0) return false;
    s.CollectExitCode();
    return true;
}

void ChildProcess::Terminate(uint32_t exitCode) {
    State& s = *state_;
    if (s.job) TerminateJobObject(s.job.get(), exitCode);
    if (s.process) {
        TerminateProcess(s.process.get(), exitCode);
        WaitForSingleObject(s.process.get(), 5000);
        s.CollectExitCode();
        if (s.inHostJob) s.EndTree(exitCode);
    }
}

void ChildProcess::Close() {
    State& s = *state_;
    if (s.process) {
        if (!s.exited) {
            TerminateProcess(s.process.get(), 1);
            WaitForSingleObject(s.process.get(), 3000);
        }
        // While the child's handle is open its id names no other process: EndTree goes first.
        if (s.inHostJob) s.EndTree(1);
        s.process.reset();
    }
    s.inHostJob = false;
    s.thread.reset();
    // Closing a kill-on-close job ends every process in it, and with them the last pipe writers.
    s.job.reset();
    s.pipeWrite.reset();
    if (s.pumpThread) {
        // The pump thread touches this record, so it is never freed before the thread ends. A writer
        // outside the job (no job could be made) may keep the read blocked: cancel it until it ends.
        if (WaitForSingleObject(s.pumpThread.get(), 5000) == WAIT_TIMEOUT) {
            while (WaitForSingleObject(s.pumpThread.get(), 1000) == WAIT_TIMEOUT) {
                CancelSynchronousIo(s.pumpThread.get());
            }
        }
        s.pumpThread.reset();
    }
    s.pipeRead.reset();
    s.started = false;
}

uint32_t ChildProcess::ProcessId() const { return state_->processId; }
void* ChildProcess::NativeHandle() const { return state_->process.get(); }
uint64_t ChildProcess::StartTime() const { return state_->process ? ProcessStartTime(state_->process.get()) : 0; }
uint32_t ChildProcess::ExitCode() const { return state_->exitCode; }
bool ChildProcess::Exited() const { return state_->exited; }

std::wstring BuildEnvironmentBlock(const EnvironmentList& extraEnv) {
    wchar_t* inherited = GetEnvironmentStringsW();
    std::wstring block = MergeEnvironmentBlock(inherited, extraEnv);
    if (inherited != nullptr) FreeEnvironmentStringsW(inherited);
    return block;
}

CapturedRun CaptureRun(const std::wstring& exe, const std::wstring& args, uint32_t timeoutMs, const HostJob* hostJob) {
    CapturedRun run;
    std::vector<std::wstring> lines;
    ChildOptions options;
    options.exe = exe;
    options.args = args;
    options.workingDir = ExeDir();
    options.handler = [&lines](const std::wstring& line) { lines.push_back(line); };
    options.hostJob = hostJob;
    ChildProcess child;
    ChildStart start = child.Start(options);
    if (!start.started) {
        run.startError = start.code;
        run.startErrorText = start.text;
        return run;
    }
    run.started = true;
    run.timedOut = !child.Wait(timeoutMs);
    child.Terminate(0);
    run.exitCode = child.ExitCode();
    // Close joins the pump thread, so every line has been delivered after it.
    child.Close();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) run.output += L" | ";
        run.output += lines[i];
    }
    return run;
}

}  // namespace mw
