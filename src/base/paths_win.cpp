// File-system helpers over the wide Win32 API; paths are passed on unchanged.
#include <vector>

#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"

namespace mw {

std::wstring ModulePath() {
    return ReadGrowingName([](wchar_t* buffer, uint32_t capacity) -> uint32_t {
        return GetModuleFileNameW(nullptr, buffer, capacity);
    });
}

std::wstring ExeDir() { return DirectoryOf(ModulePath()); }

// The ini file is looked for beside the executable, not in the current folder.
std::wstring DefaultIniPath() { return JoinPath(ExeDir(), L"mosswarden.ini"); }

std::wstring FullPath(const std::wstring& path) {
    // An empty path is handed back as it is instead of being resolved.
    if (path.empty()) return path;
    std::wstring full = ReadGrowingName([&path](wchar_t* buffer, uint32_t capacity) -> uint32_t {
        // On success GetFullPathNameW returns the length without the terminator, which is below
        // capacity. When the buffer is too small it returns the size with the terminator, so a
        // result equal to capacity also means "too small": with capacity 260 and a 300-character
        // result it returns 301, which becomes 260.
        DWORD needed = GetFullPathNameW(path.c_str(), capacity, buffer, nullptr);
        // A result that does not fit reports the size it needs: make ReadGrowingName grow.
        return needed >= capacity ? capacity : needed;
    });
    // When the name could not be read the input comes back unchanged, so a non-empty path never
    // turns into an empty one.
    return full.empty() ? path : full;
}

namespace {

// False with *err the reason the directory is not there afterwards.
bool MakeDirectory(const std::wstring& path, DWORD* err) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    *err = GetLastError();
    // Success leaves *err untouched. A plain file of that name returns false with
    // ERROR_ALREADY_EXISTS as the reason.
    if (*err != ERROR_ALREADY_EXISTS) return false;
    // A file of that name also "already exists"; only a directory will do.
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectories(const std::wstring& path, DWORD* err) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (MakeDirectory(path, err)) return true;
    size_t pos = path.find_last_of(L"\\/");
    // Never try to create "C:" or the "\\" of a UNC prefix.
    if (pos == std::wstring::npos || pos < 3) return false;
    if (!MakeDirectories(path.substr(0, pos), err)) return false;
    return MakeDirectory(path, err);
}

}  // namespace

bool CreateDirectories(const std::wstring& path, std::wstring* error) {
    // An empty path is refused with ERROR_PATH_NOT_FOUND's text before any Win32 call is made.
    if (path.empty()) return Fail(error, Win32ErrorText(ERROR_PATH_NOT_FOUND));
    DWORD err = ERROR_SUCCESS;
    if (MakeDirectories(path, &err)) return true;
    return Fail(error, Win32ErrorText(err));
}

bool FileExists(const std::wstring& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // A directory counts as not existing, so callers only ever get true for a file.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // The two halves of the size are joined: high 1 and low 16 give 4294967312. size may be null.
    if (size) *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

uint64_t FileSizeOrZero(const std::wstring& path) {
    uint64_t size = 0;
    // A missing file and an empty file both give 0.
    return FileExists(path, &size) ? size : 0;
}

uint64_t FileLastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // FILETIME units (100 ns since 1601); 0 when the attributes cannot be read. Directories are
    // not refused here.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

bool DeleteFileIfExists(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    // Only ERROR_FILE_NOT_FOUND counts as done. A missing folder or a denied delete returns false.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool WriteAllBytes(void* file, const void* data, uint32_t count, uint32_t* written, const uint64_t* offset) {
    const char* next = static_cast<const char*>(data);
    uint32_t done = 0;
    bool ok = true;
    // WriteFile may write less than asked, so the loop continues from `done` until all count bytes
    // are out. With no offset each write goes to the handle's current position.
    while (done < count) {
        DWORD now = 0;
        // On a handle opened for synchronous use the write starts at the given offset and returns
        // when it is done; threads sharing the handle never move each other's position.
        OVERLAPPED at = {};
        if (offset) {
            const uint64_t where = *offset + done;
            // The absolute position is split into the two halves of OVERLAPPED: 0x100000010 gives
            // Offset 0x10 and OffsetHigh 1.
            at.Offset = static_cast<DWORD>(where);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
        }
        if (!WriteFile(static_cast<HANDLE>(file), next + done, count - done, &now, offset ? &at : nullptr)) {
            ok = false;
            break;
        }
        // A write that reports success with zero bytes would loop forever; it is failed as a full
        // disk, so callers reading GetLastError see that reason.
        if (now == 0) {
            SetLastError(ERROR_DISK_FULL);
            ok = false;
            break;
        }
        done += now;
    }
    // On failure *written still reports how many bytes did reach the file.
    if (written) *written = done;
    return ok;
}

bool ReadFileBytes(const std::wstring& path, const FileRead& how, std::string& bytes, std::wstring* error) {
    bytes.clear();
    DWORD share = FILE_SHARE_READ;
    // Readers lets others only read; any other sharing also admits writers, and WritersAndMovers
    // also lets the file be renamed or deleted while open.
    if (how.sharing != ReadSharing::Readers) share |= FILE_SHARE_WRITE;
    if (how.sharing == ReadSharing::WritersAndMovers) share |= FILE_SHARE_DELETE;
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) {
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    uint64_t budget = UINT64_MAX;
    // A limit of 0 means no limit: the file is read until ReadFile returns no bytes.
    if (how.limit != 0) {
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(file.get(), &size)) {
            DWORD err = GetLastError();
            return Fail(error, Win32ErrorText(err));
        }
        const uint64_t total = static_cast<uint64_t>(size.QuadPart);
        if (total > how.limit) {
            if (how.over == OverLimit::Refuse) return Fail(error, TooLargeText(total, how.limit));
            // Tail starts the read at the last `limit` bytes: total 100 with limit 40 seeks to 60
            // and reads 40. Any other OverLimit value reads the first 40.
            if (how.over == OverLimit::Tail) {
                LARGE_INTEGER start = {};
                start.QuadPart = static_cast<LONGLONG>(total - how.limit);
                if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
                    DWORD err = GetLastError();
                    return Fail(error, Win32ErrorText(err));
                }
            }
        }
        // Bytes appended after the size was taken are left for the next read.
        budget = total < how.limit ? total : how.limit;
    }
    char buffer[65536];
    while (bytes.size() < budget) {
        const uint64_t left = budget - bytes.size();
        DWORD got = 0;
        // Each read asks for at most the 64 KiB buffer and never more than the budget left.
        const DWORD ask = left < sizeof(buffer) ? static_cast<DWORD>(left) : static_cast<DWORD>(sizeof(buffer));
        if (!ReadFile(file.get(), buffer, ask, &got, nullptr)) {
            DWORD err = GetLastError();
            return Fail(error, Win32ErrorText(err));
        }
        // Zero bytes means end of file, for example when the file shrank after its size was taken.
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::wstring* error) {
    // CREATE_ALWAYS truncates an existing file. A share mode of 0 keeps every other open out until
    // the handle closes.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    if (!WriteAllBytes(file.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) {
        // This is the failed WriteFile's error, or the ERROR_DISK_FULL that WriteAllBytes set.
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    return true;
}

bool WriteTextFile(const std::wstring& path, const std::wstring& text, bool withBom, std::wstring* error) {
    std::string bytes = WideToUtf8(text);
    // withBom prefixes the three-byte UTF-8 byte order mark.
    if (withBom) bytes.insert(0, "\xEF\xBB\xBF");
    return WriteWholeFile(path, bytes, error);
}

}  // namespace mw
