// The log writer: a lock around append-only, flushed writes and size-based rotation.
#include "base/logger.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/console.h"
#include "base/handles.h"
#include "base/log_files.h"
#include "base/logger_win.h"
#include "base/paths.h"
#include "base/safe_open_win.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

namespace {

// Tests move the date of the daily log across midnight; null is the clock.
std::wstring (*g_dateForTests)() = nullptr;

}  // namespace

void SetLogDateForTests(std::wstring (*today)()) { g_dateForTests = today; }

std::wstring LocalDateStamp() {
    if (g_dateForTests != nullptr) return g_dateForTests();
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatText(L"%04u%02u%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay));
}

std::wstring LocalTimestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatText(L"%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(t.wYear), unsigned(t.wMonth),
                      unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond),
                      unsigned(t.wMilliseconds));
}

const wchar_t kLogBaseName[] = L"mosswarden";
const wchar_t kServiceLogName[] = L"mosswarden-service.log";

std::wstring DailyLogFileName(const std::wstring& baseName, const std::wstring& dateStamp) {
    return baseName + L"-" + dateStamp + L".log";
}

struct Logger::State {
    std::mutex lock;
    UniqueHandle file;
    std::wstring directory;
    std::wstring fixedFileName;
    int32_t rotateMb = kDefaultLogRotateMb;
    int32_t keepDays = 0;
    bool echo = false;
    std::vector<std::wstring> plainFolders;
    std::vector<std::wstring> secrets;
    std::wstring day;  // the date of the daily file that is open

    std::wstring Path() const {
        if (!fixedFileName.empty()) return JoinPath(directory, fixedFileName);
        return JoinPath(directory, DailyLogFileName(kLogBaseName, day));
    }
    // A daily log whose date has passed goes on in the new day's file.
    bool DayChanged() const { return fixedFileName.empty() && LocalDateStamp() != day; }
    // Deletes the daily logs of the folder that are older than keepDays; a file in use stays.
    void DeleteExpiredLogs() const {
        // Nothing is deleted through a folder that has become a link.
        if (!FoldersArePlain()) return;
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        {
            UniqueFind find(FindFirstFileW(JoinPath(directory, std::wstring(kLogBaseName) + L"-*.log*").c_str(), &data));
            if (!find) return;
            do {
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
            } while (FindNextFileW(find.get(), &data));
        }
        for (const std::wstring& name : ExpiredDailyLogs(names, kLogBaseName, LocalDateStamp(), keepDays)) {
            DeleteFileW(JoinPath(directory, name).c_str());
        }
    }
    bool FoldersArePlain() const {
        for (const std::wstring& folder : plainFolders) {
            if (!FolderIsPlain(folder)) return false;
        }
        return true;
    }
    void Reopen() {
        file.reset();
        if (!FoldersArePlain()) return;
        // Append-only with read and write sharing: several processes may append whole lines at once.
        // Read access is there only because locking needs it (see Write); writes still only append.
        // Delete sharing lets whichever process reaches the limit rename the file while others hold it.
        OpenForWriting(Path(), OpenBytes::Append, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &file,
                       nullptr, nullptr, true);
    }
};

namespace {

// The byte locked around each append sits at 2^40 (1 TiB).
const DWORD kAppendLockOffsetHigh = 0x100;

void CleanUpAtExit() {
    Logger::Instance().Close();
}

}  // namespace

Logger::Logger() : state_(new State) {}

Logger::~Logger() { Close(); }

Logger& Logger::Instance() {
    // The function-local static is destroyed at exit after the atexit handler registered here.
    static Logger instance;
    static const bool registered = (std::atexit(CleanUpAtExit), true);
    (void)registered;
    return instance;
}

void Logger::Open(const LogTarget& target) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->directory = target.directory;
    state_->fixedFileName = target.fixedFileName;
    state_->rotateMb = target.rotateMb <= 0 ? kDefaultLogRotateMb : target.rotateMb;
    state_->keepDays = target.keepDays;
    state_->echo = target.echo;
    state_->day = LocalDateStamp();
    state_->plainFolders = target.plainFolders;
    state_->file.reset();
    // Nothing is made through a folder that already is a link.
    bool linked = false;
    for (const std::wstring& folder : target.plainFolders) linked = linked || FolderIsLink(folder);
    if (!linked) CreateDirectories(target.directory);
    state_->Reopen();
    state_->DeleteExpiredLogs();
}

void Logger::Write(const wchar_t* level, const std::wstring& text) {
    std::lock_guard<std::mutex> hold(state_->lock);
    std::wstring line = LocalTimestamp() + L" [" + level + L"] " + MaskSecrets(text, state_->secrets) + L"\r\n";
    if (state_->file && state_->DayChanged()) {
        state_->day = LocalDateStamp();
        state_->file.reset();
        state_->Reopen();
        state_->DeleteExpiredLogs();
    }
    if (state_->file) {
        std::string bytes = WideToUtf8(line);
        DWORD written = 0;
        // Another process appending to the same file (a second supervisor, a command run by hand)
        // takes the same lock, so that no append can land inside another one. The locked byte lies
        // far past any log's end, where it blocks no reader of the text. Windows appends through an
        // append-only handle atomically anyway; Wine does not.
        OVERLAPPED at = {};
        at.OffsetHigh = kAppendLockOffsetHigh;
        bool locked = LockFileEx(state_->file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
        WriteFile(state_->file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        FlushFileBuffers(state_->file.get());
        if (locked) UnlockFileEx(state_->file.get(), 0, 1, 0, &at);
        LARGE_INTEGER size;
        // A folder that became a link since the open is left alone: the handle still writes where it did.
        if (state_->rotateMb > 0 && GetFileSizeEx(state_->file.get(), &size) &&
            size.QuadPart >= static_cast<LONGLONG>(state_->rotateMb) * 1048576LL && state_->FoldersArePlain()) {
            state_->file.reset();
            std::wstring path = state_->Path();
            std::wstring rotated = path + L".1";
            // The move replaces the old copy, so a failed move leaves it in place. Every logger
            // opens with delete sharing; a file held without it makes the move fail, and the same
            // file is reopened and the next line tries again. A move renames: a link at either name
            // is moved or replaced, never written through.
            MoveFileExW(path.c_str(), rotated.c_str(), MOVEFILE_REPLACE_EXISTING);
            state_->Reopen();
        }
    }
    if (state_->echo) WriteOut(TrimText(line));
}

void Logger::AddSecret(const std::wstring& secret) {
    if (secret.empty()) return;
    std::lock_guard<std::mutex> hold(state_->lock);
    if (std::find(state_->secrets.begin(), state_->secrets.end(), secret) == state_->secrets.end()) {
        state_->secrets.push_back(secret);
    }
}

void Logger::Close() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->file.reset();
}

std::wstring Logger::CurrentPath() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->Path();
}

}  // namespace mw
