// The annotated default mosswarden.ini, written when none exists.
#pragma once

#include <string>

namespace mw {

// The template, every line ending in CR LF (written to disk as UTF-8 with a byte order mark).
const std::wstring& DefaultIniTemplate();

// True when the file already existed (it is then not touched) or has been written.
// On failure `error` gets "无法写入默认配置: <iniPath> (<cause>)".
bool EnsureDefaultIni(const std::wstring& iniPath, std::wstring* error = nullptr);

}  // namespace mw
