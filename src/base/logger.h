// The process-wide log writer: one UTF-8 line per message, flushed, rotated, optionally echoed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mw {

// One line to be logged: its level ("INFO", "WARN", "ERROR") and text.
struct LogLine {
    const wchar_t* level;
    std::wstring text;
};

// "%04u%02u%02u" of the local date, as used in daily log file names.
std::wstring LocalDateStamp();
// "%04u-%02u-%02u %02u:%02u:%02u.%03u" of the local time.
std::wstring LocalTimestamp();

// The program's log files: "mosswarden-YYYYMMDD.log" for console runs, one fixed file for the service.
extern const wchar_t kLogBaseName[];
extern const wchar_t kServiceLogName[];
// baseName + "-" + dateStamp + ".log".
std::wstring DailyLogFileName(const std::wstring& baseName, const std::wstring& dateStamp);

// The rotation limit of a log whose limit is not positive: a log never grows without bound.
constexpr int32_t kDefaultLogRotateMb = 16;

// Where and how a log is written; the settings build the two the program uses.
struct LogTarget {
    std::wstring directory;
    std::wstring fixedFileName;  // empty: the daily file of kLogBaseName
    int32_t rotateMb = kDefaultLogRotateMb;
    int32_t keepDays = 0;  // daily logs of the folder older than this many days are deleted; 0: none
    bool echo = false;
    // The folders the program made on the way to the log: none may be a link (a junction would send
    // the file, and the rotation's move, elsewhere). Checked at every open and rotation.
    std::vector<std::wstring> plainFolders;
};

class Logger {
public:
    static Logger& Instance();

    // Replaces the whole configuration, makes the directory when it is missing and reopens the file.
    // A rotation limit of 0 or less means kDefaultLogRotateMb. A log file that is a link (a hard link
    // or a reparse point), or one of the plain folders that is not, is not opened: lines then reach
    // only the echo.
    void Open(const LogTarget& target);
    // Never fails towards the caller; the line reaches the file (when open) and the echo (when on).
    void Write(const wchar_t* level, const std::wstring& text);
    // From now on every occurrence of `secret` in a line is written and echoed in its masked form.
    // Secrets are kept for the life of the process; an empty one is ignored.
    void AddSecret(const std::wstring& secret);
    void Close();

    // The path the next open or rotation uses.
    std::wstring CurrentPath();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    ~Logger();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mw
