// A fresh temporary directory per test, removed afterwards, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

// Runs `take` on a thread of its own and keeps what it took until the test lets go (or a minute has
// passed): a mutex lets its owning thread in again, so another thread must hold it.
struct Holder {
    explicit Holder(std::function<void()> take) {
        thread = std::thread([this, take] {
            take();
            SetEvent(taken.get());
            WaitForSingleObject(done.get(), 60000);
        });
        WaitForSingleObject(taken.get(), 10000);
    }
    ~Holder() {
        SetEvent(done.get());
        thread.join();
    }
    UniqueHandle taken{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread;
};

// The file's bytes, or empty when it cannot be read.
inline std::string ReadAll(const std::wstring& path) {
    std::string data;
    if (!ReadWholeFile(path, data)) data.clear();
    return data;
}

// A log target for a test: the fixed file in dir, or the daily file when fixedName is empty.
inline LogTarget TestLog(const std::wstring& dir, const std::wstring& fixedName,
                         int32_t rotateMb = kDefaultLogRotateMb, bool echo = false) {
    LogTarget target;
    target.directory = dir;
    target.fixedFileName = fixedName;
    target.rotateMb = rotateMb;
    target.echo = echo;
    return target;
}

inline void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = dir + L"\\" + name;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        static unsigned counter = 0;
        dir_ = FormatText(L"%smwtest-%u-%u-%u", temp, unsigned(GetCurrentProcessId()), unsigned(GetTickCount()),
                          ++counter);
        ASSERT_TRUE(CreateDirectories(dir_));
    }
    void TearDown() override { RemoveTree(dir_); }
    std::wstring Path(const std::wstring& name) const { return JoinPath(dir_, name); }
    std::wstring dir_;
};

}  // namespace mw
