// Saving the supervisor's state file: a temporary file of its own, then one move.
#include "supervisor/run_state.h"

#include "base/handles.h"
#include "base/paths.h"
#include "base/safe_open_win.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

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
    file.reset();
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD err = GetLastError();
        return Fail(error, PathError(L"写入状态文件失败", path, Win32ErrorText(err)));
    }
    return true;
}

}  // namespace mw
