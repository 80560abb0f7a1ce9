// The logger: line format, rotation, fixed names, echo, concurrent writers, the day's file and its keeping.
#include "base/logger.h"

#include <thread>
#include <vector>

#include "base/handles.h"
#include "base/logger_win.h"
#include "win_fixture.h"

namespace mw {
namespace {

// Logger is one instance shared by every test, so each test ends by closing it; the next Open then
// starts clean.
class LoggerWin : public TempDirTest {
protected:
    void TearDown() override {
        Logger::Instance().Close();
        TempDirTest::TearDown();
    }
    // Splits on CRLF; a last piece without CRLF is kept, and a final CRLF adds no empty line.
    static std::vector<std::string> Lines(const std::string& data) {
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < data.size()) {
            size_t end = data.find("\r\n", pos);
            if (end == std::string::npos) {
                lines.push_back(data.substr(pos));
                break;
            }
            lines.push_back(data.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
};

// The timestamp must match this fixed shape character by character.
bool IsTimestamp(const std::string& s) {
    // 2024-01-31 08:05:09.042
    if (s.size() != 23) return false;
    const char* shape = "dddd-dd-dd dd:dd:dd.ddd";
    for (size_t i = 0; i < s.size(); ++i) {
        if (shape[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
    }
    return true;
}

TEST_F(LoggerWin, DailyFileLineFormat) {
    Logger& log = Logger::Instance();
    // A Write before Open leaves nothing in the file, so the file's only line is the WARN one.
    log.Write(L"INFO", L"before open is dropped");
    // An empty name selects the daily file named after the date, and missing folders on the path
    // are created.
    log.Open(TestLog(Path(L"logs\\deep"), L""));
    log.Write(L"WARN", L"注册 ok");
    log.Close();
    std::wstring file = Path(L"logs\\deep\\mosswarden-" + LocalDateStamp() + L".log");
    std::string data = ReadAll(file);
    ASSERT_GT(data.size(), 25u);
    EXPECT_TRUE(IsTimestamp(data.substr(0, 23)));
    // After the 23-character timestamp come " [LEVEL] ", the text encoded as multibyte bytes, and
    // CRLF.
    EXPECT_EQ(data.substr(23), " [WARN] \xE6\xB3\xA8\xE5\x86\x8C ok\r\n");
}

// The date hook reads g_today, so the test moves the day without waiting for midnight.
std::wstring g_today = L"20240301";
std::wstring Today() { return g_today; }

TEST_F(LoggerWin, ADailyLogGoesOnInTheNewDaysFileAndOldOnesGo) {
    const std::vector<std::wstring> old = {L"mosswarden-20240101.log", L"mosswarden-20240101.log.1",
                                           L"mosswarden-20240130.log"};
    const std::vector<std::wstring> kept = {L"mosswarden-20240131.log", L"mosswarden-service.log",
                                            L"mosswarden-state.txt", L"other-20240101.log"};
    for (const std::wstring& name : old) ASSERT_TRUE(WriteWholeFile(Path(name), "old\r\n"));
    for (const std::wstring& name : kept) ASSERT_TRUE(WriteWholeFile(Path(name), "kept\r\n"));
    g_today = L"20240301";
    SetLogDateForTests(Today);
    LogTarget target = TestLog(dir_, L"");
    target.keepDays = 30;
    Logger& log = Logger::Instance();
    // Open deletes expired daily logs; fixed names, other prefixes and other extensions stay.
    log.Open(target);
    // At the open: older than 30 days before 2024-03-01 (leap year), 2024-01-31 being exactly 30.
    for (const std::wstring& name : old) EXPECT_FALSE(FileExists(Path(name))) << name.c_str();
    for (const std::wstring& name : kept) EXPECT_TRUE(FileExists(Path(name))) << name.c_str();
    log.Write(L"INFO", L"before midnight");
    g_today = L"20240302";
    // The date change is seen at the next Write, which opens the new day's file and prunes again
    // with the same keeping time.
    log.Write(L"INFO", L"after midnight");
    // The hook is reset before Close so no later test sees the fixed date.
    SetLogDateForTests(nullptr);
    log.Close();
    EXPECT_NE(ReadAll(Path(L"mosswarden-20240301.log")).find("before midnight"), std::string::npos);
    const std::string next = ReadAll(Path(L"mosswarden-20240302.log"));
    EXPECT_NE(next.find("after midnight"), std::string::npos);
    EXPECT_EQ(next.find("before midnight"), std::string::npos);
    // And at the switch: 2024-01-31 is now 31 days old.
    EXPECT_FALSE(FileExists(Path(L"mosswarden-20240131.log")));
    EXPECT_TRUE(FileExists(Path(L"mosswarden-service.log")));
}

// keepDays left at its TestLog default deletes nothing, however old the log.
TEST_F(LoggerWin, WithoutAKeepingTimeNoLogIsDeleted) {
    ASSERT_TRUE(WriteWholeFile(Path(L"mosswarden-19990101.log"), "old\r\n"));
    Logger::Instance().Open(TestLog(dir_, L""));
    Logger::Instance().Write(L"INFO", L"x");
    Logger::Instance().Close();
    EXPECT_TRUE(FileExists(Path(L"mosswarden-19990101.log")));
}

// The limit of 1 MB is 1,048,576 bytes. Writing 1015 lines of 1033 bytes reaches 1,048,495, still
// below it; the 1016th line reaches 1,049,528, and the whole file moves to .1, replacing the stale
// copy, which leaves an empty file behind.
TEST_F(LoggerWin, RotatesAtLimitAndReplacesOldCopy) {
    std::wstring file = Path(L"mosswarden-service.log");
    ASSERT_TRUE(WriteWholeFile(file + L".1", "stale copy"));
    Logger& log = Logger::Instance();
    log.Open(TestLog(dir_, L"mosswarden-service.log", 1));
    std::wstring chunk(1000, L'a');
    // Each line is 23 + 8 + 1000 + 2 = 1033 bytes; the 1016th brings the file to 1,049,528 bytes.
    for (int i = 0; i < 1015; ++i) log.Write(L"INFO", chunk);
    EXPECT_EQ(ReadAll(file + L".1"), "stale copy");
    log.Write(L"INFO", chunk);
    EXPECT_EQ(ReadAll(file + L".1").size(), 1016u * 1033u);
    uint64_t size = 1;
    EXPECT_TRUE(FileExists(file, &size));
    EXPECT_EQ(size, 0u);
    // The next line starts a fresh file.
    log.Write(L"INFO", L"next");
    log.Close();
    EXPECT_EQ(Lines(ReadAll(file)).size(), 1u);
}

// Another process's logger holds the file (with the same sharing): the rotation still happens,
// and when the move cannot happen the old copy is kept, not deleted first.
TEST_F(LoggerWin, RotationWhileAnotherWriterHoldsTheFile) {
    std::wstring file = Path(L"mosswarden-service.log");
    ASSERT_TRUE(WriteWholeFile(file + L".1", "old copy"));
    Logger& log = Logger::Instance();
    log.Open(TestLog(dir_, L"mosswarden-service.log", 1));
    // This handle shares delete access, so it does not block the move.
    HANDLE other = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::wstring chunk(1000, L'a');
    for (int i = 0; i < 1016; ++i) log.Write(L"INFO", chunk);
    CloseHandle(other);
    EXPECT_EQ(ReadAll(file + L".1").size(), 1016u * 1033u) << "rotated although another writer held the file";

    // A reader without delete sharing blocks the move: the copy stays as it was.
    ASSERT_TRUE(WriteWholeFile(file + L".1", "old copy"));
    // The previous rotation left the file empty, so 1015 lines bring it just below the limit
    // again.
    for (int i = 0; i < 1015; ++i) log.Write(L"INFO", chunk);
    // This handle shares no delete access, which makes the move fail on the 1016th line; the .1
    // file is left untouched.
    HANDLE blocker = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
    log.Write(L"INFO", chunk);
    CloseHandle(blocker);
    EXPECT_EQ(ReadAll(file + L".1"), "old copy");
    log.Write(L"INFO", L"next");
    log.Close();
    // The 37-byte "next" line (23 + 8 + 4 + 2) crosses the limit again, and this time the move
    // succeeds.
    EXPECT_EQ(ReadAll(file + L".1").size(), 1016u * 1033u + 37u) << "the next line rotates";
}

// A limit of 0 or below means 16 MiB. The file starts 200 bytes short; the first 100-byte line
// leaves it 100 short, and the second reaches exactly 16 MiB, which rotates it, so .1 is exactly
// the limit.
TEST_F(LoggerWin, NonPositiveLimitMeans16MiB) {
    const uint64_t limit = 16u * 1048576u;
    for (int32_t rotateMb : {0, -5}) {
        std::wstring file = Path(L"fixed.log");
        // The previous iteration's .1 file is removed so this iteration's rotation shows on its
        // own.
        DeleteFileW((file + L".1").c_str());
        {
            // A file 200 bytes short of 16 MiB, made without writing 16 MiB through the logger.
            UniqueHandle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(h.valid());
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(limit - 200);
            ASSERT_TRUE(SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(h.get()));
        }
        Logger& log = Logger::Instance();
        log.Open(TestLog(dir_, L"fixed.log", rotateMb));
        const std::wstring text(67, L'z');  // 23 + 8 + 67 + 2 = 100 bytes a line
        log.Write(L"INFO", text);
        EXPECT_FALSE(FileExists(file + L".1")) << "rotated below 16 MiB, limit " << rotateMb;
        log.Write(L"INFO", text);
        log.Close();
        uint64_t rotated = 0;
        EXPECT_TRUE(FileExists(file + L".1", &rotated)) << "not rotated at 16 MiB, limit " << rotateMb;
        EXPECT_EQ(rotated, limit);
    }
}

TEST_F(LoggerWin, NoLineIsWrittenThroughAPlantedHardLinkOrIntoAFolderThatIsNotPlain) {
    ASSERT_TRUE(CreateDirectories(Path(L"outside")));
    const std::wstring precious = Path(L"outside\\precious.txt");
    ASSERT_TRUE(WriteWholeFile(precious, "keep me"));
    // The log name is a second link to another file; the write must not reach that file.
    ASSERT_TRUE(CreateHardLinkW(Path(L"mosswarden-service.log").c_str(), precious.c_str(), nullptr));
    Logger& log = Logger::Instance();
    log.Open(TestLog(dir_, L"mosswarden-service.log"));
    log.Write(L"INFO", L"must not reach the linked file");
    log.Close();
    EXPECT_EQ(ReadAll(precious), "keep me");

    // A folder on the way that is not a plain folder (here a file of that name): nothing is opened.
    ASSERT_TRUE(WriteWholeFile(Path(L"notafolder"), "x"));
    LogTarget target = TestLog(Path(L"logs"), L"mosswarden-service.log");
    // Each folder in plainFolders must be a plain folder; a file under one of these names stops
    // the logger from opening anything.
    target.plainFolders = {Path(L"logs"), Path(L"notafolder")};
    log.Open(target);
    log.Write(L"INFO", L"nowhere");
    log.Close();
    EXPECT_FALSE(FileExists(Path(L"logs\\mosswarden-service.log")));
    target.plainFolders = {Path(L"logs")};
    log.Open(target);
    log.Write(L"INFO", L"plain");
    log.Close();
    EXPECT_NE(ReadAll(Path(L"logs\\mosswarden-service.log")).find("[INFO] plain"), std::string::npos);
}

// Two threads write 300 lines each; all 600 must be whole. The body starts at 31, after the
// 23-character timestamp and " [INFO] ".
TEST_F(LoggerWin, TwoThreadsWriteWholeLines) {
    Logger& log = Logger::Instance();
    log.Open(TestLog(dir_, L"t.log"));
    auto writer = [&log](wchar_t letter) {
        for (int i = 0; i < 300; ++i) log.Write(L"INFO", std::wstring(200, letter));
    };
    std::thread a(writer, L'a');
    std::thread b(writer, L'b');
    a.join();
    b.join();
    log.Close();
    std::vector<std::string> lines = Lines(ReadAll(Path(L"t.log")));
    ASSERT_EQ(lines.size(), 600u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(IsTimestamp(line.substr(0, 23))) << line.substr(0, 40);
        std::string body = line.substr(31);
        EXPECT_TRUE(body == std::string(200, 'a') || body == std::string(200, 'b')) << line.substr(0, 40);
    }
}

TEST_F(LoggerWin, EchoShowsTheLineWithoutItsLineEnd) {
    // The write end is inheritable, and the 64 KiB pipe buffer holds all the echo, so writes
    // finish before anything is read.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 1 << 16));
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    Logger& log = Logger::Instance();
    log.Open(TestLog(dir_, L"", kDefaultLogRotateMb, true));
    log.Write(L"INFO", L"回显");
    log.Close();
    // A Write after Close is still echoed, even though it no longer reaches any file.
    log.Write(L"ERROR", L"closed but echoed");
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    // Closing the write end lets ReadFile end once the pipe is drained.
    CloseHandle(writeEnd);
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(readEnd);
    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0].substr(23), " [INFO] \xE5\x9B\x9E\xE6\x98\xBE");
    EXPECT_EQ(lines[1].substr(23), " [ERROR] closed but echoed");
    // Each echoed line ends in a single CRLF, never two.
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    EXPECT_EQ(out.find("\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mw
