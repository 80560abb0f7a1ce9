// Reading a registered command line: the program and the INI the service supervises.
#include "winsvc/service_supervision.h"

#include "base/paths.h"
#include "base/text.h"

namespace mw {

namespace {

// The next argument from `pos`: a quoted run (without its quotes) or a run up to the next blank.
bool NextArgument(const std::wstring& line, size_t* pos, std::wstring* argument) {
    // Blanks and tabs before the argument are skipped; once only blanks remain it returns false,
    // which ends the caller's scan.
    size_t at = line.find_first_not_of(L" \t", *pos);
    if (at == std::wstring::npos) return false;
    if (line[at] == L'"') {
        size_t close = line.find(L'"', at + 1);
        // An unclosed quote takes the rest of the line: from `"C:\a b\mw.exe` the argument is
        // `C:\a b\mw.exe` and pos is left at the end.
        if (close == std::wstring::npos) close = line.size();
        *argument = line.substr(at + 1, close - at - 1);
        *pos = close < line.size() ? close + 1 : close;
        return true;
    }
    size_t end = line.find_first_of(L" \t", at);
    if (end == std::wstring::npos) end = line.size();
    *argument = line.substr(at, end - at);
    *pos = end;
    return true;
}

}  // namespace

bool ParseServiceCommandLine(const std::wstring& commandLine, ServiceTarget* target) {
    size_t pos = 0;
    std::wstring exe;
    // The first argument is always the program; an empty one, as from a leading `""`, rejects the
    // whole line.
    if (!NextArgument(commandLine, &pos, &exe) || exe.empty()) return false;
    std::wstring ini;
    std::wstring argument;
    // Every other argument, such as --service, is passed over; the first "--ini" ends the scan, so
    // a later one is never looked at.
    while (NextArgument(commandLine, &pos, &argument)) {
        if (ToLowerAscii(argument) != L"--ini") continue;
        // "--ini" as the last argument, or followed by `""`, rejects the line instead of falling
        // back to the default INI.
        if (!NextArgument(commandLine, &pos, &ini) || ini.empty()) return false;
        break;
    }
    target->exePath = exe;
    target->iniPath = ini.empty() ? JoinPath(DirectoryOf(exe), L"mosswarden.ini") : ini;
    return true;
}

std::wstring ServiceSupervisesText(const std::wstring& iniPath) { return L"服务 mosswarden 守护的是 " + iniPath; }

bool SupervisesIni(const ServiceSupervision& service, const std::wstring& iniFullPath) {
    return service.installed && service.targetKnown && SamePath(service.target.iniPath, iniFullPath);
}

bool SupervisesIniNow(const ServiceSupervision& service, const std::wstring& iniFullPath) {
    // SERVICE_START_PENDING 2, SERVICE_RUNNING 4, SERVICE_CONTINUE_PENDING 5.
    const bool live = service.stateKnown && (service.state == 2 || service.state == 4 || service.state == 5);
    return live && SupervisesIni(service, iniFullPath);
}

}  // namespace mw
