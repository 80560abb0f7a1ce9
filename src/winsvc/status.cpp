// The pure part of gathering the status report: the log it shows and the end of that log.
#include "winsvc/status.h"

#include "base/text.h"

namespace mw {


std::vector<std::wstring> SplitLogTail(const std::string& bytes, int32_t maxLines) {
    std::vector<std::wstring> lines;
    if (maxLines <= 0) return lines;
    std::wstring text = Utf8ToWide(bytes);
    size_t pos = 0;
    // Looping while pos <= size handles the last piece even without a final LF; pos = end + 1 then
    // passes the size and stops the loop.
    while (pos <= text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = TrimText(text.substr(pos, end - pos));
        // Example: "a\n\nb\n" splits into "a", "", "b", "" and keeps ["a", "b"]; with maxLines 1
        // only ["b"] remains.
        if (!line.empty()) lines.push_back(line);
        pos = end + 1;
    }
    size_t keep = static_cast<size_t>(maxLines);
    if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
    return lines;
}

std::wstring NewestLog(const std::vector<std::pair<std::wstring, uint64_t>>& candidates, const std::wstring& fallback) {
    const std::pair<std::wstring, uint64_t>* newest = nullptr;
    for (const auto& candidate : candidates) {
        // The strict > keeps the earliest candidate when times are equal; an empty list leaves
        // newest null and returns the fallback.
        if (newest == nullptr || candidate.second > newest->second) newest = &candidate;
    }
    return newest ? newest->first : fallback;
}

}  // namespace mw
