// The supervisor's state file on disk: whether its INI has neighbours, and saving it whole.
#include "supervisor/run_state.h"

#include "base/handles.h"
#include "base/paths.h"
#include "base/safe_open_win.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

// The file itself is matched case-insensitively by its name and skipped, and folders that match
// *.ini are ignored. The search stops at the first other file. When nothing matches *.ini,
// FindFirstFileW fails and the answer is false.
bool IniHasNeighbours(const std::wstring& iniPath) {
    const std::wstring full = FullPath(iniPath);
    const size_t slash = full.find_last_of(L"\\/");
    const std::wstring dir = slash == std::wstring::npos ? std::wstring(L".") : full.substr(0, slash);
    const std::wstring own = slash == std::wstring::npos ? full : full.substr(slash + 1);
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(JoinPath(dir, L"*.ini").c_str(), &data));
    if (!find) return false;
    bool found = false;
    do {
        const bool file = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (file && _wcsicmp(data.cFileName, own.c_str()) != 0) found = true;
    } while (!found && FindNextFileW(find.get(), &data));
    return found;
}

bool SaveRunState(const RunState& state, const std::wstring& path, std::wstring* error) {
    const std::wstring temporary = path + L".tmp";
    const std::string bytes = FormatRunState(state);
    UniqueHandle file;
    std::wstring cause;
    if (!OpenForWriting(temporary, OpenBytes::Truncate, 0, &file, &cause)) {
        return Fail(error, PathError(L"写入状态文件失败", temporary, cause));
    }
    if (!WriteAllBytes(file.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr)) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"写入状态文件失败", temporary, Win32ErrorText(err)));
    }
    // The handle is closed before the move, so the rename never meets this process's own open
    // file.
    file.reset();
    // Each failure returns before the move, so a reader still sees the previous whole file. The
    // .tmp file may stay behind and is truncated on the next save.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"写入状态文件失败", path, Win32ErrorText(err)));
    }
    return true;
}

}  // namespace mw
