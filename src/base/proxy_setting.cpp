// The INI proxy value taken apart: the address WinHTTP is given and the credentials for a 407.
#include "base/proxy_setting.h"

#include "base/text.h"

namespace mw {

namespace {

struct Split {
    std::wstring scheme;    // "http://" with its separator, or empty
    std::wstring userInfo;  // the text before the last "@", without it
    std::wstring rest;      // host:port and anything after it
    bool hasUserInfo = false;
};

Split SplitSetting(const std::wstring& setting) {
    Split split;
    std::wstring text = TrimText(setting);
    size_t scheme = text.find(L"://");
    if (scheme != std::wstring::npos) {
        split.scheme = text.substr(0, scheme + 3);
        text = text.substr(scheme + 3);
    }
    // The last "@": a password may hold an unescaped "@" or "/", a host never does.
    size_t at = text.rfind(L'@');
    if (at != std::wstring::npos) {
        split.userInfo = text.substr(0, at);
        split.hasUserInfo = true;
        text = text.substr(at + 1);
    }
    split.rest = text;
    return split;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "%XX" sequences are UTF-8 bytes; anything else stays as written.
std::wstring PercentDecode(const std::wstring& text) {
    std::wstring out;
    std::string bytes;
    auto flush = [&]() {
        if (!bytes.empty()) out += Utf8ToWide(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        flush();
        out.push_back(text[i]);
    }
    flush();
    return out;
}

}  // namespace

ProxySetting ParseProxySetting(const std::wstring& setting) {
    const Split split = SplitSetting(setting);
    ProxySetting parsed;
    parsed.address = split.rest;
    // A proxy has no path; a trailing "/" (as browsers write it) is not part of the address. Only
    // for an address with user information or a scheme: a per-scheme list never holds one.
    if (!split.scheme.empty() || split.hasUserInfo) {
        parsed.address = parsed.address.substr(0, parsed.address.find(L'/'));
    }
    if (split.hasUserInfo) {
        parsed.credentials = true;
        size_t colon = split.userInfo.find(L':');
        parsed.user = PercentDecode(split.userInfo.substr(0, colon));
        if (colon != std::wstring::npos) parsed.password = PercentDecode(split.userInfo.substr(colon + 1));
    }
    return parsed;
}

std::wstring ProxyDisplayText(const std::wstring& setting) {
    const Split split = SplitSetting(setting);
    if (!split.hasUserInfo) return TrimText(setting);
    const bool password = split.userInfo.find(L':') != std::wstring::npos;
    return split.scheme + (password ? L"****:****@" : L"****@") + split.rest;
}

std::vector<std::wstring> ProxySecrets(const std::wstring& setting) {
    const Split split = SplitSetting(setting);
    std::vector<std::wstring> secrets;
    if (!split.hasUserInfo) return secrets;
    size_t colon = split.userInfo.find(L':');
    const std::wstring user = split.userInfo.substr(0, colon);
    auto add = [&secrets](const std::wstring& secret, size_t minimum) {
        if (secret.size() < minimum) return;
        for (const std::wstring& known : secrets) {
            if (known == secret) return;
        }
        secrets.push_back(secret);
    };
    if (colon != std::wstring::npos) {
        const std::wstring password = split.userInfo.substr(colon + 1);
        add(password, 1);
        add(PercentDecode(password), 1);
    }
    add(user, 3);
    add(PercentDecode(user), 3);
    return secrets;
}

}  // namespace mw
