// The web-view overlay host: the program's side of the page host process.
// It starts the process when the first plugin page needs it, follows its
// state (CreatingEnvironment, EnvironmentReady, CreatingController, Ready,
// Failed), sends the page layers, the window's place and visibility only when
// they change, and forwards plugin data to the pages. UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/channel.h"
#include "formats/json_value.h"
#include "plugins/dispatch.h"
#include "utils/error.h"
#include "vk/platform/window_queries.h"
#include "webview/host_process.h"
#include "webview/protocol.h"

namespace vk::webview {

enum class HostState { CreatingEnvironment, EnvironmentReady, CreatingController, Ready, Failed };

// The page layers of a list of overlay layers (those with a page), in order,
// each with its host name.
std::vector<PageLayer> collect_overlay_layers(const std::vector<plugins::OverlayLayer>& layers);

struct HostSetup {
  std::filesystem::path program;   // vostel-webview-host
  std::filesystem::path data_dir;  // website data goes in <data_dir>/webview2
  std::string maker_domain;        // images and media may also come from here
  std::shared_ptr<events::Waker> waker;
  HostLimits limits;
};

class WebViewHost {
 public:
  // Starts the host process; never fails: a failure is the Failed state.
  static std::unique_ptr<WebViewHost> open_webview_environment(HostSetup setup);

  // Applies what the host process sent since the last call.
  void pump();

  // Sends the page layers of `layers` when they differ from the last ones
  // sent; before Ready nothing is sent and the list is compared again later.
  void push_overlay_layers(const std::vector<plugins::OverlayLayer>& layers);

  // Asks for the page window once the environment is ready; once Ready,
  // records the size and visibility (for the status line).
  void show_overlay_webview(int width, int height, bool visible);

  // Places the page window over the rectangle and shows it; each only when
  // it changed. False when there is no host to place.
  bool set_webview_overlay_bounds(const platform::ScreenRect& rect);
  void hide_webview_overlay();

  // Lets clickable pages take the mouse, or none at all; the page host
  // shapes its window by the pages' reports itself, as no frame of ours
  // would come in time for the next click. Sent only on change.
  void set_overlay_mouse_hook(bool interactive);

  // The failure text, once; nothing otherwise.
  std::optional<std::string> take_webview_console_message();
  std::string webview_status_text() const;

  // Posts data to the page of the plugin, to that page's origin only.
  Result<void> deliver_to_overlay_page(std::string_view slug, const json::Value& data);

  HostState state() const { return state_; }
  const std::vector<PageLayer>& pushed_layers() const { return pushed_layers_; }
  // Ready with a page, and with a clickable page.
  bool pages_ready() const;
  bool clickable_ready() const;

 private:
  explicit WebViewHost(HostSetup setup) : setup_(std::move(setup)) {}
  void fail_with(std::string message);
  Result<void> post(const std::string& line);

  HostSetup setup_;
  std::unique_ptr<HostProcess> process_;
  HostState state_ = HostState::CreatingEnvironment;
  std::string failure_;
  std::vector<PageLayer> pushed_layers_;
  std::optional<std::pair<int, int>> bounds_;
  std::optional<std::pair<int, int>> last_shown_;
  bool visible_ = false;
  bool ready_logged_ = false;
  bool drop_reported_ = false;
  // What the page window was last told.
  std::optional<platform::ScreenRect> placed_;
  bool window_shown_ = false;
  bool interactive_ = false;  // what the page host was last told; it starts off
};

}  // namespace vk::webview
