// The child process runner: pipe, hidden process, kill-on-close jobs and the output pump thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/process_text.h"
#include "base/process_win.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

namespace {

std::atomic<bool> g_nestedJobs{true};

// The job EnterHostJob put this process into, set before any child starts. Never destroyed: closing
// the handle kills every process of the job, this one with it, so it closes only with the process's
// death. Closed by a static destructor at exit, it would end this process with exit code 0 instead
// of its own (and Wine 8's wineserver has crashed on it).
struct HostJob {
    UniqueHandle job;
    std::wstring problem;
};

HostJob& TheHostJob() {
    static HostJob* host = new HostJob;
    return *host;
}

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

// The ids of the job's processes; empty when they cannot be read.
std::vector<DWORD> JobProcessIds(HANDLE job) {
    const size_t header = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    size_t room = 16;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> buffer(header + room * sizeof(ULONG_PTR));
        BOOL read = QueryInformationJobObject(job, JobObjectBasicProcessIdList, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), nullptr);
        DWORD err = read ? ERROR_SUCCESS : GetLastError();
        if (!read && err != ERROR_MORE_DATA) return {};
        JOBOBJECT_BASIC_PROCESS_ID_LIST counts = {};
        std::memcpy(&counts, buffer.data(), header);
        if (!read || counts.NumberOfProcessIdsInList < counts.NumberOfAssignedProcesses) {
            room = std::max<size_t>(room * 4, counts.NumberOfAssignedProcesses + 8);
            continue;
        }
        // Read past the one-element array of the declaration without indexing beyond it.
        std::vector<DWORD> ids;
        for (DWORD i = 0; i < counts.NumberOfProcessIdsInList; ++i) {
            ULONG_PTR id = 0;
            std::memcpy(&id, buffer.data() + header + i * sizeof(ULONG_PTR), sizeof(id));
            ids.push_back(static_cast<DWORD>(id));
        }
        return ids;
    }
    return {};
}

// Ends every process of the host job but this one, round after round until none is left, so that what
// a dying process started meanwhile goes too. Without nested jobs these are the tree of the one child
// the hosting runs at a time.
void EndHostJobProcesses(uint32_t exitCode) {
    HANDLE job = TheHostJob().job.get();
    if (job == nullptr) return;
    const DWORD self = GetCurrentProcessId();
    for (int round = 0; round < 8; ++round) {
        std::vector<UniqueHandle> ending;
        for (DWORD id : JobProcessIds(job)) {
            if (id == self) continue;
            // Wine 8's IsProcessInJob wants PROCESS_QUERY_INFORMATION; Windows also takes the limited right.
            UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id));
            // The id may name another process by now: only a live process of the job is ended.
            if (!process || !InJob(process.get(), job) || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
                continue;
            }
            TerminateProcess(process.get(), exitCode);
            ending.push_back(std::move(process));
        }
        if (ending.empty()) return;
        for (const UniqueHandle& process : ending) WaitForSingleObject(process.get(), 5000);
    }
}

}  // namespace

void SetNestedJobsForTests(bool available) { g_nestedJobs.store(available); }

bool EnterHostJob(std::wstring* error) {
    HostJob& host = TheHostJob();
    if (host.job) return true;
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
        host.problem = why;
        return Fail(error, why);
    }
    host.job = std::move(job);
    host.problem.clear();
    return true;
}

std::wstring HostJobProblem() { return TheHostJob().problem; }

struct ChildProcess::State {
    UniqueHandle process;
    UniqueHandle thread;  // the child's first thread, created suspended
    uint32_t processId = 0;
    UniqueHandle pipeRead;
    UniqueHandle pipeWrite;
    UniqueHandle pumpThread;
    UniqueHandle job;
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

    // A kill-on-close job for the suspended child. Windows 7 has no nested jobs: a child born in the
    // host job stays there, which is as good, since the host job's other processes are its tree. A
    // child without either still runs and is tracked, but what it starts itself may outlive Close.
    void JoinJob() {
        const wchar_t* failed = nullptr;
        DWORD err = ERROR_SUCCESS;
        if (MakeKillOnCloseJob(&job, &failed, &err) && !AssignToJob(job.get(), process.get())) {
            err = GetLastError();
            failed = L"AssignProcessToJobObject";
        }
        if (failed == nullptr) return;
        job.reset();
        if (TheHostJob().job && InJob(process.get(), TheHostJob().job.get())) {
            inHostJob = true;
            return;
        }
        Logger::Instance().Write(L"WARN", FormatText(L"%s 失败, 子进程 %u 不在作业中运行: ", failed,
                                                     unsigned(processId)) + Win32ErrorText(err));
    }
};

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

}  // namespace

ChildProcess::ChildProcess() : state_(new State) {}

ChildProcess::~ChildProcess() { Close(); }

bool ChildProcess::Start(const std::wstring& exe, const std::wstring& args, const std::wstring& workingDir,
                         const EnvironmentList& extraEnv, LineHandler handler, std::wstring* errorText) {
    Close();
    State& s = *state_;
    s.handler = std::move(handler);
    s.exitCode = 0;
    s.exited = false;
    // The caller may read the code of the failed call from the last error as well.
    auto fail = [errorText](const wchar_t* what, DWORD err) {
        Fail(errorText, ApiError(std::wstring(what) + L" 失败", err));
        SetLastError(err);
        return false;
    };

    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        DWORD err = GetLastError();
        return fail(L"CreatePipe", err);
    }
    s.pipeRead.reset(readEnd);
    s.pipeWrite.reset(writeEnd);
    // The child must not hold our read end, or the pipe would never report end-of-file.
    if (!SetHandleInformation(s.pipeRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        DWORD err = GetLastError();
        s.pipeRead.reset();
        s.pipeWrite.reset();
        return fail(L"SetHandleInformation", err);
    }

    // Standard input reads NUL; without it the child gets no standard input at all.
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr));
    std::vector<HANDLE> inherited = {s.pipeWrite.get()};
    if (nul) inherited.push_back(nul.get());
    InheritList inheritList(inherited);
    DWORD listErr = ERROR_SUCCESS;
    if (!inheritList.Prepare(&listErr)) {
        s.pipeRead.reset();
        s.pipeWrite.reset();
        return fail(L"UpdateProcThreadAttribute", listErr);
    }

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul ? nul.get() : nullptr;
    startup.StartupInfo.hStdOutput = s.pipeWrite.get();
    startup.StartupInfo.hStdError = s.pipeWrite.get();
    startup.lpAttributeList = inheritList.list();

    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!args.empty()) commandLine += L" " + args;
    std::wstring environment = BuildEnvironmentBlock(extraEnv);

    // Created suspended so that the child is in the job before it can start anything of its own.
    PROCESS_INFORMATION processInfo = {};
    BOOL created = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                                      EXTENDED_STARTUPINFO_PRESENT,
                                  &environment[0], workingDir.empty() ? nullptr : workingDir.c_str(),
                                  &startup.StartupInfo, &processInfo);
    DWORD createErr = created ? ERROR_SUCCESS : GetLastError();
    if (created) {
        s.process.reset(processInfo.hProcess);
        s.thread.reset(processInfo.hThread);
        s.processId = processInfo.dwProcessId;
    }
    nul.reset();
    // The pipe reports end-of-file only once no copy of the write end is left open.
    s.pipeWrite.reset();
    if (!created) {
        s.processId = 0;
        s.pipeRead.reset();
        return fail(L"CreateProcess", createErr);
    }

    s.JoinJob();
    s.started = true;
    // The pump runs before the child does, so a start that cannot read the output never lets it run.
    s.pumpThread.reset(CreateThread(nullptr, 0, State::PumpOutput, state_.get(), 0, nullptr));
    if (!s.pumpThread) {
        DWORD err = GetLastError();
        Close();
        return fail(L"CreateThread", err);
    }
    if (ResumeThread(s.thread.get()) == static_cast<DWORD>(-1)) {
        DWORD err = GetLastError();
        Close();
        return fail(L"ResumeThread", err);
    }
    return true;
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
    }
    if (s.inHostJob) EndHostJobProcesses(exitCode);
}

void ChildProcess::Close() {
    State& s = *state_;
    if (s.process) {
        if (!s.exited) {
            TerminateProcess(s.process.get(), 1);
            WaitForSingleObject(s.process.get(), 3000);
        }
        s.process.reset();
    }
    s.thread.reset();
    // Closing a kill-on-close job ends every process in it, and with them the last pipe writers.
    s.job.reset();
    if (s.inHostJob) EndHostJobProcesses(1);
    s.inHostJob = false;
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
uint32_t ChildProcess::ExitCode() const { return state_->exitCode; }
bool ChildProcess::Exited() const { return state_->exited; }

std::wstring BuildEnvironmentBlock(const EnvironmentList& extraEnv) {
    wchar_t* inherited = GetEnvironmentStringsW();
    std::wstring block = MergeEnvironmentBlock(inherited, extraEnv);
    if (inherited != nullptr) FreeEnvironmentStringsW(inherited);
    return block;
}

bool RunAndCapture(const std::wstring& exe, const std::wstring& args, uint32_t timeoutMs, std::wstring* outText,
                   std::wstring* startError) {
    CapturedRun run = CaptureRun(exe, args, timeoutMs);
    if (!run.started) {
        if (startError != nullptr) *startError = run.startErrorText;
        return false;
    }
    if (outText != nullptr) *outText = run.output;
    return !run.output.empty();
}

CapturedRun CaptureRun(const std::wstring& exe, const std::wstring& args, uint32_t timeoutMs) {
    CapturedRun run;
    std::vector<std::wstring> lines;
    ChildProcess child;
    if (!child.Start(exe, args, ExeDir(), EnvironmentList(),
                     [&lines](const std::wstring& line) { lines.push_back(line); }, &run.startErrorText)) {
        run.startError = GetLastError();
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
