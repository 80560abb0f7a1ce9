// Runs a console program hidden, in a kill-on-close job, with its output pumped line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mw {

// Receives one output line of the child, on the child's pump thread. May be empty.
using LineHandler = std::function<void(const std::wstring& line)>;

// Extra environment variables for a child, in order: (name, value).
using EnvironmentList = std::vector<std::pair<std::wstring, std::wstring>>;

// The kill-on-close job a hosting puts its own process into, so that every child started afterwards is
// born inside it and ends with this process, however this process ends. The hosting makes one and
// passes it down to whatever starts children. Its handle is never closed, not even by the destructor:
// closing it ends every process of the job, this one with it (at exit that would replace this
// process's exit code with 0, and Wine 8's wineserver has crashed on it), so it goes with the process.
class HostJob {
public:
    HostJob() = default;
    HostJob(const HostJob&) = delete;
    HostJob& operator=(const HostJob&) = delete;

    // Makes the job and puts this process into it; a repeated call changes nothing. Fails, with the
    // reason, when no job of its own can be had: Windows 7 cannot move a process that was started inside
    // someone else's job into another one (Windows 8 and later, and Wine 8, nest the new job inside the old).
    bool Enter(std::wstring* error = nullptr);
    bool Entered() const { return handle_ != nullptr; }
    // Empty while this process is in the job or never asked for one; otherwise why Enter failed.
    const std::wstring& Problem() const { return problem_; }
    // The job's HANDLE, for the child process runner; null before Enter succeeded.
    void* NativeHandle() const { return handle_; }

private:
    void* handle_ = nullptr;
    std::wstring problem_;
};

// What ChildProcess::Start runs, and where the output goes.
struct ChildOptions {
    std::wstring exe;
    std::wstring args;            // may be empty
    std::wstring workingDir;      // empty: this process's current folder
    EnvironmentList extraEnv;
    LineHandler handler;          // may be empty
    const HostJob* hostJob = nullptr;  // the job this process lives in, when its hosting made one
};

// How a start went: on failure the Win32 call that failed, its code and the text for the log.
struct ChildStart {
    bool started = false;
    std::wstring call;   // "CreatePipe", "CreateProcess" …
    uint32_t code = 0;
    std::wstring text;   // "<call> 失败: " and the code's text
};

// One child at a time; the record may be started again after a run. Destroying it kills the child and
// what it started and joins the pump thread. Each child gets a kill-on-close job of its own. Without
// nested jobs (Windows 7) a child born in the host job cannot: then its descendants are found by parent
// id and ended with it, and the host job's other processes (another ChildProcess's tree) are left alone.
// A child that can join neither (logged as a WARN) still runs and is tracked, but only the child itself
// is killed.
class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Closes a previous run first.
    ChildStart Start(const ChildOptions& options);
    // Never blocks; collects the exit code once the child has ended.
    bool IsRunning();
    // True when the child has ended within the time, or when there is none.
    bool Wait(uint32_t milliseconds);
    // Kills the child and what it started; afterwards ExitCode() holds the collected code.
    void Terminate(uint32_t exitCode);
    // Kills what is left, closes every handle and joins the pump thread; safe to repeat.
    void Close();

    uint32_t ProcessId() const;
    // The child's process HANDLE while one is open, for a wait on it beside other objects; else null.
    void* NativeHandle() const;
    // When the child was created (FILETIME units), as ProcessRecord::created; 0 without one.
    uint64_t StartTime() const;
    uint32_t ExitCode() const;
    bool Exited() const;

private:
    struct State;  // defined by the Windows implementation
    std::unique_ptr<State> state_;
};

// The inherited environment with extraEnv applied, as a UTF-16 block (double-NUL ended).
std::wstring BuildEnvironmentBlock(const EnvironmentList& extraEnv);

// What a short run of a program showed.
struct CapturedRun {
    bool started = false;
    uint32_t startError = 0;        // Win32 code when the start failed
    std::wstring startErrorText;    // the start's error text when it failed
    bool timedOut = false;          // still running at the time limit, then killed
    uint32_t exitCode = 0;          // meaningful when started and not timed out
    std::wstring output;            // the output lines joined with " | "
};

// Runs exe with args in ExeDir(), kills it after timeoutMs, and reports how it went. hostJob may be null.
CapturedRun CaptureRun(const std::wstring& exe, const std::wstring& args, uint32_t timeoutMs, const HostJob* hostJob);

}  // namespace mw
