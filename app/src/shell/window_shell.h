// The native window shell: SDL2 with an OpenGL 3 context, one Dear ImGui
// context driven by the window bridge, and the event loop that runs the
// application's frames on the calling (UI) thread until the app ends it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "events/channel.h"
#include "utils/error.h"
#include "window_bridge/bridge.h"
#include "window_bridge/viewport.h"

struct ImGuiContext;

namespace vk::shell {

// What the app asks of the loop during a frame: when the next frame is due.
// Without a request the loop waits for input or a wake-up.
class FrameControl {
 public:
  // pass: the number of this frame pass of the main window, counting from 1.
  explicit FrameControl(uint64_t pass = 0) : pass_(pass) {}
  uint64_t pass() const { return pass_; }
  void repaint_now() { repaint_after(std::chrono::milliseconds(0)); }
  void repaint_after(std::chrono::milliseconds delay) {
    if (!delay_ || delay < *delay_) delay_ = delay;
  }
  std::optional<std::chrono::milliseconds> requested() const { return delay_; }

 private:
  uint64_t pass_;
  std::optional<std::chrono::milliseconds> delay_;
};

// Handed to the app creator once the window and the renderer exist.
struct CreationContext {
  ImGuiContext* ui = nullptr;
  SDL_Window* window = nullptr;
  bridge::WindowBridge* bridge = nullptr;
  // Wakes the loop from other threads; channels to the UI carry it.
  std::shared_ptr<events::Waker> waker;
  // The window blends with the desktop where its pixels are not opaque (a
  // compositing manager runs and the window was asked to be see-through).
  bool see_through = false;
};

// The application the shell runs.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // Per frame, before the UI's frame begins (fonts may change only here).
  virtual void before_frame() {}
  // Per frame, before anything is drawn.
  virtual void logic(FrameControl& frame) = 0;
  // Per frame: everything the window shows.
  virtual void ui(FrameControl& frame) = 0;
  // RGBA, 0 to 1, straight (not premultiplied).
  virtual std::array<float, 4> clear_colour() const = 0;
  // The window's close button, a Close command, SIGTERM or SIGINT; true ends the loop.
  virtual bool on_close_requested() { return true; }
  // An event of another window of this program (a plugin window); true when a frame is due.
  virtual bool on_other_window_event(const SDL_Event& /*event*/) { return false; }
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(CreationContext&)>;

struct ShellOptions {
  std::string app_name;
  bridge::ViewportDescription window;
};

// Opens the window, builds the app and runs the loop until the app ends it.
// Fails when the window shell cannot start (no display, no OpenGL, window refused).
Result<void> run_native(const ShellOptions& options, const AppCreator& creator);

}  // namespace vk::shell
