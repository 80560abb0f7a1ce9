// Writes config.yml beside the INI file, and the "yaml" command.
#include "config/yaml.h"

#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/text.h"
#include "config/loader.h"

namespace mw {

bool WriteConfigYml(const Config& config, std::wstring* writtenPath, std::wstring* error) {
    const std::wstring target = ConfigYmlPath(config);
    // Only the INI directory is created; a config_file elsewhere must have its directory already.
    CreateDirectories(config.ini_dir);
    std::wstring cause;
    if (!WriteTextFile(target, BuildConfigYml(config), false, &cause)) {
        return Fail(error, PathError(L"写入 config.yml 失败", target, cause));
    }
    if (writtenPath) *writtenPath = target;
    return true;
}

int RunYamlCommand(const std::wstring& iniPath) {
    Config config;
    std::wstring error;
    if (!PrepareConfig(iniPath, config, &error)) {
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
