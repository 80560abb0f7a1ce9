// "ini" and "yaml": write the default INI, and config.yml from the settings.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "config/default_ini.h"
#include "config/loader.h"
#include "config/yaml.h"

namespace mw {

int IniCommand(const CommandLine& line) {
    const bool existed = FileExists(line.iniPath);
    std::wstring error;
    if (!EnsureDefaultIni(line.iniPath, &error)) {
        WriteErr(error);
        return kExitSettings;
    }
    WriteOut((existed ? L"配置已存在: " : L"已写入默认配置: ") + line.iniPath);
    return kExitDone;
}

int YamlCommand(const CommandLine& line) {
    Config config;
    std::wstring error;
    // Only "ini" makes a missing INI: a mistyped path must not leave a folder with files behind.
    if (!IniPresent(line.iniPath, &error) || !LoadConfig(line.iniPath, config, &error)) {
        WriteErr(error);
        return kExitSettings;
    }
    std::wstring written;
    if (!WriteConfigYml(config, &written, &error)) {
        WriteErr(error);
        return kExitProvision;
    }
    WriteOut(L"已生成 " + written);
    WriteOut(BuildConfigYml(config));
    return kExitDone;
}

}  // namespace mw
