/*
 * Drives the page host process through a state machine that moves forward in two ways: pump
 * applies the lines the process sent, and show_overlay_webview asks for the window once the
 * environment is up. It has to be called again for Ready to be noticed. After that, layers,
 * bounds, visibility and mouse use are compared with what was last sent, and changes go out
 * through post. A start, send or process failure ends in Failed, which is final.
 */
#include "webview/webview_host.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>

#include "webview/host_names.h"
#include "webview/media_filter.h"

namespace vk::webview {
namespace {

// Measured on the whole encoded line, so JSON escapes and the fields around the data count too: 4
// << 20 is 4,194,304 bytes.
constexpr size_t kMaxDeliverBytes = 4u << 20;

}  // namespace

std::vector<PageLayer> collect_overlay_layers(const std::vector<plugins::OverlayLayer>& layers) {
  std::vector<std::string> slugs;
  for (const plugins::OverlayLayer& layer : layers) {
    if (layer.overlay_page) slugs.push_back(layer.slug);
  }
  // The names must come back one per slug and in the same order: the second loop pairs them by i,
  // which advances only for layers with a page.
  std::vector<std::string> hosts = plugin_virtual_host_names(slugs);
  std::vector<PageLayer> pages;
  size_t i = 0;
  for (const plugins::OverlayLayer& layer : layers) {
    if (!layer.overlay_page) continue;
    pages.push_back(PageLayer{layer.slug, hosts[i++], layer.assets_dir, *layer.overlay_page, layer.clickable});
  }
  return pages;
}

std::unique_ptr<WebViewHost> WebViewHost::open_webview_environment(HostSetup setup) {
  // make_unique cannot reach the private constructor.
  std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(setup)));
  // Without its own folder the web engine keeps website data in its default place.
  std::filesystem::path data = host->setup_.data_dir / "webview2";
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  std::vector<std::string> args;
  // A folder that already exists sets no error, so the argument is left out only when the folder
  // could not be made.
  if (!ec) args = {"--data-dir", data.string()};
  auto process = HostProcess::start(host->setup_.program, args, host->setup_.waker, host->setup_.limits);
  if (!process) {
    host->fail_with(process.error().message);
  } else {
    host->process_ = std::move(*process);
  }
  return host;
}

// Only the first failure is kept, so a later, more general one cannot replace its cause.
void WebViewHost::fail_with(std::string message) {
  if (state_ == HostState::Failed) return;
  state_ = HostState::Failed;
  failure_ = std::move(message);
  window_shown_ = false;
}

void WebViewHost::pump() {
  if (!process_) return;
  HostProcess::Received received = process_->take();
  if (received.dropped > 0 && !drop_reported_) {
    drop_reported_ = true;
    spdlog::warn("the overlay page host sent a line past {} bytes; dropped", setup_.limits.max_line);
  }
  for (const std::string& line : received.lines) {
    auto message = decode_host_line(line);
    if (!message) continue;
    if (auto* env = std::get_if<from_host::Env>(&*message)) {
      // A step is taken only from the state just before it, so a repeated or late message cannot
      // move a failed host back.
      if (state_ == HostState::CreatingEnvironment) {
        state_ = HostState::EnvironmentReady;
        spdlog::info("overlay web engine {}", env->version);
      }
    } else if (std::holds_alternative<from_host::Ready>(*message)) {
      if (state_ == HostState::CreatingController) state_ = HostState::Ready;
    } else if (auto* failed = std::get_if<from_host::Failed>(&*message)) {
      fail_with(failed->message.empty() ? "the page host failed" : failed->message);
    } else if (auto* log = std::get_if<from_host::Log>(&*message)) {
      if (log->level == "warn") {
        spdlog::warn("overlay page host: {}", log->message);
      } else if (log->level == "info") {
        spdlog::info("overlay page host: {}", log->message);
      } else {
        spdlog::debug("overlay page host: {}", log->message);
      }
    }
  }
  // Checked after the lines, so a reason the host sent before ending wins over this general text.
  if (received.ended) fail_with("the page host process ended");
}

// Ready is reached only through pump, which needs a process, so process_ is set once this check
// has passed. A failed send moves to Failed, and later posts stop at the check.
Result<void> WebViewHost::post(const std::string& line) {
  if (state_ != HostState::Ready) return fail("the webview is not ready");
  auto sent = process_->send(line);
  if (!sent) fail_with(sent.error().message);
  return sent;
}

void WebViewHost::push_overlay_layers(const std::vector<plugins::OverlayLayer>& layers) {
  pump();
  std::vector<PageLayer> pages = collect_overlay_layers(layers);
  // The stored list starts empty, so nothing goes out until there is a page; an empty list after a
  // filled one differs and is sent, which clears the pages.
  if (pages == pushed_layers_) return;
  if (state_ != HostState::Ready) return;
  if (auto sent = post(layers_line(pages)); !sent) {
    spdlog::warn("pushing overlay layers failed: {}", sent.error().message);
  }
  spdlog::info("overlay layers: {}", pages.size());
  pushed_layers_ = std::move(pages);
}

void WebViewHost::show_overlay_webview(int width, int height, bool visible) {
  pump();
  if (state_ == HostState::EnvironmentReady) {
    // Set before sending, so create goes out only once. Ready can come only from a later pump, so
    // this call returns below.
    state_ = HostState::CreatingController;
    if (auto sent = process_->send(create_line(media_blocker_rules(setup_.maker_domain))); !sent) {
      fail_with(sent.error().message);
    }
  }
  if (state_ != HostState::Ready) return;
  if (!ready_logged_) {
    ready_logged_ = true;
    spdlog::info("overlay webview ready");
  }
  bounds_ = std::pair(width, height);
  if (visible != visible_) {
    visible_ = visible;
    if (visible) {
      // Changes only when going from hidden to visible; a resize while visible updates bounds_
      // alone.
      last_shown_ = std::pair(width, height);
      spdlog::info("overlay webview shown at {}x{}", width, height);
    }
  }
}

bool WebViewHost::set_webview_overlay_bounds(const platform::ScreenRect& rect) {
  if (state_ != HostState::Ready) return false;
  if (placed_ != rect) {
    // A window is never narrower or lower than one pixel.
    int width = std::max(rect.right - rect.left, 1);
    int height = std::max(rect.bottom - rect.top, 1);
    if (!post(bounds_line(rect.left, rect.top, width, height))) return false;
    // Remembered only after a successful post. Hiding leaves it set, so showing the window again
    // at the same place sends just the visible line.
    placed_ = rect;
  }
  // Placing comes first, so the window does not show up at its earlier place.
  if (!window_shown_) {
    if (!post(visible_line(true))) return false;
    window_shown_ = true;
  }
  return true;
}

void WebViewHost::hide_webview_overlay() {
  if (!window_shown_ || state_ != HostState::Ready) return;
  window_shown_ = false;
  (void)post(visible_line(false));
}

void WebViewHost::set_overlay_mouse_hook(bool interactive) {
  if (interactive == interactive_ || state_ != HostState::Ready) return;
  if (post(interactive_line(interactive))) interactive_ = interactive;
}

std::optional<std::string> WebViewHost::take_webview_console_message() {
  if (state_ != HostState::Failed || failure_.empty()) return std::nullopt;
  // The exchange empties failure_, so the next call returns nothing and the status text becomes
  // "failed (already reported)".
  return std::exchange(failure_, std::string());
}

std::string WebViewHost::webview_status_text() const {
  switch (state_) {
    case HostState::CreatingEnvironment: return "creating the environment";
    case HostState::EnvironmentReady: return "environment ready, asking for a controller";
    case HostState::CreatingController: return "creating the controller";
    case HostState::Ready:
      if (!bounds_) return "ready, no bounds yet";
      return fmt::format("ready, {}x{}, visible={}, last shown {}", bounds_->first, bounds_->second,
                         visible_ ? "true" : "false",
                         last_shown_ ? fmt::format("{}x{}", last_shown_->first, last_shown_->second) : "never");
    case HostState::Failed: return failure_.empty() ? "failed (already reported)" : "failed: " + failure_;
  }
  return {};
}

Result<void> WebViewHost::deliver_to_overlay_page(std::string_view slug, const json::Value& data) {
  pump();
  for (const PageLayer& layer : pushed_layers_) {
    if (layer.slug != slug) continue;
    std::string line = deliver_line(slug, plugin_origin(layer.host), data);
    // One plugin's oversized message is dropped; the host stays up for the others.
    if (line.size() > kMaxDeliverBytes) return fail("the message is too large");
    return post(line);
  }
  return fail("this plugin has no overlay page");
}

bool WebViewHost::pages_ready() const { return state_ == HostState::Ready && !pushed_layers_.empty(); }

bool WebViewHost::clickable_ready() const {
  return pages_ready() &&
         std::any_of(pushed_layers_.begin(), pushed_layers_.end(), [](const PageLayer& l) { return l.clickable; });
}

}  // namespace vk::webview
