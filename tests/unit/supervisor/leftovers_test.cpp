// Which connector processes a killed supervisor left behind, and the lines that say so.
#include "supervisor/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mw {
namespace {

// Both the connector and its ".part" download path count as connector images.
const wchar_t kConnector[] = L"C:\\App\\cloudflared.exe";
const wchar_t kPart[] = L"C:\\App\\cloudflared.exe.part";
// Passed as this process's id; a process with this id is never ended.
const uint32_t kSelf = 900;

// Builds a record whose image is the connector path unless another one is given.
ProcessRecord Process(uint32_t pid, uint32_t parentPid, uint64_t created, const wchar_t* image = kConnector) {
    ProcessRecord record;
    record.pid = pid;
    record.parentPid = parentPid;
    record.created = created;
    record.image = image;
    return record;
}

// Created at 1000, before the connectors created at 2000, so a child whose parent id is 100 still
// has its parent.
const ProcessRecord kSupervisor = Process(100, 4, 1000, L"C:\\App\\mosswarden.exe");

// A connector is a leftover when its parent id is absent or names a process created after it. A
// start time of 0 or an empty image never counts, and the path compares without case. Whatever a
// leftover started goes with it, in any list order, but never this process.
TEST(FindLeftovers, EndsConnectorsOfTheFolderWhoseParentIsGoneAndNoOther) {
    struct Case {
        const char* what;
        std::vector<ProcessRecord> processes;
        std::vector<uint32_t> ended;
    };
    const std::vector<Case> cases = {
        {"parent gone", {kSupervisor, Process(200, 150, 2000)}, {200}},
        {"parent lives", {kSupervisor, Process(200, 100, 2000)}, {}},
        {"parent's id now names a process started after the connector",
         {Process(100, 4, 3000, L"C:\\Windows\\notepad.exe"), Process(200, 100, 2000)}, {200}},
        {"parent started in the same clock tick",
         {Process(100, 4, 2000, L"C:\\App\\mosswarden.exe"), Process(200, 100, 2000)}, {}},
        {"parent's start unknown", {Process(100, 4, 0, L""), Process(200, 100, 2000)}, {}},
        {"connector's start unknown", {Process(200, 150, 0)}, {}},
        {"connector's program unknown", {Process(200, 150, 2000, L"")}, {}},
        {"a connector of another folder", {Process(200, 150, 2000, L"C:\\Other\\cloudflared.exe")}, {}},
        {"the path in another case", {Process(200, 150, 2000, L"c:\\APP\\CLOUDFLARED.EXE")}, {200}},
        {"a download's \"--version\" run", {Process(200, 150, 2000, kPart)}, {200}},
        {"what a leftover started goes with it, listed before it or after",
         {Process(400, 300, 2600), Process(200, 150, 2000), Process(300, 200, 2500)}, {200, 300, 400}},
        {"what a living connector started stays", {kSupervisor, Process(200, 100, 2000), Process(300, 200, 2500)}, {}},
        {"this process, even when it runs the connector's path", {Process(kSelf, 150, 2000)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ended;
        for (const ProcessRecord& leftover : FindLeftovers(c.processes, {kConnector, kPart}, kSelf)) {
            ended.push_back(leftover.pid);
        }
        // Sorted because the order FindLeftovers returns is not part of what is checked.
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, c.ended) << c.what;
    }
}

TEST(LeftoverTexts, ExactWords) {
    // The exact texts the supervisor logs, each with the pid or error text it is given placed
    // unchanged.
    EXPECT_EQ(LeftoverEndedText(4321), L"结束遗留的 cloudflared 进程 PID 4321（启动它的进程已不在）");
    EXPECT_EQ(LeftoverNotEndedText(4321, L"5: 拒绝访问。"), L"无法结束遗留的 cloudflared 进程 PID 4321: 5: 拒绝访问。");
    EXPECT_EQ(LeftoverSearchFailedText(L"CreateToolhelp32Snapshot 失败: 8: 存储空间不足。"),
              L"查找遗留的 cloudflared 进程失败: CreateToolhelp32Snapshot 失败: 8: 存储空间不足。");
    EXPECT_EQ(NoHostJobText(L"AssignProcessToJobObject 失败: 5: 拒绝访问。"),
              L"mosswarden 没有自己的作业对象（AssignProcessToJobObject 失败: 5: 拒绝访问。），"
              L"它被强行结束时 cloudflared 可能残留，下次启动时结束");
}

}  // namespace
}  // namespace mw
