// Where the program keeps its files, and the small file-system helpers built on that.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mw {

// Pure path rules.
std::wstring DirectoryOf(const std::wstring& path);
// A drive letter ("C:") or a leading double backslash; "/x" and "\x" are relative.
bool IsAbsolutePath(const std::wstring& path);
std::wstring JoinPath(const std::wstring& base, const std::wstring& path);
// Equal without regard to ASCII case and slash direction, as Windows compares file names.
bool SamePath(const std::wstring& a, const std::wstring& b);
// A path that names its drive and starts at its root: "C:\..." (either slash) or "\\server\share...".
// "C:", "C:x" (the current folder of C:) and "\x" are not.
bool IsFullPath(const std::wstring& path);
// The root of a drive or a share: "C:\", "C:", "\\server\share", with or without a final slash.
bool IsDriveRoot(const std::wstring& path);
// The folder that holds a full path: "C:\a" for "C:\a\b", "C:\" for "C:\a"; empty for a root.
std::wstring ParentFolder(const std::wstring& path);
// Whether `path` lies below `folder` (not the folder itself), compared as SamePath does.
bool IsInside(const std::wstring& path, const std::wstring& folder);
// The first name of `path` below `folder` ("logs" for "<folder>\logs\a.log"); empty when it is not inside.
std::wstring FirstNameUnder(const std::wstring& path, const std::wstring& folder);

// Calls query(buffer, capacity) with zero-filled buffers of 260, 520, ... 16,640 characters until
// the result fits (GetModuleFileNameW semantics: a result of capacity - 1 or more may be cut).
// Empty on a result of 0 or when even 16,640 characters are not enough.
std::wstring ReadGrowingName(const std::function<uint32_t(wchar_t*, uint32_t)>& query);

// File system. The helpers that take an optional last `error` write into it, on failure only, the
// cause: the failing call's Win32ErrorText ("32: <system message>") or a reason of their own. Callers
// put their own words and the path before it, with PathError.
std::wstring ModulePath();
std::wstring ExeDir();
std::wstring DefaultIniPath();
// The absolute form of a path (relative ones against the current directory); the path itself on failure.
std::wstring FullPath(const std::wstring& path);
bool CreateDirectories(const std::wstring& path, std::wstring* error = nullptr);
// True for an existing object that is not a directory.
bool FileExists(const std::wstring& path, uint64_t* size = nullptr);
// The size of a file; 0 when it is missing or a directory.
uint64_t FileSizeOrZero(const std::wstring& path);
uint64_t FileLastWriteTime(const std::wstring& path);
bool DeleteFileIfExists(const std::wstring& path);
// Writes all count bytes at the file's position (at *offset when given, leaving the position to
// other writers), going on after a short write (a full disk may take part of a block and succeed).
// False with GetLastError() set when a write fails or takes nothing (then ERROR_DISK_FULL);
// *written gets the bytes written in either case.
bool WriteAllBytes(void* file, const void* data, uint32_t count, uint32_t* written, const uint64_t* offset = nullptr);
// Who else may use a file while it is read.
enum class ReadSharing {
    Readers,           // only readers: a record nobody else writes, a file that must not change meanwhile
    Writers,           // readers and writers: an editor that keeps the INI open
    WritersAndMovers,  // readers, writers and a rename or delete: a log, which the logger rotates by moving it
};
// What becomes of a file larger than a read's limit.
enum class OverLimit {
    Refuse,  // nothing is read: "文件有 N 字节，超过 <limit> 上限，未读取"
    Head,    // its first `limit` bytes
    Tail,    // its last `limit` bytes, as of the size when it was opened
};
struct FileRead {
    ReadSharing sharing = ReadSharing::WritersAndMovers;
    uint64_t limit = 0;  // 0: to the end, whatever the size
    OverLimit over = OverLimit::Refuse;
};
// Pure: "文件有 <size> 字节，超过 <limit in MiB or KiB, or bytes> 上限，未读取".
std::wstring TooLargeText(uint64_t size, uint64_t limit);
// The one reader of the program's files: one handle opened with the sharing asked for, read as the
// limit says. Without a limit it reads to the end of the file rather than to its reported size (files
// under /proc report 0 under Wine). On failure bytes holds what was read so far.
bool ReadFileBytes(const std::wstring& path, const FileRead& how, std::string& bytes, std::wstring* error = nullptr);
// The whole file, shared with writers and movers (a log being appended or rotated reads fine).
inline bool ReadWholeFile(const std::wstring& path, std::string& bytes, std::wstring* error = nullptr) {
    return ReadFileBytes(path, FileRead(), bytes, error);
}
// Replaces the file in place (no temporary file); true only when every byte was written.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::wstring* error = nullptr);
bool WriteTextFile(const std::wstring& path, const std::wstring& text, bool withBom, std::wstring* error = nullptr);

}  // namespace mw
