// Plugin windows: each running plugin's window state becomes a native window
// of its own every frame (shown while the game or this program is in front,
// or always with always_on_top), with its title bar, optional close button
// and what the plugin's on_window draws. Where the user moves it is written
// back to the plugin's window state. The native window is made when the
// plugin's window first shows and goes when the plugin stops. UI thread only.
#pragma once

#include <SDL_events.h>

#include <map>
#include <memory>
#include <string>

#include "lua_api/host_context.h"
#include "plugins/manager.h"
#include "ui/native_ui_window.h"
#include "window_bridge/viewport.h"

struct ImGuiContext;

namespace vk::plugins {

struct PluginWindowFrame {
  float pixels_per_point = 1;
  // The game's window or one of this program's is in front.
  bool focused = true;
  // The monitor of the game (else the primary screen), in pixels.
  bridge::Vec2 monitor_pixels{1920, 1080};
  bool safe_rendering = false;
  // The main window shows a modal prompt or a popup: plugin windows give up
  // the top layer and go below it, so they cover neither it nor its clicks.
  bool main_window_prompt = false;
};

// An extent in points: pixels as given, a percent of the monitor's extent
// (at least 1 point); at most what a window can be.
float plugin_window_extent(const lua_api::WindowSizeSpec& spec, float monitor_pixels, float pixels_per_point);

// How the native window of this state should stand in this frame.
ui::NativeUiWindowSpec plugin_window_spec(const lua_api::PluginWindowState& state, const PluginWindowFrame& frame);

// The fill's alpha: the whole part of opacity x 255, within 0..255.
uint8_t plugin_window_alpha(float opacity);

class PluginWindows {
 public:
  // main: the main window's UI context; its GL context is current.
  explicit PluginWindows(ImGuiContext* main) : main_(main) {}

  // The pass of one frame over every enabled, running plugin in list order.
  // True when a window is shown: shown windows redraw continuously.
  bool run(PluginManager& manager, const PluginWindowFrame& frame);

  // Unmaps every plugin window; the next pass shows them again as their plugins ask.
  void hide_all();

  // An event of one of the windows; true when a frame is due.
  bool handle_event(const SDL_Event& event);

  // The native window of a plugin; null when it has none.
  ui::NativeUiWindow* window_of(std::string_view slug);

 private:
  // The window's panel: in its native window, or, without one, inside the main window.
  void draw_body(PluginManager& manager, const std::string& slug, const lua_api::PluginWindowState& copy,
                 const ui::NativeUiWindowSpec& spec, ui::NativeUiWindow* window);

  ImGuiContext* main_;
  std::map<std::string, std::unique_ptr<ui::NativeUiWindow>, std::less<>> windows_;
  // Plugins whose native window could not be made: their panel shows inside
  // the main window, and the failure is logged once.
  std::map<std::string, std::string, std::less<>> failed_;
  // The windows gave way to a prompt of the main window in the last pass.
  bool gave_way_ = false;
};

}  // namespace vk::plugins
