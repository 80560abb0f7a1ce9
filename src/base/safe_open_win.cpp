// The link-safe open over CreateFileW and GetFileInformationByHandle.
#include "base/safe_open_win.h"

#include "base/text.h"
#include "base/win.h"

namespace mw {

static_assert(FILE_ATTRIBUTE_REPARSE_POINT == 0x400, "the pure decisions state the attribute bit");

bool OpenForWriting(const std::wstring& path, OpenBytes bytes, uint32_t share, UniqueHandle* file,
                    std::wstring* error, uint32_t* code, bool alsoRead) {
    auto fail = [error, code](DWORD err, const std::wstring& text) {
        if (code != nullptr) *code = err;
        return Fail(error, text);
    };
    // OPEN_ALWAYS, not CREATE_ALWAYS: CREATE_ALWAYS would empty a planted link's target before any check.
    const DWORD writing = bytes == OpenBytes::Append ? FILE_APPEND_DATA : GENERIC_WRITE;
    const DWORD access = writing | (alsoRead ? GENERIC_READ : 0);
    UniqueHandle opened(CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened) {
        DWORD err = GetLastError();
        return fail(err, Win32ErrorText(err));
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(opened.get(), &info)) {
        DWORD err = GetLastError();
        return fail(err, Win32ErrorText(err));
    }
    LinkKind kind = JudgeOpenedFile(info.dwFileAttributes, info.nNumberOfLinks);
    if (kind != LinkKind::None) return fail(ERROR_ACCESS_DENIED, LinkRefusedText(path, kind, info.nNumberOfLinks));
    if (bytes == OpenBytes::Truncate) {
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(opened.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(opened.get())) {
            DWORD err = GetLastError();
            return fail(err, Win32ErrorText(err));
        }
    }
    *file = std::move(opened);
    return true;
}

bool FolderIsPlain(const std::wstring& folder, std::wstring* error) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(error, Win32ErrorText(ERROR_DIRECTORY));
    if (FolderIsReparsePoint(attributes)) return Fail(error, FolderLinkRefusedText(folder));
    return true;
}

bool FolderIsLink(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && FolderIsReparsePoint(attributes);
}

}  // namespace mw
