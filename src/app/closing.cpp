// The decision whether the console window waits for a key, from the facts of the console.
#include "app/closing.h"

namespace mw {

bool WaitBeforeClosing(const ConsoleFacts& console, bool quiet, bool hosting) {
    return console.processes == 1 && console.inputIsConsole && console.windowVisible && !quiet && !hosting;
}

}  // namespace mw
