// The process exit codes, in one place: the commands of the front end and the supervisor's hostings return them.
#pragma once

namespace mw {

enum ExitCode : int {
    kExitDone = 0,
    kExitUsage = 1,             // unknown command or bad option; "checknet" or "selftest" failed
    kExitSettings = 2,          // the INI (or the token file) could not be read or written
    kExitProvision = 3,         // cloudflared.exe could not be provisioned, or config.yml not written
    kExitAutostart = 4,         // a non-elevated install could not write the logon autostart value
    kExitService = 5,           // a service operation failed or did not reach the state asked for
    kExitAlreadySupervised = 6, // another supervisor holds the same INI ("run", "daemon", service)
    kExitAutostartOnly = 7,     // "install" without administrator rights: the logon autostart, no service
    kExitOtherIni = 8,          // the service supervises another INI: "start", "stop", "restart" changed nothing
};

// "health" answers a monitor with codes of its own.
enum HealthExit : int {
    kHealthReady = 0,
    kHealthNotReady = 1,
    kHealthNoAnswer = 2,  // nothing answers on the metrics address, or the settings cannot be read
};

}  // namespace mw
