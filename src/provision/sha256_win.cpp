// SHA-256 of a whole file, streamed through one fixed read buffer.
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "provision/sha256.h"

namespace mw {

// Opens with read and write sharing so that a file another process still holds open for writing
// can be hashed. The error code is taken before any other call can overwrite it.
bool Sha256FileHex(const std::wstring& path, std::wstring* hexOut, std::wstring* error) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    return Sha256OpenFileHex(file.get(), hexOut, error);
}

bool Sha256OpenFileHex(void* file, std::wstring* hexOut, std::wstring* error) {
    LARGE_INTEGER start = {};
    // Rewinds first, so the digest covers the whole file whatever position the handle had.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        DWORD err = GetLastError();
        return Fail(error, Win32ErrorText(err));
    }
    const DWORD kBufferSize = 262144;
    std::vector<uint8_t> buffer(kBufferSize, 0);
    Sha256 sha;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), kBufferSize, &got, nullptr)) {
            DWORD err = GetLastError();
            return Fail(error, Win32ErrorText(err));
        }
        // A successful read of zero bytes marks the end of the file, so an empty file yields the
        // digest of no bytes.
        if (got == 0) break;
        sha.Update(buffer.data(), got);
    }
    uint8_t digest[32];
    sha.Final(digest);
    if (hexOut) *hexOut = DigestToHex(digest);
    return true;
}

}  // namespace mw
