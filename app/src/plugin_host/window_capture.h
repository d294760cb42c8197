// A plugin's window captures: the windows it listed, the user's answers to
// "may this plugin capture that window?", and its running sessions, each a
// thread that copies the window's picture into a shared latest-frame slot.
// Everything here but the threads runs on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "overlay/draw_command.h"

namespace vk::plugin_host {

struct CaptureWindowInfo {
  std::string id;  // "hwnd:" and the window id in decimal
  std::string title;
  std::string process;  // the process's name, or "" when it cannot be read
  bool operator==(const CaptureWindowInfo&) const = default;
};

// Asks the user (title, text); true only for Yes. Blocks until answered.
using CapturePrompt = std::function<bool(const std::string& title, const std::string& text)>;

struct CaptureShared {
  std::mutex mutex;
  std::shared_ptr<const overlay::CaptureFrame> latest;
  std::atomic<bool> stop{false};
};

struct CaptureSession {
  std::shared_ptr<CaptureShared> shared;
  std::jthread worker;
};

struct WindowCaptureState {
  WindowCaptureState() = default;
  ~WindowCaptureState();  // stops every session
  WindowCaptureState(const WindowCaptureState&) = delete;
  WindowCaptureState& operator=(const WindowCaptureState&) = delete;

  std::map<uint64_t, CaptureSession> sessions;
  std::map<int64_t, CaptureWindowInfo> listed;
  std::map<std::string, bool> decisions;
};

// "hwnd:" then an optional sign and decimal digits, nothing after them; the
// value fits 64 signed bits and is not 0.
std::optional<int64_t> parse_capture_window_id(std::string_view text);

// The frames a second a session runs at: 0 is 1, above 30 is 30.
uint32_t effective_capture_fps(uint32_t fps);

// The desktop's windows ordered by lower-cased title, then id; replaces the
// listed windows.
std::vector<CaptureWindowInfo> list_capture_windows(WindowCaptureState& state);

// A new session of a listed window, after the user allowed it (asked once
// per window and state through the prompt); none on every refusal or failure.
std::optional<uint64_t> start_window_capture(WindowCaptureState& state, const CapturePrompt& prompt,
                                             std::string_view id, uint32_t fps, bool cursor,
                                             const std::string& plugin_name);

std::shared_ptr<const overlay::CaptureFrame> window_capture_latest_frame(WindowCaptureState& state, uint64_t session);

// Ends the session and waits for its thread; false when there is none.
bool stop_window_capture(WindowCaptureState& state, uint64_t session);

}  // namespace vk::plugin_host
