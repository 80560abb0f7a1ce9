// Which INI the installed service supervises, read from its registered command line.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

// What a registered command line ("\"<exe>\" --service [--ini \"<ini>\"]") says.
struct ServiceTarget {
    std::wstring exePath;  // the program the service runs
    std::wstring iniPath;  // the --ini value, or mosswarden.ini beside exePath without one
};

// Pure: the program and the INI of a command line as ServiceCommandLine writes it (the program may
// also stand unquoted, the --ini value bare, and "--ini" in any case). False for a line without a
// program or with "--ini" but no value.
bool ParseServiceCommandLine(const std::wstring& commandLine, ServiceTarget* target);

// What the service manager says about the one service "mosswarden" and the INI it supervises.
struct ServiceSupervision {
    bool installed = false;
    bool stateKnown = false;
    uint32_t state = 0;        // SERVICE_STOPPED (1) ... when stateKnown
    uint32_t processId = 0;    // the service's process while it runs, when stateKnown
    bool targetKnown = false;  // the registered command line could be read and parsed
    ServiceTarget target;
    std::wstring error;        // why the service or its configuration could not be read; empty when not installed
};

// Pure: true when the service is installed, its target known, and its INI is `iniFullPath`
// (compared as SamePath does).
bool SupervisesIni(const ServiceSupervision& service, const std::wstring& iniFullPath);
// Pure: true when that service also runs or is about to (START_PENDING, RUNNING, CONTINUE_PENDING).
bool SupervisesIniNow(const ServiceSupervision& service, const std::wstring& iniFullPath);

// "服务 mosswarden 守护的是 <ini>": said when the service belongs to another INI than the command's.
std::wstring ServiceSupervisesText(const std::wstring& iniPath);

// Asks the service manager with the rights every user has (SERVICE_QUERY_STATUS, SERVICE_QUERY_CONFIG).
ServiceSupervision QueryServiceSupervision();

}  // namespace mw
