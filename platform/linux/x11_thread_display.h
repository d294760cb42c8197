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

// How many times the calling thread's connection has been opened: whatever
// was read on an earlier one is stale once this changes.
unsigned long thread_display_generation();

// Reads what has arrived on the calling thread's connection without waiting.
// Every event its queue drops (here or in thread_display()) is shown first to
// the thread's watcher, if one is set.
void read_thread_events(Display* d);
using ThreadEventWatcher = void (*)(const XEvent& event);
void watch_thread_events(ThreadEventWatcher watcher);

}  // namespace vk::platform::x11
