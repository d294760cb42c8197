// Fetching a plugin from the catalogue and unpacking it into the plugins
// folder. Runs on worker threads; writes only inside the given folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::plugins {

// Catalogue ids take part in a URL path and a file name: 1-128 ASCII
// letters, digits, "_" and "-".
bool is_catalogue_id(std::string_view id);

// Waits between download attempts; tests pass their own to see the waits.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds wait);

struct DownloadSource {
  std::string api_base;  // the maker's service, without a trailing "/"
  Pause pause = sleep_pause;
};

// Unpacks the zip at `archive` into `destination`, folders kept, files
// replaced; an entry that would leave `destination` fails it.
Result<void> extract_plugin_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// GETs "/download/plugin/<id>" (three tries on transport errors, none after an
// error status), stores it as "vostel-plugin-<id>.zip" in `destination`,
// unpacks it there and deletes the zip whatever happened.
Result<void> download_plugin_archive(std::string_view id, const std::filesystem::path& destination,
                                     const DownloadSource& source);
Result<void> download_plugin_archive(std::string_view id, const std::filesystem::path& destination);

}  // namespace vk::plugins
