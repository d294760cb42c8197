// Whether a compositing manager runs (owns _NET_WM_CM_S<screen> of the
// default display), followed through XFixes selection events on a display
// connection of its own, so asking costs no round trip while nothing
// changes. One thread only.
#pragma once

#include <memory>

namespace vk::platform {

class CompositorWatch {
 public:
  // None without an X display or its XFixes extension.
  static std::unique_ptr<CompositorWatch> open();
  ~CompositorWatch();
  CompositorWatch(const CompositorWatch&) = delete;
  CompositorWatch& operator=(const CompositorWatch&) = delete;

  // Reads the events that came since the last call.
  bool running();

 private:
  struct Impl;
  explicit CompositorWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vk::platform
