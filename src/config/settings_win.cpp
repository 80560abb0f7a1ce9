// The log targets a settings record names: the files are named by the logger, which runs on Windows only.
#include "config/settings.h"

namespace mw {

LogTarget ServiceLog(const Config& config, const LogFolder& folder) {
    LogTarget target;
    target.directory = folder.directory;
    target.fixedFileName = kServiceLogName;
    target.rotateMb = config.supervisor.log_rotate_mb;
    target.keepDays = config.supervisor.log_keep_days;
    target.plainFolders = folder.plainFolders;
    return target;
}

LogTarget DailyLog(const Config& config, const LogFolder& folder, bool echo) {
    LogTarget target;
    target.directory = folder.directory;
    target.rotateMb = config.supervisor.log_rotate_mb;
    target.keepDays = config.supervisor.log_keep_days;
    target.echo = echo;
    target.plainFolders = folder.plainFolders;
    return target;
}

}  // namespace mw
