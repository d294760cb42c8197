// Where the chat, key and pad functions of the `vostel` table reach the
// game and the devices: the game's focus, the key injector and the capture
// thread. The program uses the real ones; tests put fakes in. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vk::platform {
class KeyInjector;
}
namespace vk::input {
class InputSources;
}

namespace vk::lua_api {

struct InputDevices {
  std::function<bool()> game_focused;
  // Null: no display, nothing is sent.
  std::function<platform::KeyInjector*()> injector;
  // The keys and pads the bind capture reads (from its own thread).
  std::function<input::InputSources&()> sources;
  // Starts the capture body on a thread of its own; false when no thread starts.
  std::function<bool(std::chrono::nanoseconds timeout, std::function<void()> body)> start_capture;
};

InputDevices& input_devices();

// The bind capture's state, shared by every plugin.
struct BindCaptureState {
  enum class Status { Idle, Pending, Timeout, Done };
  Status status = Status::Idle;
  std::string bind;
};
// Sets Idle (tests start each case from there).
void reset_bind_capture();

}  // namespace vk::lua_api
