// Path rules that need no file system.
#include <vector>

#include "base/paths.h"
#include "base/text.h"

namespace mw {

// Everything before the last slash of either kind. A bare name gives ".", and "C:\a" gives "C:",
// without its root slash.
std::wstring DirectoryOf(const std::wstring& path) {
    size_t pos = path.find_last_of(L"\\/");
    if (pos == std::wstring::npos) return L".";
    return path.substr(0, pos);
}

// Only the second character is checked for the colon, so "C:x" also counts as absolute. A path
// shorter than two characters is relative.
bool IsAbsolutePath(const std::wstring& path) {
    if (path.size() < 2) return false;
    return path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\');
}

// An empty or absolute path wins over base. Otherwise one backslash goes between them unless base
// already ends in a slash: "C:\logs" and "a.log" give "C:\logs\a.log".
std::wstring JoinPath(const std::wstring& base, const std::wstring& path) {
    if (path.empty()) return base;
    if (IsAbsolutePath(path)) return path;
    if (base.empty()) return path;
    if (base.back() == L'\\' || base.back() == L'/') return base + path;
    return base + L"\\" + path;
}

// The limit is named in the largest unit that divides it exactly: 16777216 gives "16 MiB", 3072
// gives "3 KiB", 1536 stays in bytes.
std::wstring TooLargeText(uint64_t size, uint64_t limit) {
    std::wstring limitText;
    if (limit >= 1048576 && limit % 1048576 == 0) {
        limitText = FormatText(L"%llu MiB", static_cast<unsigned long long>(limit / 1048576));
    } else if (limit >= 1024 && limit % 1024 == 0) {
        limitText = FormatText(L"%llu KiB", static_cast<unsigned long long>(limit / 1024));
    } else {
        limitText = FormatText(L"%llu 字节", static_cast<unsigned long long>(limit));
    }
    return FormatText(L"文件有 %llu 字节，超过 %s 上限，未读取", static_cast<unsigned long long>(size), limitText.c_str());
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // Each side is a copy, turned to backslashes and ASCII lowercase; non-ASCII letters still
    // compare by case.
    auto folded = [](std::wstring path) {
        for (wchar_t& c : path) {
            if (c == L'/') c = L'\\';
        }
        return ToLowerAscii(path);
    };
    return folded(a) == folded(b);
}

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the root of a full path: 3 for "C:\\", the length of "\\\\server\\share" (with
// its slash when one follows), 0 when the path does not start at a root.
size_t RootLength(const std::wstring& path) {
    // The drive form needs an ASCII letter, a colon and a slash, so "C:" alone falls through to 0.
    if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && IsSlash(path[2])) {
        return 3;
    }
    // The share form needs exactly two leading slashes, so "\\\x" gives 0.
    if (path.size() < 3 || !IsSlash(path[0]) || !IsSlash(path[1]) || IsSlash(path[2])) return 0;
    size_t server = path.find_first_of(L"\\/", 2);
    // A server name followed by a non-empty share name must be present; "\\server" and "\\server\"
    // give 0.
    if (server == std::wstring::npos || server + 1 >= path.size() || IsSlash(path[server + 1])) return 0;
    size_t share = path.find_first_of(L"\\/", server + 1);
    // Without a slash after the share, the whole path is the root. "\\s\share\x" gives 10, the
    // length of "\\s\share\".
    return share == std::wstring::npos ? path.size() : share + 1;
}

std::wstring WithoutFinalSlash(const std::wstring& path) {
    // Final slashes are dropped but never into the root, so "C:\" stays and "C:\a\\" becomes
    // "C:\a".
    size_t root = RootLength(path);
    std::wstring trimmed = path;
    while (trimmed.size() > root && IsSlash(trimmed.back())) trimmed.pop_back();
    return trimmed;
}

}  // namespace

bool IsFullPath(const std::wstring& path) { return RootLength(path) != 0; }

bool IsDriveRoot(const std::wstring& path) {
    // "C:" has no root length, so it is caught before RootLength.
    if (path.size() == 2 && path[1] == L':') return true;
    size_t root = RootLength(path);
    return root != 0 && WithoutFinalSlash(path).size() <= root;
}

std::wstring ParentFolder(const std::wstring& path) {
    if (!IsFullPath(path) || IsDriveRoot(path)) return std::wstring();
    const std::wstring trimmed = WithoutFinalSlash(path);
    const size_t root = RootLength(trimmed);
    size_t slash = trimmed.find_last_of(L"\\/");
    // No slash, or one inside the root, means the parent is the root: "C:\a" gives "C:\".
    if (slash == std::wstring::npos || slash < root) return trimmed.substr(0, root);
    // "C:\a\\b" gives "C:\a", with the repeated slashes dropped.
    return WithoutFinalSlash(trimmed.substr(0, slash));
}

bool IsInside(const std::wstring& path, const std::wstring& folder) { return !FirstNameUnder(path, folder).empty(); }

std::wstring FirstNameUnder(const std::wstring& path, const std::wstring& folder) {
    const std::wstring base = WithoutFinalSlash(folder);
    // The path must be longer than the folder, so the folder itself is never inside.
    if (base.empty() || path.size() <= base.size() || !SamePath(path.substr(0, base.size()), base)) return std::wstring();
    size_t start = base.size();
    // A folder ending in a slash (a root such as "C:\") needs none after it. Otherwise one must
    // follow, so "C:\logs2" is not inside "C:\logs".
    if (!IsSlash(base.back())) {
        if (!IsSlash(path[start])) return std::wstring();
        ++start;
    }
    size_t end = path.find_first_of(L"\\/", start);
    return path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring ReadGrowingName(const std::function<uint32_t(wchar_t*, uint32_t)>& query) {
    // The loop tries 260, 520, ... 16640 characters; doubling to 33280 ends it.
    for (uint32_t capacity = 260; capacity <= 32768; capacity *= 2) {
        std::vector<wchar_t> buffer(capacity, L'\0');
        uint32_t n = query(buffer.data(), capacity);
        if (n == 0) return std::wstring();
        // A result of capacity - 1 or more may be cut, so the next, larger buffer is tried.
        if (n < capacity - 1) return std::wstring(buffer.data(), n);
    }
    return std::wstring();
}

}  // namespace mw
