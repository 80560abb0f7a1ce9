// SHA-256 and PE machine type of real files: several reads, second header read, sharing, missing files.
#include <gtest/gtest.h>

#include <string>

#include "base/handles.h"
#include "base/platform.h"
#include "base/win_fixture.h"
#include "provision/pe_machine.h"
#include "provision/sha256.h"

namespace mw {
namespace {

// The fake connector executable sits in the support folder beside the test binary's folder; its
// file name comes from the MW_FAKECFD_NAME build macro.
std::wstring FakeConnectorPath() { return JoinPath(ExeDir(), std::wstring(L"..\\support\\") + MW_FAKECFD_NAME); }

// Builds a zero-filled image of size bytes with "MZ" at 0, lfanew little-endian at 0x3C, and
// "PE\0\0" plus the machine word at lfanew. Header bytes that would fall past size are dropped, so
// an lfanew near the end can leave the header cut short.
std::string MakeImage(size_t size, uint32_t lfanew, uint16_t machine) {
    std::string bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = char(lfanew >> (8 * i));
    const char header[6] = {'P', 'E', 0, 0, char(machine & 0xFF), char(machine >> 8)};
    for (size_t i = 0; i < 6 && lfanew + i < size; ++i) bytes[lfanew + i] = header[i];
    return bytes;
}

// The fixture supplies a temporary directory as dir_ and Path() for names inside it.
class FileChecks : public TempDirTest {};

TEST_F(FileChecks, FileDigestEqualsBufferDigest) {
    // 2 × 262144 + 1000 bytes, which the case name describes as three reads with the last one
    // partial. The i % 251 pattern keeps the bytes from repeating on read boundaries.
    std::string big(262144 * 2 + 1000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i % 251);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"abc", "abc"}, {"three reads, last partial", big}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(Path(L"f.bin"), c.bytes));
        std::wstring hex;
        ASSERT_TRUE(Sha256FileHex(Path(L"f.bin"), &hex)) << c.name;
        EXPECT_EQ(hex, Sha256Hex(c.bytes.data(), c.bytes.size())) << c.name;
    }
    // A null output is allowed, and hashing still reports success.
    EXPECT_TRUE(Sha256FileHex(Path(L"f.bin"), nullptr));
}

TEST_F(FileChecks, DigestFailsWithTheCauseWithoutTouchingTheOutput) {
    ASSERT_TRUE(WriteWholeFile(Path(L"locked.bin"), "abc"));
    // Share mode 0 holds the file exclusively, so the hash's own open fails with a sharing
    // violation while this handle lives.
    UniqueHandle locked(CreateFileW(Path(L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked.valid());
    struct Case {
        std::wstring path;
        DWORD code;
    } cases[] = {{Path(L"missing.bin"), ERROR_FILE_NOT_FOUND},
                 {dir_, ERROR_ACCESS_DENIED},
                 {Path(L"locked.bin"), ERROR_SHARING_VIOLATION}};
    for (const Case& c : cases) {
        // The preset value proves that a failed hash writes nothing to the output, while error
        // gets the system text for the cause.
        std::wstring hex = L"untouched";
        std::wstring error;
        EXPECT_FALSE(Sha256FileHex(c.path, &hex, &error));
        EXPECT_EQ(error, Win32ErrorText(c.code)) << c.code;
        EXPECT_EQ(hex, L"untouched");
    }
}

// 0x014C, 0x8664 and 0xAA64 map to 386, amd64 and arm64, and any other machine word is
// OtherMachine with "unknown". An lfanew past the first 512 bytes needs the second read, as at
// 0x400 and 0xFF0, but at 0x1000 the header is not searched. A header ending exactly at the file
// end (lfanew + 6) is still NotPe.
TEST_F(FileChecks, MachineOfFilesOnDisk) {
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* machine;
        PeHeaderScan scan;
    } cases[] = {
        {"header in first 512", MakeImage(2048, 0x80, 0x014C), L"386", PeHeaderScan::Machine},
        {"header at 0x400, second read", MakeImage(2048, 0x400, 0x8664), L"amd64", PeHeaderScan::Machine},
        {"header at 0xFF0, second read", MakeImage(8192, 0xFF0, 0xAA64), L"arm64", PeHeaderScan::Machine},
        {"header at 0x1000", MakeImage(8192, 0x1000, 0x8664), L"unknown", PeHeaderScan::NotPe},
        {"file exactly lfanew + 6 long", MakeImage(0x400 + 6, 0x400, 0x8664), L"unknown", PeHeaderScan::NotPe},
        {"itanium", MakeImage(2048, 0x80, 0x0200), L"unknown", PeHeaderScan::OtherMachine},
        {"text", "just some text, not an executable at all, long enough to pass sixty-four bytes", L"unknown",
         PeHeaderScan::NotPe},
        {"empty", "", L"unknown", PeHeaderScan::NotPe},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(Path(L"x.exe"), c.bytes));
        EXPECT_EQ(DetectPeMachine(Path(L"x.exe")), c.machine) << c.name;
        // Preset to "unknown", which the table expects to remain whenever the scan finds no
        // supported machine.
        std::wstring machine = L"unknown";
        EXPECT_EQ(ReadPeHeader(Path(L"x.exe"), &machine), c.scan) << c.name;
        EXPECT_EQ(machine, c.machine) << c.name;
    }
    EXPECT_EQ(DetectPeMachine(Path(L"missing.exe")), L"unknown");
    EXPECT_EQ(DetectPeMachine(dir_), L"unknown");
    // A missing file and a directory both count as NotPe rather than an error, with or without an
    // output.
    EXPECT_EQ(ReadPeHeader(Path(L"missing.exe"), nullptr), PeHeaderScan::NotPe);
    EXPECT_EQ(ReadPeHeader(dir_, nullptr), PeHeaderScan::NotPe);
}

// The copied real executable must report the build's own machine word. That must still hold while
// another handle has it open for writing with read and write sharing allowed.
TEST_F(FileChecks, RealExecutableEvenWhileOpenElsewhereForWriting) {
    ASSERT_TRUE(CopyFileW(FakeConnectorPath().c_str(), Path(L"cloudflared.exe").c_str(), FALSE));
    EXPECT_EQ(DetectPeMachine(Path(L"cloudflared.exe")), BuildMachineWord());
    UniqueHandle writer(CreateFileW(Path(L"cloudflared.exe").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(DetectPeMachine(Path(L"cloudflared.exe")), BuildMachineWord());
}

}  // namespace
}  // namespace mw
