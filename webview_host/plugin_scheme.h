// The vostel-plugin:// scheme: each plugin host serves files of its own
// assets folder only, typed by their extension.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vk::webview_host {

// The file a request path names inside folder: percent-decoded, resolved
// through links, and still inside the folder; none otherwise.
std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder, std::string_view url_path);

// The content type of a file by its extension.
const char* content_type_of(const std::filesystem::path& file);

// Answers one request from the folders of the current layers (host -> folder).
void serve_plugin_request(WebKitURISchemeRequest* request, const std::map<std::string, std::filesystem::path>& folders);

}  // namespace vk::webview_host
