// The supervisor's decisions as pure functions: banner, back-off, waits, registration warning, exit line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/logger.h"
#include "base/stop_reason.h"
#include "config/settings.h"

namespace mw {

// What the start banner reports about the machine and this process.
struct BannerFacts {
    std::wstring osText;
    bool atLeastWin7 = true;
    std::wstring archWord;
    bool elevated = false;
    std::wstring modulePath;
};

std::vector<LogLine> StartBannerLines(const Config& config, const BannerFacts& facts);

// A run that lived this long without registering no longer counts as a crash loop.
constexpr uint64_t kHealthyRunMs = 60000;

// A run that ended by itself before it registered and within kHealthyRunMs of its start is a failure:
// the next wait is doubled. Anything else resets it. (A run the supervisor ends is restarted at once.)
bool RunCountsAsFailure(bool registered, uint64_t livedMs);

// Twice the delay, capped at maxDelay (without wrapping for large delays).
int32_t NextBackoff(int32_t delay, int32_t maxDelay);

// seconds * 1000, clamped to the largest finite wait (INFINITE is 0xFFFFFFFF); negative is 0.
uint32_t WaitMilliseconds(int64_t seconds);

// True when the registration warning is due at `now`, measured from `sinceTick` (the last time the
// tunnel was seen registered, or the supervisor's start); then lastWarnTick becomes now. A
// lastWarnTick of 0 means no warning yet.
bool RegistrationWarningDue(uint64_t now, uint64_t startTick, int32_t heartbeatSec, uint64_t& lastWarnTick);

// "cloudflared 退出，退出码 <decimal>（0x<hex>）": a connector that ended by itself.
std::wstring ExitLine(uint32_t exitCode);

// The line a noticed stop writes, whatever the supervisor was doing: a reboot reads as one.
std::wstring StopNoticedText(StopReason reason);

// How long a connector asked to exit is waited for before it is killed: stop_timeout, or less when the
// stop came with a limit of its own (Windows ending this process). 0: killed without asking.
uint32_t GraceMilliseconds(int32_t stopTimeoutSec, uint32_t stopLimitMs);

// The lines of ending a connector: asked, then exited in time or killed; killed without asking.
std::wstring AskExitText(uint32_t pid);
std::wstring ExitedAfterText(uint64_t milliseconds);
std::wstring NotExitedText(uint32_t graceMs);
std::wstring KillAtOnceText(uint32_t pid);
std::wstring AskFailedText(const std::wstring& why);

// What a saved INI asks of the running connector.
enum class ReloadStep {
    Keep,              // nothing the connector uses changed: the new settings apply without a restart
    StartBeside,       // a new connector starts first; the old one stops once the new one is ready
    StopFirstForPort,  // both would need the same fixed metrics port: stop, then start at once
    StopFirstForFile,  // another connector file or version: stop (the file may be replaced), then start
};
// Compares what each settings record gives the connector: its file, arguments, environment and, in
// config mode, the content of config.yml.
ReloadStep DecideReload(const Config& running, const Config& next);
// The line that says what the reload does; pid is the running connector's.
std::wstring ReloadText(ReloadStep step, uint32_t pid);

// The new connector of a reload takes over: ready, or not ready within the limit, or the old one
// ended by itself meanwhile; or it failed before it was ready and the old one runs on.
std::wstring TakeOverReadyText(uint32_t oldPid);
std::wstring TakeOverLateText(int32_t seconds, uint32_t oldPid);
std::wstring TakeOverAfterExitText(uint32_t newPid);
std::wstring NewRunFailedText(uint32_t exitCode, uint32_t oldPid);
// How long a reload waits for the new connector to be ready: unready_restart_sec, or 300 s when that is off.
int32_t TakeOverLimitSeconds(const SupervisorSettings& settings);

}  // namespace mw
