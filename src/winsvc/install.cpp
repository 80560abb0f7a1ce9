// The pure parts of installing: the autostart command line and the summary of the configuration.
#include "winsvc/install.h"

#include "base/file_access.h"
#include "base/paths.h"
#include "base/text.h"
#include "winsvc/lock_down.h"

namespace mw {

// The autostart entry for the INI beside the program uses kRunValueName as it stands. Any other
// INI gets "mosswarden (<full ini path>)", as AutostartValueName builds it.
const wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValueName[] = L"mosswarden";

// For example, exe C:\a b\m.exe and ini D:\x.ini give "C:\a b\m.exe" --daemon --ini "D:\x.ini",
// with each path in quotes. An empty iniPath leaves out --ini.
std::wstring AutostartCommandLine(const std::wstring& exePath, const std::wstring& iniPath) {
    std::wstring line = L"\"" + exePath + L"\" --daemon";
    if (!iniPath.empty()) line += L" --ini \"" + iniPath + L"\"";
    return line;
}

namespace {

// The section name of a "[name]" line, or nothing for any other line.
bool SectionOf(const std::wstring& trimmed, std::wstring* name) {
    // Text after the first ']' is ignored, so "[tunnel] ; note" yields "tunnel". A line like
    // "[tunnel" with no ']' is not a header.
    if (trimmed.empty() || trimmed[0] != L'[') return false;
    size_t close = trimmed.find(L']');
    if (close == std::wstring::npos) return false;
    *name = TrimText(trimmed.substr(1, close - 1));
    return true;
}

}  // namespace

std::wstring DaemonLaunchedText(uint32_t pid) {
    return FormatText(L"后台守护已拉起（PID %u）", static_cast<unsigned>(pid));
}

// The match is case-insensitive through ASCII folding. "MossWarden" and "mosswarden (D:\x.ini)"
// both count, while "mosswarden2" does not.
bool IsAutostartValueName(const std::wstring& name) {
    const std::wstring folded = ToLowerAscii(name);
    return folded == kRunValueName || StartsWithNoCase(folded, std::wstring(kRunValueName) + L" (");
}

// A value that already points at this INI keeps its name. Otherwise the plain name is used only
// for the INI beside the program, and only while no value holds it. For example, if "mosswarden"
// already points elsewhere, the INI beside the program gets "mosswarden (<path>)".
std::wstring AutostartValueName(const std::vector<AutostartValue>& existing, const std::wstring& iniFullPath,
                                bool besideProgram) {
    bool plainTaken = false;
    for (const AutostartValue& value : existing) {
        if (SamePath(value.iniPath, iniFullPath)) return value.name;
        plainTaken = plainTaken || ToLowerAscii(value.name) == kRunValueName;
    }
    if (besideProgram && !plainTaken) return kRunValueName;
    return std::wstring(kRunValueName) + L" (" + iniFullPath + L")";
}

// An empty result means the default INI, and then AutostartCommandLine writes no --ini.
std::wstring IniArgument(const std::wstring& iniFullPath, const std::wstring& defaultIniPath) {
    return SamePath(iniFullPath, defaultIniPath) ? std::wstring() : iniFullPath;
}

// The first key line of the section that matches case-insensitively after trimming is replaced as
// a whole. Its indentation is lost, and comment and blank lines are skipped. If the section exists
// but has no such key, the line is inserted right after the section's first header. If there is no
// such section, a header and the line are appended at the end.
std::wstring SetIniValue(const std::wstring& text, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value) {
    const std::wstring wantedSection = ToLowerAscii(section);
    const std::wstring wantedKey = ToLowerAscii(key);
    const std::wstring newLine = key + L"=" + value;
    // Split keeping each line's own end, so the file's CR LF (or LF) survive.
    std::vector<std::wstring> lines;
    std::vector<std::wstring> ends;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find(L'\n', start);
        size_t stop = lf == std::wstring::npos ? text.size() : lf;
        // Each line keeps its own ending. For example, "a\r\nb" gives the lines "a" and "b" with
        // the endings "\r\n" and "".
        size_t bodyEnd = stop > start && text[stop - 1] == L'\r' ? stop - 1 : stop;
        lines.push_back(text.substr(start, bodyEnd - start));
        ends.push_back(text.substr(bodyEnd, (lf == std::wstring::npos ? stop : lf + 1) - bodyEnd));
        start = lf == std::wstring::npos ? text.size() : lf + 1;
    }
    // New lines use CR LF when the text has any CR LF or is empty, and LF otherwise.
    const std::wstring eol = text.find(L"\r\n") != std::wstring::npos || text.empty() ? L"\r\n" : L"\n";
    std::wstring current;
    // `header` works as a marker. lines.size() means no header was found, an index means a header
    // was found, and lines.size() + 1 means the key was replaced.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::wstring trimmed = TrimText(lines[i]);
        std::wstring name;
        if (SectionOf(trimmed, &name)) {
            current = ToLowerAscii(name);
            if (current == wantedSection && header == lines.size()) header = i;
            continue;
        }
        if (current != wantedSection || trimmed.empty() || trimmed[0] == L';' || trimmed[0] == L'#') continue;
        size_t eq = trimmed.find(L'=');
        if (eq != std::wstring::npos && ToLowerAscii(TrimText(trimmed.substr(0, eq))) == wantedKey) {
            lines[i] = newLine;
            header = lines.size() + 1;  // replaced: nothing to add
            break;
        }
    }
    if (header < lines.size()) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, newLine);
        ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(header) + 1, eol);
        // A header on the last line with no line end gets one, so the new key starts on its own
        // line.
        if (ends[header].empty()) ends[header] = eol;
    } else if (header == lines.size()) {
        // The same applies to an unterminated last line before the appended section.
        if (!ends.empty() && ends.back().empty()) ends.back() = eol;
        lines.push_back(L"[" + section + L"]");
        ends.push_back(eol);
        lines.push_back(newLine);
        ends.push_back(eol);
    }
    std::wstring out;
    for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + ends[i];
    return out;
}

// The result is the first non-blank line, trimmed by TrimText, with a leading U+FEFF removed.
// Empty text runs the loop once, finds an empty line, and returns false.
bool TokenFromFileText(const std::wstring& text, std::wstring* token) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t lf = text.find(L'\n', start);
        std::wstring line = TrimText(text.substr(start, lf == std::wstring::npos ? std::wstring::npos : lf - start));
        if (!line.empty() && line[0] == 0xFEFF) line = TrimText(line.substr(1));
        if (!line.empty()) {
            *token = line;
            return true;
        }
        if (lf == std::wstring::npos) break;
        start = lf + 1;
    }
    return false;
}

std::vector<std::wstring> InstallSummaryLines(const Config& config, const std::wstring& iniPath) {
    std::vector<std::wstring> lines;
    const TunnelSettings& tunnel = config.tunnel;
    if (tunnel.mode == TunnelMode::Config) {
        // The tunnel is named by tunnel_id, or by the credentials path when no id is set.
        const std::wstring& name = tunnel.tunnel_id.empty() ? tunnel.credentials : tunnel.tunnel_id;
        lines.push_back(L"config 模式：隧道 " + name + FormatText(L"，路由 %Iu 条", config.routes.size()));
        if (config.routes.empty()) {
            lines.push_back(L"提醒: [routes] 是空的，config.yml 里只有 404 兜底，流量进来会全是 404。");
        }
    } else if (!tunnel.token.empty()) {
        // Only the token's length is shown, never the token itself.
        lines.push_back(FormatText(L"token 已配置，长度 %u", static_cast<unsigned>(tunnel.token.size())));
    } else {
        lines.push_back(L"提醒: [tunnel] token 还是空的。");
        lines.push_back(L"      到 Zero Trust -> Networks -> Tunnels -> Create tunnel 拿 token，填进 " + iniPath);
        lines.push_back(L"      填完保存即可，守护进程会自动重启 cloudflared，不用重启服务。");
    }
    return lines;
}

// Lines are scanned from the newest. A match needs a 23-character timestamp followed by " [ERROR]
// " and at least one more character, and the result is the text after the mark.
std::wstring LastLogError(const std::vector<std::wstring>& logLines) {
    // "2024-05-01 10:00:00.000" is 23 characters; the level follows it.
    const std::wstring mark = L" [ERROR] ";
    for (auto line = logLines.rbegin(); line != logLines.rend(); ++line) {
        if (line->size() > 23 + mark.size() && line->compare(23, mark.size(), mark) == 0) {
            return line->substr(23 + mark.size());
        }
    }
    return std::wstring();
}

// A standard user with a known SID gets a protected DACL with full access for SYSTEM,
// Administrators and that user. Otherwise kIniFileSddl applies.
std::wstring TokenIniSddl(bool elevated, const std::wstring& userSid) {
    if (elevated || userSid.empty()) return kIniFileSddl;
    return L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + userSid + L")";
}

std::wstring TokenFileWarning(const std::wstring& path, const std::wstring& sddl, const std::wstring& admin,
                              const PrincipalNamer& nameOf) {
    std::vector<std::wstring> readers = NonAdminPrincipals(sddl, true, admin);
    if (readers.empty()) return std::wstring();
    std::wstring who;
    // Readers are joined with ", ". Without a namer, the raw SIDs are shown.
    for (const std::wstring& sid : readers) who += (who.empty() ? L"" : L", ") + (nameOf ? nameOf(sid) : sid);
    return L"警告: token 文件 " + path + L" 可被非管理员读取（" + who + L"）；token 已写进配置，请删除这个文件";
}

std::vector<std::wstring> LeftInPlaceLines(const LeftInPlace& left) {
    std::vector<std::wstring> lines;
    auto add = [&lines](const std::wstring& path, const wchar_t* note) {
        if (!path.empty()) lines.push_back(L"  " + path + note);
    };
    add(left.ini, left.iniHasToken ? L"（配置文件，含隧道 token）" : L"（配置文件）");
    add(left.connector, L"");
    add(left.configYml, L"");
    add(left.logDir, L"（日志）");
    // The heading is added only when at least one path is non-empty. Otherwise the result stays
    // empty.
    if (!lines.empty()) lines.insert(lines.begin(), L"以下文件未删除（不再需要请手动删除）：");
    return lines;
}

}  // namespace mw
