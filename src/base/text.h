// Text and error helpers shared by every module: formatting, case, trimming, conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// printf-style formatting into at most 4095 characters; "<format-overflow>" beyond that.
// Windows printf conventions: %s is a wide string, %Iu a size_t, %llu a uint64_t.
std::wstring FormatText(const wchar_t* format, ...);

std::wstring ToLowerAscii(const std::wstring& text);
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
bool ContainsNoCase(const std::wstring& text, const std::wstring& needle);
// Removes space, TAB, CR, LF and U+3000 at both ends.
std::wstring TrimText(const std::wstring& text);

std::string WideToUtf8(const std::wstring& text);
// Each maximal invalid subpart (Unicode's recommended practice) becomes one U+FFFD.
std::wstring Utf8ToWide(const std::string& bytes);
std::wstring AnsiToWide(const std::string& bytes);
// True when the bytes are non-empty, strictly valid UTF-8.
bool IsStrictUtf8(const std::string& bytes);

// Display form of a secret: "(none)", "****", or the first 6 and last 4 units with the length.
std::wstring MaskToken(const std::wstring& token);
// `text` with every occurrence of each non-empty secret replaced by its MaskToken form.
std::wstring MaskSecrets(const std::wstring& text, const std::vector<std::wstring>& secrets);

// Writes text into *error when error is not null; always false, for "return Fail(error, …);".
bool Fail(std::wstring* error, const std::wstring& text);

// "<code>: <system message>", or "<code>: (no description)".
std::wstring Win32ErrorText(uint32_t code);
// "<what>: <code>: <system message>", the text of a failed call: "OpenSCManager 失败: 5: 访问被拒绝。".
std::wstring ApiError(const std::wstring& what, uint32_t code);
// "<what>: <path> (<cause>)", the text of a failed file operation; the cause is a Win32ErrorText or
// the reason a file helper gave: "打开文件失败: C:\m\x.part (5: 访问被拒绝。)".
std::wstring PathError(const std::wstring& what, const std::wstring& path, const std::wstring& cause);

// The one wording for an operation that Windows refused for lack of rights: "<action>被拒绝（用管理员运行）",
// or "<action> <path> 被拒绝（用管理员运行）" for a file. Never worded as a missing file or service.
std::wstring AccessDeniedText(const std::wstring& action, const std::wstring& path = std::wstring());

}  // namespace mw
