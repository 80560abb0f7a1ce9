// Reads the INI file from disk in one call and hands the bytes to the pure decoder and grammar.
#include "config/ini_reader.h"

#include "base/text.h"
#include "base/paths.h"

namespace mw {

std::wstring ReadTextFile(const std::wstring& path, bool& ok, std::wstring* error) {
    // Write sharing lets an editor that keeps the file open not lock the program out; a file beyond
    // the limit is refused unread.
    FileRead how;
    how.sharing = ReadSharing::Writers;
    how.limit = kIniMaxFileBytes;
    std::string bytes;
    ok = ReadFileBytes(path, how, bytes, error);
    return ok ? DecodeIniBytes(bytes) : std::wstring();
}

bool ParseIniFile(const std::wstring& path, std::vector<IniEntry>& entries, std::wstring* error) {
    entries.clear();
    bool ok = false;
    std::wstring text = ReadTextFile(path, ok, error);
    if (!ok) return false;
    ParseIniText(text, entries);
    return true;
}

}  // namespace mw
