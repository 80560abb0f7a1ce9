// Supervisor latency: restart, INI-save-to-restart and stop, each over 20 cycles, and idle CPU while watching.
//
// supervisor_latency.exe WORKDIR FAKECFD.EXE [IDLE_SECONDS]
// Times come from the stand-in's "stamp" step (system time, 100 ns units) and this program's own clock.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/platform.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "provision/sha256.h"
#include "supervisor/supervisor.h"

namespace {

using mw::WriteOut;

// The number of samples each timed phase aims for.
constexpr int kCycles = 20;
// Equal to restart_delay=1 in the INI. Subtracting it leaves only the time spent beyond the
// configured delay.
constexpr double kRestartDelayMs = 1000.0;

struct Stamp {
    DWORD pid = 0;
    unsigned long long ticks = 0;  // 100 ns units
};

// Uses the same 100 ns system clock as the stamps, so the two can be subtracted directly.
unsigned long long NowTicks() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

double Ms(unsigned long long later, unsigned long long earlier) {
    return (static_cast<double>(later) - static_cast<double>(earlier)) / 10000.0;
}

std::string ReadSmallFile(const std::wstring& path) {
    std::string data;
    if (!mw::ReadWholeFile(path, data)) data.clear();
    return data;
}

// Only newline-ended lines are parsed, and lines without a space are skipped. Stamps come back in
// file order.
std::vector<Stamp> ReadStamps(const std::wstring& path) {
    std::vector<Stamp> out;
    std::string text = ReadSmallFile(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // line still being written
        std::string line = text.substr(pos, end - pos);
        size_t space = line.find(' ');
        if (space != std::string::npos) {
            Stamp s;
            s.pid = static_cast<DWORD>(std::stoul(line.substr(0, space)));
            s.ticks = std::stoull(line.substr(space + 1));
            out.push_back(s);
        }
        pos = end + 1;
    }
    return out;
}

// Waits until the file holds at least `count` stamps; empty on a time-out.
std::vector<Stamp> WaitStamps(const std::wstring& path, size_t count, DWORD timeoutMs = 20000) {
    // The deadline is on the tick clock, while the stamp times come from the system clock.
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<Stamp> stamps = ReadStamps(path);
        if (stamps.size() >= count) return stamps;
        if (GetTickCount64() > end) return std::vector<Stamp>();
        Sleep(20);  // times come from the stamps themselves, so a coarse poll costs no precision
    }
}

// State shared by every phase: the work paths, the config that Load refills, and the counter
// behind each INI edit.
struct Bench {
    std::wstring dir;
    std::wstring ini;
    std::wstring starts;
    std::wstring exits;
    mw::Config config;
    mw::LogFolder logs;
    int iniVariant = 0;

    void WriteIni() {
        // The variant changes a harmless value so that every save is a real edit.
        // The reused connector must match its checksum.
        std::wstring sha;
        mw::Sha256FileHex(mw::JoinPath(dir, L"cloudflared.exe"), &sha);
        std::string text = std::string("[cloudflared]\r\nreuse=1\r\narch=") + mw::WideToUtf8(mw::BuildMachineWord()) +
                           "\r\nsha256=" + mw::WideToUtf8(sha) + "\r\n[tunnel]\r\ntoken=eyJhIjoiYmVuY2gtdG9rZW4tMTIzNDU2Nzg5MCJ9\r\n"
                           "[supervisor]\r\nrestart_delay=1\r\nmax_restart_delay=4\r\nheartbeat_warn_sec=" +
                           std::to_string(180 + (iniVariant++ % 2)) + "\r\n";
        mw::WriteWholeFile(ini, text);
    }

    // A fresh log of stamps and a fresh script for the next phase.
    void Script(const std::string& steps) {
        // Clearing both stamp files makes each phase count its connector starts from the first
        // one.
        mw::DeleteFileIfExists(starts);
        mw::DeleteFileIfExists(exits);
        mw::WriteWholeFile(mw::JoinPath(dir, L"fakecfd.txt"), steps);
    }

    bool Load() {
        std::wstring error;
        if (mw::PrepareConfig(ini, config, &logs, &error)) return true;
        WriteOut(L"config: " + error + L"\n");
        return false;
    }
};

// Takes its values by copy and sorts them. With an even count the median is the mean of the middle
// two, so {10, 20, 30, 40} gives 25. The verdict depends only on the worst value.
void Report(const wchar_t* what, std::vector<double> values, double targetMs) {
    if (values.empty()) {
        WriteOut(std::wstring(what) + L": no samples\n");
        return;
    }
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // n is never 0 here, because empty input returned above.
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    double worst = values.back();
    WriteOut(mw::FormatText(L"%ls: n=%u median=%.1f ms worst=%.1f ms best=%.1f ms target<%.0f ms %ls\n", what,
                            static_cast<unsigned>(n), median, worst, values.front(), targetMs,
                            worst < targetMs ? L"MET" : L"MISSED"));
}

std::string Path8(const std::wstring& path) { return mw::WideToUtf8(path); }

const char kRegistered[] = "print=2023-10-31T00:00:00Z INF Registered tunnel connection connIndex=0 location=hkg01\n";

// Shared by every SupervisorThread. Lower before each start clears the stop left raised by the
// previous run.
mw::StopSignal g_stop;
mw::HostJob g_job;

// The built program beside this one (build\bench\ and build\src\app\): it sends a connector Ctrl+C
// through its hidden word, which this bench does not know.
std::wstring BuiltProgram() {
    // Goes two folders up from this module and then into src\app; for example
    // ...\build\bench\supervisor_latency.exe becomes ...\build\src\app\mosswarden.exe.
    return mw::JoinPath(mw::DirectoryOf(mw::DirectoryOf(mw::ModulePath())), L"src\\app\\mosswarden.exe");
}

struct SupervisorThread {
    std::thread thread;
    // As the service hosts it: its job, the service log, then the loop.
    void Start(const mw::Config& config, const mw::LogFolder& logs) {
        g_stop.Lower();
        g_job.Enter();
        mw::OpenLog(mw::ServiceLog(config, logs), logs, config);
        mw::SupervisorHooks hooks;
        hooks.interruptProgram = BuiltProgram();
        // config and logs are captured by reference, so the Bench must outlive the thread; hooks
        // is copied.
        thread = std::thread([&config, &logs, hooks] { mw::RunSupervisor(g_stop, config, logs.directory, g_job, hooks); });
    }
    // Each Start must be matched by one Stop or one join, because a std::thread that is still
    // joinable when destroyed ends the program.
    void Stop() {
        g_stop.Raise();
        thread.join();
    }
};

// Connector exit (its last step) to the next connector's first step, less restart_delay.
std::vector<double> RestartPhase(Bench& b) {
    // Each connector stamps its start, prints, sleeps 300 ms, stamps its exit and exits with code
    // 1, which makes the supervisor restart it.
    b.Script("stamp=" + Path8(b.starts) + "\n" + kRegistered + "sleep=300\nstamp=" + Path8(b.exits) + "\nexit=1\n");
    if (!b.Load()) return {};
    SupervisorThread sup;
    sup.Start(b.config, b.logs);
    // Waiting for kCycles + 1 starts gives 20 exit-to-next-start pairs. After 120 s the result is
    // empty, and the phase reports no samples.
    std::vector<Stamp> starts = WaitStamps(b.starts, kCycles + 1, 120000);
    sup.Stop();
    std::vector<Stamp> exits = ReadStamps(b.exits);
    std::vector<double> out;
    for (int i = 0; i < kCycles && i + 1 < static_cast<int>(starts.size()) && i < static_cast<int>(exits.size()); ++i) {
        // Sample i is the next start's stamp minus the i-th exit stamp, less 1000 ms.
        out.push_back(Ms(starts[i + 1].ticks, exits[i].ticks) - kRestartDelayMs);
    }
    return out;
}

// INI saved (file closed) to the next connector's first step, less restart_delay.
std::vector<double> ReloadPhase(Bench& b) {
    // Without an exit step the connector keeps running, so a new start can only come from the INI
    // edit.
    b.Script("stamp=" + Path8(b.starts) + "\n" + kRegistered);
    // The INI is written before Load, so the loaded config carries the current checksum and
    // variant.
    b.WriteIni();
    if (!b.Load()) return {};
    SupervisorThread sup;
    sup.Start(b.config, b.logs);
    std::vector<double> out;
    for (int i = 0; i < kCycles; ++i) {
        if (WaitStamps(b.starts, static_cast<size_t>(i) + 1).empty()) break;
        // Spread the saves over the supervisor's polling period.
        Sleep(300 + static_cast<DWORD>(i * 37 % 500));
        b.WriteIni();
        // The save time is taken after WriteIni returns, once the file is written.
        unsigned long long saved = NowTicks();
        std::vector<Stamp> stamps = WaitStamps(b.starts, static_cast<size_t>(i) + 2);
        if (stamps.empty()) break;
        // stamps[i + 1] is the first start after this save.
        out.push_back(Ms(stamps[static_cast<size_t>(i) + 1].ticks, saved) - kRestartDelayMs);
    }
    sup.Stop();
    return out;
}

// stop raised to RunSupervisor returned, and to the connector process gone.
void StopPhase(Bench& b, std::vector<double>& returned, std::vector<double>& gone) {
    // The starts file is not cleared between iterations, so iteration i waits for i + 1 stamps and
    // the last stamp's pid is the connector just started.
    b.Script("stamp=" + Path8(b.starts) + "\n" + kRegistered);
    b.WriteIni();
    if (!b.Load()) return;
    for (int i = 0; i < kCycles; ++i) {
        SupervisorThread sup;
        sup.Start(b.config, b.logs);
        std::vector<Stamp> stamps = WaitStamps(b.starts, static_cast<size_t>(i) + 1);
        if (stamps.empty()) {
            sup.Stop();
            break;
        }
        // Opened before stop is raised so it can still be waited on after the process exits.
        // Without the handle, no "gone" sample is taken.
        HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, stamps.back().pid);
        Sleep(200 + static_cast<DWORD>(i * 37 % 500));
        unsigned long long set = NowTicks();
        g_stop.Raise();
        if (child != nullptr) {
            WaitForSingleObject(child, 10000);
            gone.push_back(Ms(NowTicks(), set));
            CloseHandle(child);
        }
        // Joined directly because stop has already been raised above.
        sup.thread.join();
        returned.push_back(Ms(NowTicks(), set));
    }
}

// Kernel plus user time of the whole process, which includes the supervisor thread.
double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

void IdlePhase(Bench& b, int seconds) {
    b.Script("stamp=" + Path8(b.starts) + "\n" + kRegistered);
    b.WriteIni();
    if (!b.Load()) return;
    SupervisorThread sup;
    sup.Start(b.config, b.logs);
    if (WaitStamps(b.starts, 1).empty()) {
        sup.Stop();
        return;
    }
    // Two seconds pass before measuring, so the work of starting the connector is left out.
    Sleep(2000);
    WriteOut(L"idle: begin\n");
    double cpu0 = ProcessCpuMs();
    ULONGLONG t0 = GetTickCount64();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    double cpu1 = ProcessCpuMs();
    ULONGLONG t1 = GetTickCount64();
    WriteOut(L"idle: end\n");
    Sleep(1000);  // lets an outside reader take its second sample of this process
    sup.Stop();
    double wall = static_cast<double>(t1 - t0);
    // CPU milliseconds over wall milliseconds, times 100; 120 ms over 60,000 ms gives 0.2 %.
    double percent = wall > 0 ? (cpu1 - cpu0) * 100.0 / wall : 0;
    WriteOut(mw::FormatText(L"idle CPU (GetProcessTimes): %.1f ms over %.1f s = %.3f %% of one core, target<0.5 %% %ls\n",
                            cpu1 - cpu0, wall / 1000.0, percent, percent < 0.5 ? L"MET" : L"MISSED"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        WriteOut(L"usage: supervisor_latency.exe WORKDIR FAKECFD.EXE [IDLE_SECONDS]\n");
        return 2;
    }
    Bench b;
    b.dir = argv[1];
    // Defaults to 60 seconds; 0 or a negative value skips the idle phase.
    int idleSeconds = argc >= 4 ? _wtoi(argv[3]) : 60;
    mw::CreateDirectories(b.dir);
    b.ini = mw::JoinPath(b.dir, L"mosswarden.ini");
    b.starts = mw::JoinPath(b.dir, L"starts.txt");
    b.exits = mw::JoinPath(b.dir, L"exits.txt");
    std::string connector = ReadSmallFile(argv[2]);
    if (connector.empty()) {
        WriteOut(std::wstring(L"cannot read ") + argv[2] + L"\n");
        return 2;
    }
    // Padded exactly as in the soak bench, to 1,052,672 bytes when smaller.
    if (connector.size() < (1u << 20) + 4096) connector.resize((1u << 20) + 4096, '\0');
    mw::WriteWholeFile(mw::JoinPath(b.dir, L"cloudflared.exe"), connector);
    // Written after the connector is placed, because the INI carries that file's checksum.
    b.WriteIni();

    // Created once; each phase lowers and raises the same signal.
    if (!g_stop.Create()) return 2;
    WriteOut(std::wstring(L"supervisor latency, arch ") + mw::BuildMachineWord() + L", " + std::to_wstring(kCycles) +
             L" cycles each, restart_delay=1\n");

    Report(L"restart overhead (exit -> next start - restart_delay)", RestartPhase(b), 300);
    Report(L"reload (INI saved -> next start - restart_delay)", ReloadPhase(b), 800);
    std::vector<double> returned;
    std::vector<double> gone;
    StopPhase(b, returned, gone);
    Report(L"stop (stop raised -> RunSupervisor returned)", returned, 1000);
    Report(L"stop (stop raised -> connector gone)", gone, 1000);
    if (idleSeconds > 0) IdlePhase(b, idleSeconds);

    return 0;
}
