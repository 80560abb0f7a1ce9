// Writing the TLS registry values.
#include "diag/tls_fix.h"

#include "base/handles.h"
#include "base/platform.h"
#include "base/win.h"

namespace mw {

namespace {

// Writes one DWORD value from a TlsRegValue into the registry. It returns true on success;
// otherwise it stores the failing LSTATUS in *code, so code must not be null.
bool WriteTlsRegValue(const TlsRegValue& value, uint32_t* code) {
    HKEY root = value.root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // A view that is neither Bits64 nor Bits32 adds no WOW64 flag, so the key is opened in the
    // process's own registry view.
    REGSAM view = value.view == RegView::Bits64 ? KEY_WOW64_64KEY : (value.view == RegView::Bits32 ? KEY_WOW64_32KEY : 0);
    UniqueRegKey key;
    // RegCreateKeyExW creates every missing key on the path.
    LSTATUS status = RegCreateKeyExW(root, value.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view,
                                     nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS) {
        // The value is copied into a DWORD local because RegSetValueExW takes the raw four bytes
        // of a REG_DWORD.
        DWORD data = value.data;
        status = RegSetValueExW(key.get(), value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof(data));
    }
    // A failed create and a failed set both reach this point carrying that call's status.
    if (status == ERROR_SUCCESS) return true;
    *code = static_cast<uint32_t>(status);
    return false;
}

}  // namespace

TlsFixResult ApplyTlsFix() {
    OsVersionInfo os = GetOsVersionInfo();
    // ApplyTlsFixWith receives this file's writer and a flag for a 64-bit system, which is true
    // both for a native 64-bit process and for a 32-bit process under WOW64.
    return ApplyTlsFixWith(WriteTlsRegValue, os.isNative64 || os.isWow64);
}

}  // namespace mw
