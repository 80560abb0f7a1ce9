// The lock-down's order and refusals over a small fake file system (Wine does not keep file DACLs,
// and has no junctions), and the warnings about files non-administrators may use.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "winsvc/lock_down.h"

namespace mw {

using Strings = std::vector<std::wstring>;

namespace {

// Two account SIDs of one made-up domain. kStranger owns files planted by someone else. kInstaller
// is the plan's installingUser, so files it owns count as the installer's own.
const wchar_t kStranger[] = L"S-1-5-21-5-5-5-1002";
const wchar_t kInstaller[] = L"S-1-5-21-5-5-5-500";
// What a folder made under C:\ inherits on Windows 7: Authenticated Users may change it.
const wchar_t kWin7Made[] = L"O:S-1-5-21-5-5-5-500D:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)";
// A protected DACL giving full control only to SYSTEM and administrators. It is used for folders
// above an outside INI or log folder, so that level of the chain passes.
const wchar_t kAdminsOnly[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Files and folders by full path, each with the descriptor it has; the calls record what they do.
struct FakeDisk {
    // One entry on the fake disk. attributes follows the Windows bits: 0x10 is a directory, and
    // 0x410 adds the reparse-point bit that marks a junction. links is the hard-link count.
    struct Item {
        bool folder = false;
        std::wstring sddl;
        uint32_t attributes = 0;
        uint32_t links = 1;
    };
    // Lookups need the exact key, but list matches parents with SamePath. The map's key order
    // makes every listing come out sorted, which fixes the order of the expected sets.
    std::map<std::wstring, Item> items;
    Strings sets;  // "<path> <sddl>" for each descriptor set, in order

    // Assigning through operator[] replaces an existing entry, so a case can overwrite the INI
    // that DefaultFolder made.
    void File(const std::wstring& path, const std::wstring& sddl = kWin7Made, uint32_t links = 1) {
        items[path] = Item{false, sddl, 0, links};
    }
    // 0x10 is FILE_ATTRIBUTE_DIRECTORY. A case passes 0x410 to make the folder a junction.
    void Folder(const std::wstring& path, const std::wstring& sddl = kWin7Made, uint32_t attributes = 0x10) {
        items[path] = Item{true, sddl, attributes, 1};
    }

    // Each callback captures this, so the disk must outlive the calls it returns. Every test
    // passes them straight into LockDown.
    LockDownCalls Calls() {
        LockDownCalls calls;
        // Returns each item whose parent is the listed folder, named by the text after its last
        // backslash. It always reports success and never sets the error.
        calls.list = [this](const std::wstring& folder, std::vector<FolderEntry>* entries, std::wstring*) {
            for (const auto& item : items) {
                if (SamePath(ParentFolder(item.first), folder)) {
                    entries->push_back({item.first.substr(item.first.find_last_of(L'\\') + 1), item.second.folder});
                }
            }
            return true;
        };
        // Mirrors opening a path and letting decide choose the descriptor. A missing path fails
        // with an error line. A refusal from decide returns false before anything is recorded. An
        // empty descriptor means leave it as it is and is not recorded. So sets holds only
        // descriptors actually written.
        calls.secure = [this](const std::wstring& path, const SecurityDecision& decide, std::wstring* error) {
            auto found = items.find(path);
            if (found == items.end()) {
                *error = L"打开失败: " + path;
                return false;
            }
            OpenedFacts facts;
            facts.folder = found->second.folder;
            facts.attributes = found->second.attributes;
            facts.links = found->second.links;
            facts.sddl = found->second.sddl;
            std::wstring sddl;
            if (!decide(facts, &sddl, error)) return false;
            if (!sddl.empty()) sets.push_back(path + L" " + sddl);
            return true;
        };
        // Gives the stored descriptor without recording anything. Paths checked this way, such as
        // the folders above an outside INI, never appear in sets.
        calls.read = [this](const std::wstring& path, std::wstring* sddl) {
            auto found = items.find(path);
            if (found == items.end()) return false;
            *sddl = found->second.sddl;
            return true;
        };
        return calls;
    }
};

// The default install: the program, its INI and connector in C:\m, the logs in C:\m\logs.
LockDownPlan Plan() {
    // credentialsPath and tokenFile stay unset. installingUser is kInstaller, so files owned by
    // that SID are accepted.
    LockDownPlan plan;
    plan.programDir = L"C:\\m";
    plan.programPath = L"C:\\m\\mosswarden.exe";
    plan.iniPath = L"C:\\m\\mosswarden.ini";
    plan.connectorPath = L"C:\\m\\cloudflared.exe";
    plan.logDir = L"C:\\m\\logs";
    plan.configYml = L"C:\\m\\config.yml";
    plan.installingUser = kInstaller;
    return plan;
}

// The drive root has a protected DACL. C:\m and its two files get kWin7Made, which Authenticated
// Users may change, so the lock-down must rewrite all three. No connector and no logs folder exist
// yet, although the plan names both.
void DefaultFolder(FakeDisk& disk) {
    disk.Folder(L"C:\\", L"O:SYD:PAI(A;;FA;;;BA)(A;;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;;LC;;;AU)");
    disk.Folder(L"C:\\m");
    disk.File(L"C:\\m\\mosswarden.exe");
    disk.File(L"C:\\m\\mosswarden.ini");
}

}  // namespace

// The expected list shows the order of the walk: the folder first, then every child in the list's
// sorted order, descending into logs before mosswarden.exe. The folder's own BU entry has no OI or
// CI flag, so children inherit only SYSTEM and administrators. The two programs each gain an
// explicit BU entry. The INI and credentials get a protected SYSTEM-and-administrators DACL. Every
// other file keeps only the inherited entries. cred.json is owned by kInstaller, so it is taken
// over without --adopt-files.
TEST(LockDownTest, TheFolderFirstThenEachChildThroughItsHandleWithItsOwnDescriptor) {
    FakeDisk disk;
    DefaultFolder(disk);
    disk.File(L"C:\\m\\cloudflared.exe", L"O:BAD:AI(A;ID;FA;;;BA)");
    disk.File(L"C:\\m\\cloudflared.exe.part.seg");
    disk.File(L"C:\\m\\cred.json", std::wstring(L"O:") + kInstaller + L"D:(A;;FA;;;BU)");
    disk.File(L"C:\\m\\token.txt");
    disk.Folder(L"C:\\m\\logs");
    disk.File(L"C:\\m\\logs\\mosswarden-service.log");
    LockDownPlan plan = Plan();
    plan.credentialsPath = L"C:\\m\\cred.json";
    plan.tokenFile = L"C:\\m\\token.txt";
    Strings lines;
    ASSERT_TRUE(LockDown(plan, disk.Calls(), &lines)) << WideToUtf8(lines.empty() ? L"" : lines[0]);
    // Each entry reads "<path> <sddl>", in the order the descriptors were set.
    EXPECT_EQ(disk.sets, (Strings{
                             L"C:\\m O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)",
                             L"C:\\m\\cloudflared.exe O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
                             L"C:\\m\\cloudflared.exe.part.seg O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
                             L"C:\\m\\cred.json O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)",
                             L"C:\\m\\logs O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)",
                             L"C:\\m\\logs\\mosswarden-service.log O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
                             L"C:\\m\\mosswarden.exe O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
                             L"C:\\m\\mosswarden.ini O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)",
                             L"C:\\m\\token.txt O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
                         }));
    // One summary line that names the folder and then lists the files kept readable only by SYSTEM
    // and administrators.
    EXPECT_EQ(lines, (Strings{L"已收紧权限: C:\\m 及其中的文件仅 SYSTEM 和管理员可改（Users 只能打开文件夹、运行程序）；"
                              L"C:\\m\\cred.json、C:\\m\\mosswarden.ini 仅 SYSTEM 和管理员可读写"}));
}

// setsBefore shows how far the walk went before the refusal. Zero means the path checks, the
// unknown-file check and the checks of outside folders all come before any write. With sorted
// order: the INI is refused after C:\m and mosswarden.exe (2). The connector is refused right
// after C:\m (1). The linked log is refused after C:\m and logs (2). The junction is refused after
// C:\m (1).
TEST(LockDownTest, RefusalsNameWhatIsWrongAndWhere) {
    struct Case {
        const char* what;
        void (*arrange)(LockDownPlan& plan, FakeDisk& disk);
        std::wstring line;
        size_t setsBefore;  // descriptors set before the refusal
    };
    const Case cases[] = {
        {"a drive-relative folder: DirectoryOf of C:\\mosswarden.exe",
         [](LockDownPlan& plan, FakeDisk&) { plan.programDir = L"C:"; }, L"拒绝收紧 C: 的权限：不是完整路径", 0},
        {"a drive root", [](LockDownPlan& plan, FakeDisk&) { plan.programDir = L"C:\\"; },
         L"拒绝收紧 C:\\ 的权限：它是驱动器根目录，请把 mosswarden.exe 放进单独的文件夹", 0},
        {"a folder that holds someone else's file", [](LockDownPlan&, FakeDisk& disk) { disk.File(L"C:\\m\\notes.txt"); },
         L"拒绝收紧 C:\\m 的权限：其中的 notes.txt 不是 mosswarden 的文件，请把 mosswarden.exe 放进单独的文件夹", 0},
        {"an INI elsewhere in a folder users may change",
         [](LockDownPlan& plan, FakeDisk& disk) {
             // D:\conf gives BU an inheritable 0x1301bf entry, the mask the files' own comments
             // describe as letting users change. So the refusal names D:\conf with BU.
             disk.Folder(L"D:\\", kAdminsOnly);
             disk.Folder(L"D:\\conf", L"O:BAD:P(A;;FA;;;BA)(A;OICI;0x1301bf;;;BU)");
             disk.File(L"D:\\conf\\site.ini", L"O:BAD:P(A;;FA;;;BA)");
             plan.iniPath = L"D:\\conf\\site.ini";
         },
         L"拒绝安装：配置文件 D:\\conf\\site.ini 在程序文件夹之外，而非管理员能改动 D:\\conf（BU）；请把它移进 C:\\m，"
         L"或只让管理员能改 D:\\conf",
         0},
        {"an INI elsewhere whose folder users may rename",
         [](LockDownPlan& plan, FakeDisk& disk) {
             // D:\data keeps kWin7Made, where AU may change the folder itself. The refusal names
             // D:\data with AU even though D:\data\conf is admins-only: each folder up the chain
             // is checked.
             disk.Folder(L"D:\\", kAdminsOnly);
             disk.Folder(L"D:\\data");
             disk.Folder(L"D:\\data\\conf", kAdminsOnly);
             disk.File(L"D:\\data\\conf\\site.ini", L"O:BAD:P(A;;FA;;;BA)");
             plan.iniPath = L"D:\\data\\conf\\site.ini";
         },
         L"拒绝安装：配置文件 D:\\data\\conf\\site.ini 在程序文件夹之外，而非管理员能改动 D:\\data（AU）；请把它移进 C:\\m，"
         L"或只让管理员能改 D:\\data",
         0},
        {"logs elsewhere in a folder a user owns",
         [](LockDownPlan& plan, FakeDisk& disk) {
             disk.Folder(L"E:\\", kAdminsOnly);
             // The DACL is admins-only, but kStranger owns the folder. The owner is counted among
             // those who may change it, and the refusal names that SID.
             disk.Folder(L"E:\\logs", std::wstring(L"O:") + kStranger + L"D:P(A;OICI;FA;;;BA)");
             plan.logDir = L"E:\\logs";
         },
         L"拒绝安装：日志目录 E:\\logs 在程序文件夹之外，而非管理员能改动 E:\\logs（S-1-5-21-5-5-5-1002）；请把它移进 C:\\m，"
         L"或只让管理员能改 E:\\logs",
         0},
        {"an INI another user put there",
         [](LockDownPlan&, FakeDisk& disk) { disk.File(L"C:\\m\\mosswarden.ini", std::wstring(L"O:") + kStranger + L"D:"); },
         L"拒绝安装：C:\\m\\mosswarden.ini 的所有者是 S-1-5-21-5-5-5-1002，不是 SYSTEM、管理员或当前用户，可能是别人放进来的；"
         L"核实后加 --adopt-files 重新安装",
         2},
        {"a connector another user put there",
         [](LockDownPlan&, FakeDisk& disk) { disk.File(L"C:\\m\\cloudflared.exe", std::wstring(L"O:") + kStranger + L"D:"); },
         L"拒绝安装：C:\\m\\cloudflared.exe 的所有者是 S-1-5-21-5-5-5-1002，不是 SYSTEM、管理员或当前用户，可能是别人放进来的；"
         L"核实后加 --adopt-files 重新安装",
         1},
        {"a log with a second name", [](LockDownPlan&, FakeDisk& disk) {
             // The logs folder must exist so the walk reaches the log and finds its link count of
             // 2.
             disk.Folder(L"C:\\m\\logs");
             disk.File(L"C:\\m\\logs\\mosswarden-service.log", kWin7Made, 2);
         },
         L"拒绝接管 C:\\m\\logs\\mosswarden-service.log：它还有别的硬链接（共 2 个名字）", 2},
        {"a logs folder that is a junction",
         [](LockDownPlan&, FakeDisk& disk) { disk.Folder(L"C:\\m\\logs", kWin7Made, 0x410); },
         L"拒绝接管 C:\\m\\logs：它是链接（重解析点）", 1},
    };
    // Each case starts from a fresh disk and plan, so no case sees another's files or sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        DefaultFolder(disk);
        LockDownPlan plan = Plan();
        c.arrange(plan, disk);
        Strings lines;
        EXPECT_FALSE(LockDown(plan, disk.Calls(), &lines));
        EXPECT_EQ(lines, Strings{c.line}) << WideToUtf8(lines.empty() ? L"" : lines[0]);
        EXPECT_EQ(disk.sets.size(), c.setsBefore);
    }
}

// The first set is always C:\m itself, so each case compares only what follows it.
TEST(LockDownTest, WhatIsAcceptedOutsideTheFolderAndFromOtherOwners) {
    struct Case {
        const char* what;
        void (*arrange)(LockDownPlan& plan, FakeDisk& disk);
        Strings setsAfterTheFolder;
    };
    const Case cases[] = {
        {"an INI elsewhere on a chain only administrators may change",
         [](LockDownPlan& plan, FakeDisk& disk) {
             disk.Folder(L"D:\\", L"O:SYD:PAI(A;;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;LC;;;AU)");
             disk.Folder(L"D:\\conf", kAdminsOnly);
             disk.File(L"D:\\conf\\site.ini", L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)");
             plan.iniPath = L"D:\\conf\\site.ini";
         },
         {L"C:\\m\\mosswarden.exe O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
          L"C:\\m\\mosswarden.ini O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)",  // not the INI in use: a file like any other
          L"D:\\conf\\site.ini O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"}},
        {"an INI of another owner the administrator vouches for",
         [](LockDownPlan& plan, FakeDisk& disk) {
             // adoptFiles lets the lock-down take over an INI whose owner is neither SYSTEM,
             // administrators nor the installer.
             disk.File(L"C:\\m\\mosswarden.ini", std::wstring(L"O:") + kStranger + L"D:");
             plan.adoptFiles = true;
         },
         {L"C:\\m\\mosswarden.exe O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
          L"C:\\m\\mosswarden.ini O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"}},
        {"an INI of the installing administrator, logs not made yet, another INI beside it",
         [](LockDownPlan&, FakeDisk& disk) {
             // The installer's own INI is accepted without adoptFiles. site2.ini is a name the
             // program owns, but it gets only the inherited descriptor, not the protected one.
             disk.File(L"C:\\m\\mosswarden.ini", std::wstring(L"O:") + kInstaller + L"D:");
             disk.File(L"C:\\m\\site2.ini");
         },
         {L"C:\\m\\mosswarden.exe O:BAD:AI(A;;0x1200a9;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)",
          L"C:\\m\\mosswarden.ini O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)",
          L"C:\\m\\site2.ini O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        DefaultFolder(disk);
        LockDownPlan plan = Plan();
        c.arrange(plan, disk);
        Strings lines;
        EXPECT_TRUE(LockDown(plan, disk.Calls(), &lines)) << WideToUtf8(lines.empty() ? L"" : lines[0]);
        // Asserted so that begin() + 1 below stays within the vector.
        ASSERT_FALSE(disk.sets.empty());
        EXPECT_EQ(Strings(disk.sets.begin() + 1, disk.sets.end()), c.setsAfterTheFolder);
    }
}

// bin and conf are owned because the connector and configYml sit in them. config.yml and
// tunnel.yml are not owned as names in the folder. ini and backup are not owned as folders, while
// site2.ini is owned as a file.
TEST(LockDownTest, TheProgramsOwnNames) {
    LockDownPlan plan = Plan();
    plan.connectorPath = L"C:\\m\\bin\\cfd.exe";
    plan.credentialsPath = L"C:\\m\\6ff42ae2.json";
    plan.configYml = L"C:\\m\\conf\\tunnel.yml";
    const struct {
        const wchar_t* name;
        bool folder;
        bool own;
    } cases[] = {
        {L"mosswarden.exe", false, true},     {L"MossWarden-x86.exe", false, true}, {L"site2.ini", false, true},
        {L"cloudflared.exe.part.3", false, true}, {L"6ff42ae2.json", false, true}, {L"logs", true, true},
        {L"bin", true, true},                 {L"conf", true, true},                {L".sha_probe.tmp", false, true},
        {L"notes.txt", false, false},         {L"backup", true, false},             {L"ini", true, false},
        {L"config.yml", false, false},        {L"tunnel.yml", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramOwnsName(plan, {c.name, c.folder}), c.own) << WideToUtf8(c.name);
    // A connector of another name beside the program brings its download's pieces.
    plan.connectorPath = L"C:\\m\\cfd.exe";
    // With the connector beside the program, its .part. pieces are owned, but only as files, not
    // folders.
    EXPECT_TRUE(ProgramOwnsName(plan, {L"cfd.exe.part.seg", false}));
    EXPECT_FALSE(ProgramOwnsName(plan, {L"cfd.exe.part.seg", true}));
}

// SecretRestore returns kIniFileSddl and lists in who each principal other than administrators and
// self that may read or change the file. It returns "" with an empty list otherwise. An owner
// other than these is listed too. Here self is S-1-5-18, SYSTEM.
TEST(SecretGuardTest, RestoresWhatAnyoneButAdministratorsAndItselfMayReadOrChange) {
    const std::wstring self = L"S-1-5-18";
    const struct {
        const char* what;
        std::wstring sddl;
        Strings who;
    } cases[] = {
        {"as the install left it", kIniFileSddl, {}},
        {"re-saved by an editor in a folder that still gives Users read", L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
         {L"BU"}},
        {"Wine's reading of a 0644 file", L"O:S-1-5-21-0-0-0-1000D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;0x1200a9;;;WD)",
         {L"S-1-5-21-0-0-0-1000", L"WD"}},
        {"owned by a user who may rewrite its DACL", std::wstring(L"O:") + kStranger + L"D:P(A;;FA;;;SY)", {kStranger}},
        {"writable by Authenticated Users", L"O:BAD:(A;;0x1301bf;;;AU)", {L"AU"}},
    };
    for (const auto& c : cases) {
        Strings who;
        EXPECT_EQ(SecretRestore(c.sddl, &who, self), c.who.empty() ? L"" : kIniFileSddl) << c.what;
        EXPECT_EQ(who, c.who) << c.what;
    }
    Strings who;
    // When self is the owner with full control, nothing is reported: the caller's own SID never
    // counts against the file.
    EXPECT_EQ(SecretRestore(L"O:S-1-5-21-0-0-0-1000D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)", &who, L"S-1-5-21-0-0-0-1000"), L"");
    // The principals are joined with ", " inside the brackets.
    EXPECT_EQ(SecretRestoredText(L"C:\\m\\mosswarden.ini", {L"BU", L"WD"}),
              L"C:\\m\\mosswarden.ini 可被非管理员访问（BU, WD），已恢复为仅 SYSTEM 和管理员可读写");
    // A link is left as it is: a descriptor set through it would land on another file.
    OpenedFacts linked;
    linked.links = 2;
    linked.sddl = L"O:BAD:(A;;FA;;;WD)";
    std::wstring set;
    std::wstring refusal;
    // SecretGuard returns the decision callback used by secure. For a file with two names it
    // refuses and leaves the descriptor to set empty.
    EXPECT_FALSE(SecretGuard(L"C:\\m\\mosswarden.ini", self, &who)(linked, &set, &refusal));
    EXPECT_EQ(refusal, L"拒绝接管 C:\\m\\mosswarden.ini：它还有别的硬链接（共 2 个名字）");
    EXPECT_EQ(set, L"");
}

// AU appears in both lines because a principal that may write is listed among the readers as well.
// The third argument false drops the readers line.
TEST(AccessWarningsTest, OneLineForWritersAndOneForReaders) {
    const std::wstring sddl = L"D:(A;;FA;;;SY)(A;;0x1301bf;;;AU)(A;;0x1200a9;;;BU)";
    EXPECT_EQ(AccessWarnings(L"C:\\m\\mosswarden.ini", sddl, true),
              (Strings{L"警告: C:\\m\\mosswarden.ini 可被非管理员写入（AU）",
                       L"警告: C:\\m\\mosswarden.ini 可被非管理员读取（AU, BU）"}));
    EXPECT_EQ(AccessWarnings(L"C:\\m", sddl, false), (Strings{L"警告: C:\\m 可被非管理员写入（AU）"}));
    EXPECT_TRUE(AccessWarnings(L"C:\\m", kIniFileSddl, true).empty());
    // With a namer each principal reads as its account.
    const PrincipalNamer names = [](const std::wstring& p) {
        // Maps AU to its account name and prefixes every other principal with BUILTIN\.
        return p == L"AU" ? std::wstring(L"NT AUTHORITY\\Authenticated Users") : L"BUILTIN\\" + p;
    };
    // Index 1 is the readers line; the namer renames the principals in both lines.
    EXPECT_EQ(AccessWarnings(L"C:\\m\\mosswarden.ini", sddl, true, L"", names)[1],
              L"警告: C:\\m\\mosswarden.ini 可被非管理员读取（NT AUTHORITY\\Authenticated Users, BUILTIN\\BU）");
}

// Both the connector and its folder must be closed to non-administrators. An empty descriptor and
// a NULL DACL both mean the connector may not run. The third argument names a SID whose own full
// control does not count against it.
TEST(ConnectorMayRunTest, OnlyWhenNoNonAdministratorMayChangeTheFileOrItsFolder) {
    // Windows 7's inheritance for a new folder under C:\: Authenticated Users may modify.
    const std::wstring win7Default =
        L"D:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)";
    const std::wstring lockedFile = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    const struct {
        const char* what;
        std::wstring connector;
        std::wstring folder;
        std::wstring admin;
        bool mayRun;
    } cases[] = {
        {"both locked down", lockedFile, kProgramFolderSddl, L"", true},
        {"the connector in Windows 7's default", win7Default, kProgramFolderSddl, L"", false},
        {"a folder users may change", lockedFile, win7Default, L"", false},
        {"a connector Users may write", L"D:(A;;FA;;;SY)(A;;0x120116;;;BU)", kProgramFolderSddl, L"", false},
        {"no DACL at all", L"D:NO_ACCESS_CONTROL", kProgramFolderSddl, L"", false},
        {"a descriptor that could not be read", L"", kProgramFolderSddl, L"", false},
        {"the elevated caller's own full control", L"D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)", kProgramFolderSddl,
         L"S-1-5-21-1-2-3-1001", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectorMayRun(c.connector, c.folder, c.admin), c.mayRun) << c.what;
    }
}

}  // namespace mw
