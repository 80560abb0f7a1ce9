// The decisions of the link-safe open and their texts.
#include "base/safe_open.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(SafeOpen, JudgesAttributesAndLinkCounts) {
    struct Case {
        uint32_t attributes;
        uint32_t links;
        LinkKind kind;
    };
    const Case cases[] = {
        {0x80, 1, LinkKind::None},            // FILE_ATTRIBUTE_NORMAL, one name
        {0x20, 0, LinkKind::None},            // a link count the file system does not keep
        {0x80, 2, LinkKind::HardLinked},
        {0x400 | 0x80, 1, LinkKind::ReparsePoint},
        {0x400, 3, LinkKind::ReparsePoint},   // a reparse point is refused first
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeOpenedFile(c.attributes, c.links), c.kind) << c.attributes << "/" << c.links;
    EXPECT_TRUE(FolderIsReparsePoint(0x10 | 0x400));
    EXPECT_FALSE(FolderIsReparsePoint(0x10));
}

TEST(SafeOpen, RefusalTexts) {
    EXPECT_EQ(LinkRefusedText(L"C:\\m\\cloudflared.exe.part", LinkKind::ReparsePoint),
              L"拒绝写入 C:\\m\\cloudflared.exe.part：它是链接（重解析点）");
    EXPECT_EQ(LinkRefusedText(L"C:\\m\\logs\\x.log", LinkKind::HardLinked, 2),
              L"拒绝写入 C:\\m\\logs\\x.log：它还有别的硬链接（共 2 个名字）");
    EXPECT_EQ(FolderLinkRefusedText(L"C:\\m\\logs"), L"拒绝使用 C:\\m\\logs：它是链接（重解析点）");
}

}  // namespace
}  // namespace mw
