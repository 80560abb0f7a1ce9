// Generates the connector's config.yml from the settings.
#pragma once

#include <string>

#include "config/settings.h"

namespace mw {

// `text` as a YAML single-quoted scalar: apostrophes doubled, nothing else escaped.
std::wstring YamlQuote(const std::wstring& text);
// The complete file content, CR LF line ends. Cannot fail.
std::wstring BuildConfigYml(const Config& config);
// Where WriteConfigYml writes: `config_file`, or config.yml in `ini_dir` when that is empty.
std::wstring ConfigYmlPath(const Config& config);

// Builds and writes the file (UTF-8, no byte order mark). `writtenPath` is set only on success;
// on failure `error` gets "写入 config.yml 失败: <target path> (<cause>)".
bool WriteConfigYml(const Config& config, std::wstring* writtenPath = nullptr, std::wstring* error = nullptr);

}  // namespace mw
