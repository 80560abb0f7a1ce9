// The link-safe open of the files the program writes, and the check of the folders it writes into.
#pragma once

#include <cstdint>
#include <string>

#include "base/handles.h"
#include "base/safe_open.h"

namespace mw {

// How an opened file's bytes are treated once it has passed the check.
enum class OpenBytes {
    Keep,      // resumed or appended to
    Truncate,  // emptied through the handle, never by the open itself
    Append,    // kept, and written only at its end: FILE_APPEND_DATA in place of GENERIC_WRITE
};

// Opens or creates `path` for writing (GENERIC_WRITE or FILE_APPEND_DATA, and GENERIC_READ with `alsoRead`) with
// OPEN_ALWAYS and FILE_FLAG_OPEN_REPARSE_POINT, so that neither the open nor a truncation follows a
// link; refuses a reparse point or a file with more than one link (its bytes untouched), and only
// then empties it through the handle when asked. `share` is CreateFileW's share mode. On failure
// `error` gets the cause text (a Win32ErrorText or LinkRefusedText) and `code` (optional) the
// Win32 code, ERROR_ACCESS_DENIED for a refused link.
bool OpenForWriting(const std::wstring& path, OpenBytes bytes, uint32_t share, UniqueHandle* file,
                    std::wstring* error = nullptr, uint32_t* code = nullptr, bool alsoRead = false);

// True when `folder` exists as a directory that is not a reparse point; false with the cause
// (FolderLinkRefusedText, or a Win32ErrorText when it cannot be examined). Checks the folder
// itself: callers check each folder the program made on a path it writes to.
bool FolderIsPlain(const std::wstring& folder, std::wstring* error = nullptr);
// True when `folder` exists and is a reparse point: nothing may be made or written through it. A
// folder that is missing or cannot be examined is no link.
bool FolderIsLink(const std::wstring& folder);

}  // namespace mw
