/*
 * Finds the page host program beside the running executable, checks that it is a file that may be
 * run, and raises a shared flag when it is.
 */
#include "webview/runtime.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <system_error>

#include "events/process_values.h"

namespace vk::webview {

std::filesystem::path host_program_path() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without the link only the bare name is left, which the file checks resolve against the current
  // directory.
  if (ec) return "vostel-webview-host";
  return self.parent_path() / "vostel-webview-host";
}

std::optional<std::string> webview_runtime_present(const std::filesystem::path& host) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec) || ::access(host.c_str(), X_OK) != 0) return std::nullopt;
  // The version is fixed when this program is built; the host is not run to ask for it.
  return std::string(VK_WEBKITGTK_VERSION);
}

bool install_webview_runtime(const std::filesystem::path& host) {
  auto version = webview_runtime_present(host);
  if (!version) {
    spdlog::warn("no page host at {}, plugin overlay pages are off", host.string());
    return false;
  }
  spdlog::info("WebView2 runtime {}", *version);
  events::webview_runtime_found().store(true);
  return true;
}

}  // namespace vk::webview
