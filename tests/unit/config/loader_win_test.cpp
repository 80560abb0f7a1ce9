// Loading from disk and the preparation that most commands run first.
#include "config/loader.h"

#include "base/logger.h"
#include "base/win_fixture.h"

namespace mw {
namespace {

// Builds on TempDirTest, whose dir_ and Path() the tests use to place the INI, the log folder and
// the log file.
class LoaderWin : public TempDirTest {
protected:
    // The Logger is a single process-wide instance, so the log file a test opened through OpenLog
    // is closed here, before the base fixture's own teardown runs.
    void TearDown() override {
        Logger::Instance().Close();
        TempDirTest::TearDown();
    }
    // Gets a fresh Config for each test, because gtest builds a new fixture object for every test.
    Config config_;
};

// A failed load leaves every field of the caller's Config as it was, including the extra route and
// an ini_dir that stays empty. So LoadConfig only fills the record after the file has been read.
TEST_F(LoaderWin, FailedLoadLeavesTheRecordAlone) {
    Config config;
    config.cloudflared.chunks = 9;
    config.ini_path = L"before";
    config.routes.push_back(RouteEntry());
    std::wstring error;
    const std::wstring path = Path(L"missing.ini");
    EXPECT_FALSE(LoadConfig(path, config, &error));
    // The error text is the read-failure prefix, the path, and the Win32 text of the failing code
    // in parentheses.
    EXPECT_EQ(error, L"读取配置失败: " + path + L" (" + Win32ErrorText(ERROR_FILE_NOT_FOUND) + L")");
    EXPECT_EQ(config.cloudflared.chunks, 9);
    EXPECT_EQ(config.ini_path, L"before");
    EXPECT_EQ(config.ini_dir, L"");
    EXPECT_EQ(config.routes.size(), 1u);
    // The error pointer is optional: without it the call still reports failure.
    EXPECT_FALSE(LoadConfig(path, config));
}

// With no INI on disk, PrepareConfig writes a default one, loads it, and creates the "logs" folder
// beside it. No warning is set, and supervisor.log_dir names that folder.
TEST_F(LoaderWin, PrepareWritesLoadsAndCreatesTheLogDirectory) {
    const std::wstring path = Path(L"mosswarden.ini");
    LogFolder logs;
    ASSERT_TRUE(PrepareConfig(path, config_, &logs));
    EXPECT_EQ(logs.directory, Path(L"logs"));
    EXPECT_EQ(logs.warning, L"");
    EXPECT_EQ(FindLogFolder(config_), Path(L"logs"));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(config_.ini_path, path);
    EXPECT_EQ(config_.supervisor.log_dir, Path(L"logs"));
    // Checks that "logs" is a real directory, not just a path that exists.
    DWORD attrs = GetFileAttributesW(Path(L"logs").c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
}

// A file named like the log folder: the writers and the readers find the INI folder, each open of the
// log there starts with the warning, and the token is masked from the first line on.
TEST_F(LoaderWin, LogFallsBackToTheIniDirectoryWhenItsFolderCannotBeMade) {
    const std::wstring path = Path(L"mosswarden.ini");
    // A plain file named "logs" blocks the log directory from being made. The warning below
    // expects ERROR_ALREADY_EXISTS.
    ASSERT_TRUE(WriteWholeFile(path, "[supervisor]\r\nlog_dir=logs\r\n[tunnel]\r\ntoken=secret-token-1234\r\n"));
    ASSERT_TRUE(WriteWholeFile(Path(L"logs"), "a file, not a folder"));
    std::wstring error = L"untouched";
    LogFolder logs;
    // PrepareConfig still succeeds and leaves the error string alone: a log folder that can't be
    // made is not a failure. The configured log_dir is kept, while the LogFolder and FindLogFolder
    // both point at the INI directory.
    ASSERT_TRUE(PrepareConfig(path, config_, &logs, &error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(config_.supervisor.log_dir, Path(L"logs"));
    EXPECT_EQ(logs.directory, dir_);
    EXPECT_EQ(FindLogFolder(config_), dir_);
    // Opens the log twice. The second search for the warning starts just past the first match, so
    // it only succeeds if each open wrote the warning again.
    for (int open = 0; open < 2; ++open) {
        OpenLog(TestLog(logs.directory, L"cmd.log"), logs, config_);
        Logger::Instance().Write(L"INFO", L"kept secret-token-1234");
    }
    // The log ends up in the INI directory, because it was opened inside logs.directory.
    EXPECT_EQ(Logger::Instance().CurrentPath(), Path(L"cmd.log"));
    Logger::Instance().Close();
    const std::string log = ReadAll(Path(L"cmd.log"));
    const std::string warn =
        " [WARN] " + WideToUtf8(L"无法创建日志目录: " + Path(L"logs") + L" (" + Win32ErrorText(ERROR_ALREADY_EXISTS) +
                                L")，日志写在 " + dir_) +
        "\r\n";
    size_t first = log.find(warn);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(warn, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find(" [INFO] kept " + WideToUtf8(MaskToken(L"secret-token-1234")) + "\r\n"), std::string::npos) << log;
    // The fallback does not touch the file that blocked the folder.
    EXPECT_EQ(ReadAll(Path(L"logs")), "a file, not a folder");
}

// The INI path is itself a directory, so writing the default config fails with access denied. The
// error carries that step's text and ini_path stays empty. A null LogFolder pointer is accepted.
TEST_F(LoaderWin, PrepareFailsWithTheStepsErrorText) {
    const std::wstring path = Path(L"dir.ini");
    ASSERT_TRUE(CreateDirectories(path));
    std::wstring error;
    EXPECT_FALSE(PrepareConfig(path, config_, nullptr, &error));
    EXPECT_EQ(error, L"无法写入默认配置: " + path + L" (" + Win32ErrorText(ERROR_ACCESS_DENIED) + L")");
    EXPECT_EQ(config_.ini_path, L"");
}

}  // namespace
}  // namespace mw
