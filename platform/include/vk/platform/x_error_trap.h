// Catching the X protocol errors of one display connection. Xlib hands every
// error to one process-wide handler whose default ends the program; a window
// may vanish between two calls, and such errors must become answers instead.
// The handler is installed once, when the program starts. It gives each
// error to a trap of the error's display, preferring the traps of the thread
// that reads it (each thread keeps its own connections) and among them the
// innermost that started before the failed request. So traps of different
// threads never take or drop each other's errors, and traps nest. An error no
// trap claims is said on standard error (a bounded number of times) and the
// program goes on.
#pragma once

#include <cstdint>
#include <thread>

namespace vk::platform {

class XErrorTrap {
 public:
  // Starts catching the errors of `display` (an Xlib Display*) for the
  // requests this thread sends from now on.
  explicit XErrorTrap(void* display);
  // Finishes when finish() was not called.
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has answered every request sent so far and gives
  // the first error code caught, 0 for none. The trap keeps catching.
  int check();
  // As check(), then stops catching.
  int finish();

 private:
  friend struct XErrorRouting;
  void* display_;
  std::thread::id thread_;
  std::uint64_t first_serial_;  // of the first request sent under the trap
  int error_ = 0;
  bool active_ = true;
};

}  // namespace vk::platform
