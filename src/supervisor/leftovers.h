// Connector processes left behind by a supervisor that was killed: which to end, and the lines that say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/process_tree.h"

namespace mw {

// The processes to end: those running one of `images` (full paths, compared case-insensitively)
// whose parent is gone. A parent is gone when no process has its id, when the process of that id
// started after the child (the id was reused), or when it is itself ended here. A process is kept
// when its own or its parent's start is unknown, and so is selfPid: a living parent, another
// supervisor's among them, keeps its connector.
std::vector<ProcessRecord> FindLeftovers(const std::vector<ProcessRecord>& processes,
                                         const std::vector<std::wstring>& images, uint32_t selfPid);

// The WARN for each ended process, and for one that could not be ended.
std::wstring LeftoverEndedText(uint32_t pid);
std::wstring LeftoverNotEndedText(uint32_t pid, const std::wstring& reason);
// The WARN when the processes cannot be listed.
std::wstring LeftoverSearchFailedText(const std::wstring& reason);
// The INFO at a start without a job of its own (HostJob::Enter failed), which may leave some itself.
std::wstring NoHostJobText(const std::wstring& reason);

}  // namespace mw
