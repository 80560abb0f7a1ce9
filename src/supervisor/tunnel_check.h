// What "health" and "status" may say of an INI's tunnel: the state file of its supervisor, checked
// against the live processes, and the /ready answer of its connector, trusted only from that connector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/tcp_listeners.h"
#include "config/settings.h"
#include "supervisor/readiness.h"
#include "supervisor/run_state.h"

namespace mw {

// What could be read of the process that has an id the state file names.
struct ProcessFacts {
    bool running = false;   // a process of that id runs
    bool readable = false;  // its start and program could be read
    uint64_t started = 0;
    std::wstring image;
};

// True when the running process is the one recorded: the same start and the same program, since ids
// are given again. One that runs but cannot be read counts: a standard user may not read the
// service's processes, and the answer is still only trusted from the owner of the metrics port.
bool IsRecordedProcess(uint64_t started, const std::wstring& image, const ProcessFacts& facts);

enum class TunnelVerdict {
    Unsupervised,  // no live supervisor of this INI
    Waiting,       // its supervisor runs, its connector does not (a restart wait, provisioning)
    ReadinessOff,  // metrics= is empty
    PortUnknown,   // the connector's metrics port is not known yet
    NoAnswer,      // nothing answered there
    Foreign,       // something answered that is not this INI's connector
    Answered,      // this INI's connector answered
};

// The verdict on what came back from the connector's metrics port: its answer only when a socket
// listening on that port belongs to connectorPid.
TunnelVerdict JudgeAnswer(const ReadyAnswer& answer, uint16_t port, uint32_t connectorPid,
                          const std::vector<TcpListener>& listeners);

struct TunnelCheck {
    TunnelVerdict verdict = TunnelVerdict::Unsupervised;
    RunState state;  // the supervisor's, unless Unsupervised; connectorPid 0 when its connector is gone
    // Whether the metrics port was asked, or would have been but for an unknown port; then `ready` is
    // the answer when Answered, else not answered with `problem` as its error.
    bool asked = false;
    ReadyAnswer ready;
    std::wstring problem;  // every verdict but Answered: why there is no answer to give
};

// The problem of a verdict other than Answered: "没有 mosswarden 在守护 <ini>", "应答的不是本 INI 的
// cloudflared", "<address> 没有应答: <error>" … (state.metrics is the address asked, ready.error why
// nothing answered there).
std::wstring TunnelProblemText(TunnelVerdict verdict, const RunState& state, const ReadyAnswer& ready,
                               const std::wstring& iniPath);

// Reads the state file of the INI's supervisor (in its log folder), checks both processes and asks
// the connector's metrics port. Writes nothing.
TunnelCheck CheckTunnel(const Config& config);

// What "health" found for an INI.
struct HealthAnswer {
    std::wstring settingsError;  // the INI could not be read: nothing was checked
    std::wstring iniPath;        // as a full path
    TunnelCheck check;
};

// A missing INI means the defaults; nothing is written.
HealthAnswer QueryHealth(const std::wstring& iniPath);

}  // namespace mw
