// Writes config.yml beside the INI file.
#include "config/yaml.h"

#include "base/paths.h"
#include "base/text.h"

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

}  // namespace mw
