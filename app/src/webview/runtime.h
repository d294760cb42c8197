// Whether plugin pages can run here: the page host program sits beside this
// program and may be run. Checked once at start-up; nothing is downloaded or
// installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vk::webview {

// vostel-webview-host in this program's own folder.
std::filesystem::path host_program_path();

// The web engine version the host was built with, when the host is there
// and executable.
std::optional<std::string> webview_runtime_present(const std::filesystem::path& host = host_program_path());

// Logs what it found and sets events::webview_runtime_found when the host is
// present; returns that.
bool install_webview_runtime(const std::filesystem::path& host = host_program_path());

}  // namespace vk::webview
