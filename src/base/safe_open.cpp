// The pure decisions of the link-safe open: what an opened file or a folder turned out to be.
#include "base/safe_open.h"

#include "base/text.h"

namespace mw {

namespace {

// The Win32 attribute bit, stated here so the decisions build without the Windows headers.
constexpr uint32_t kReparsePointAttribute = 0x400;

}  // namespace

LinkKind JudgeOpenedFile(uint32_t attributes, uint32_t numberOfLinks) {
    if (attributes & kReparsePointAttribute) return LinkKind::ReparsePoint;
    if (numberOfLinks > 1) return LinkKind::HardLinked;
    return LinkKind::None;
}

bool FolderIsReparsePoint(uint32_t attributes) { return (attributes & kReparsePointAttribute) != 0; }

std::wstring LinkRefusedText(const std::wstring& path, LinkKind kind, uint32_t numberOfLinks) {
    if (kind == LinkKind::HardLinked) {
        return FormatText(L"拒绝写入 %s：它还有别的硬链接（共 %u 个名字）", path.c_str(), unsigned(numberOfLinks));
    }
    return L"拒绝写入 " + path + L"：它是链接（重解析点）";
}

std::wstring FolderLinkRefusedText(const std::wstring& folder) {
    return L"拒绝使用 " + folder + L"：它是链接（重解析点）";
}

}  // namespace mw
