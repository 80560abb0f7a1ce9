// Opening the files the program writes without writing through a link planted in their place.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

// What a file opened without following a reparse point turned out to be.
enum class LinkKind {
    None,          // an ordinary file: safe to write
    ReparsePoint,  // a symbolic link, junction or other reparse point: writing would land elsewhere
    HardLinked,    // a file with another name somewhere (nNumberOfLinks > 1): writing changes it there too
};

// Pure: the kind of file that GetFileInformationByHandle's attributes and link count describe.
LinkKind JudgeOpenedFile(uint32_t attributes, uint32_t numberOfLinks);
// Pure: true when the attributes of a folder on a path the program made name a reparse point
// (a junction or a directory symbolic link).
bool FolderIsReparsePoint(uint32_t attributes);
// "拒绝写入 <path>：它是链接（重解析点）" and "拒绝写入 <path>：它还有别的硬链接（共 N 个名字）".
std::wstring LinkRefusedText(const std::wstring& path, LinkKind kind, uint32_t numberOfLinks = 0);
// "拒绝使用 <folder>：它是链接（重解析点）".
std::wstring FolderLinkRefusedText(const std::wstring& folder);

}  // namespace mw
