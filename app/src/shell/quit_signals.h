// SIGTERM and SIGINT become a quit request of the window loop (an SDL quit
// event), so they take the same orderly path as closing the main window. The
// handler only writes the signal's number to a pipe; the thread
// "quit-signals" turns it into the event. A second signal, or a quit not
// done within 5 seconds (a frozen UI thread), ends the process at once with
// 128 + the signal's number, the log flushed.
#pragma once

#include "utils/error.h"

namespace vk::shell {

// Installs the handlers once (SDL's event queue must be up). Until this
// succeeds the two signals end the process at once.
Result<void> relay_quit_signals_to_loop();

}  // namespace vk::shell
