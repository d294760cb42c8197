// KovaApp, the main application object: lives on the UI thread for the whole
// run and owns the configuration, the developer console and the receiving
// ends of the UI event and control channels. Each subsystem adds its fields
// and its construction steps where the construction order places them.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "shell/app_event.h"
#include "shell/channel.h"
#include "shell/console.h"
#include "shell/window_shell.h"

struct ImFont;

namespace vk::shell {

// The tabs, by value (the strip shows them as Console, Settings, Plugins, About).
enum Tab : int { kTabConsole = 0, kTabPlugins = 1, kTabSettings = 2, kTabAbout = 3 };

class KovaApp final : public ShellApp {
 public:
  std::filesystem::path data_dir;
  std::filesystem::path themes_dir;
  std::filesystem::path fonts_dir;
  std::filesystem::path plugins_dir;
  config::Config config;
  DevConsole console;

  // Every worker, the plugin manager and every plugin send on clones of ui_tx.
  Sender<AppEvent> ui_tx;
  Receiver<AppEvent> ui_rx;
  // Only the tray thread and the hotkey watcher send here; none means no control traffic.
  std::optional<Receiver<AppEvent>> control_rx;
  // Wakes the loop; other threads' sends on the channels do so already.
  std::shared_ptr<Waker> waker;

  int current_tab = kTabConsole;
  // The main window is in its hidden state.
  bool start_hidden = false;

  bridge::WindowBridge* bridge = nullptr;
  ImFont* mono_font = nullptr;

  void logic(FrameControl& frame) override;
  void ui(FrameControl& frame) override;
  std::array<float, 4> clear_colour() const override;

  // Applies one event on the UI thread.
  void apply_app_event(AppEvent&& event);

 private:
  void classic_page_frame();
  void classic_tab_strip();
};

// Builds the application object once the window and the renderer exist.
std::unique_ptr<KovaApp> kova_app_new(CreationContext& cc);

}  // namespace vk::shell
