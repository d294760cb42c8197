// The JSON lines between the program and its page host process: what each
// side sends, and a reader that cuts the host's bytes into bounded lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/json_value.h"

namespace vk::webview {

// One plugin page as the page host gets it: where it is served from and
// which folder backs it.
struct PageLayer {
  std::string slug;
  std::string host;
  std::filesystem::path assets_dir;
  std::string page;
  bool clickable = false;

  bool operator==(const PageLayer&) const = default;
};

// "vostel-plugin://{host}/{page}", the page's bytes outside the unreserved
// set and "/" written as %XX.
std::string page_url(const PageLayer& layer);

// Lines to the host, each ending in "\n".
std::string create_line(std::string_view media_rules);
std::string layers_line(const std::vector<PageLayer>& layers);
std::string bounds_line(int x, int y, int width, int height);
std::string visible_line(bool visible);
// Whether clickable pages may take the mouse at all.
std::string interactive_line(bool interactive);
// Plugin data for one page; the host page posts it to that origin only.
std::string deliver_line(std::string_view slug, std::string_view origin, const json::Value& data);

// Lines from the host.
namespace from_host {
// The web context is up; the host was built against this WebKitGTK version.
struct Env {
  std::string version;
};
// The page window and its web view are up and the host page is loaded.
struct Ready {};
// Setting up failed; nothing will work after it.
struct Failed {
  std::string message;
};
// A line to write to the log; level "warn", "info" or anything else for debug.
struct Log {
  std::string level;
  std::string message;
};
}  // namespace from_host

using HostMessage = std::variant<from_host::Env, from_host::Ready, from_host::Failed, from_host::Log>;

// One line from the host (without its "\n"); none for a line that is not
// JSON, not an object, or of a kind this side does not know.
std::optional<HostMessage> decode_host_line(std::string_view line);

// Cuts a byte stream into lines of at most max_line bytes. A longer line is
// dropped whole, up to its "\n", and counted.
class LineReader {
 public:
  explicit LineReader(size_t max_line) : max_line_(max_line) {}

  // Feeds bytes; returns the lines they completed.
  std::vector<std::string> feed(std::string_view bytes);
  size_t dropped() const { return dropped_; }

 private:
  size_t max_line_;
  std::string partial_;
  bool skipping_ = false;
  size_t dropped_ = 0;
};

}  // namespace vk::webview
