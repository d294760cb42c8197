// Each thread's own kept connection to the default display, for the window
// queries a thread makes again and again (the focus and monitor checks): a
// query on a kept connection costs a fraction of opening one.
#pragma once

#include <X11/Xlib.h>

namespace vk::platform::x11 {

// The calling thread's connection to the display DISPLAY names now; opened
// on first use, opened again after DISPLAY changed or the server went away,
// closed when the thread ends. Null when the display cannot be opened. Use
// it only on the calling thread.
Display* thread_display();

}  // namespace vk::platform::x11
