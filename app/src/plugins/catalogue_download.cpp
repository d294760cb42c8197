/*
 * Downloads a plugin's zip by its catalogue id and unpacks it into a folder. The id is checked
 * first, then the request is tried up to three times, and the zip lies in the destination folder
 * only while it is unpacked. DownloadSource supplies the base address and the pause between
 * attempts; the shorter overload fills in the configured address and a real sleep.
 */
#include "plugins/catalogue_download.h"

#include <thread>

#include <fmt/format.h>

#include "formats/zip_extract.h"
#include "net/http_client.h"
#include "utils/files.h"
#include "utils/service_settings.h"

namespace vk::plugins {
namespace fs = std::filesystem;

namespace {
constexpr int kAttempts = 3;
// Multiplied by the attempt number: 600 ms after the first failure, 1200 ms after the second, none
// after the last.
constexpr std::chrono::milliseconds kAttemptPause{600};
constexpr size_t kMaxArchiveBytes = size_t{256} << 20;
}  // namespace

bool is_catalogue_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void sleep_pause(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

Result<void> extract_plugin_archive(const fs::path& archive, const fs::path& destination) {
  return zip::extract_confined(archive, destination);
}

Result<void> download_plugin_archive(std::string_view id, const fs::path& destination, const DownloadSource& source) {
  // The id becomes part of a URL path and a file name: anything else could
  // reach another address or write beside the plugins folder.
  if (!is_catalogue_id(id)) return fail(fmt::format("Invalid catalogue id '{}'", id));

  http::Request request;
  request.url = fmt::format("{}/download/plugin/{}", source.api_base, id);
  request.timeout = std::chrono::seconds(30);
  request.max_body = kMaxArchiveBytes + 1;

  std::string body;
  std::string last_error;
  bool done = false;
  for (int attempt = 1; attempt <= kAttempts && !done; ++attempt) {
    auto response = http::http_get(request);
    // An HTTP error is an answer and ends the download at once; only failed requests and broken
    // bodies are tried again.
    if (response && response->status >= 400) return fail(http::status_error_text(response->status));
    if (response && !response->body_error) {
      body = std::move(response->body);
      done = true;
      break;
    }
    // A response that gets this far has a body error, so the dereference holds.
    last_error = response ? *response->body_error : response.error().message;
    if (attempt < kAttempts) source.pause(kAttemptPause * attempt);
  }
  if (!done) return fail(last_error);
  if (body.size() > kMaxArchiveBytes) return fail("Plugin download exceeds the 256 MB limit");

  std::error_code ec;
  fs::create_directories(destination, ec);
  fs::path zip_path = destination / fmt::format("vostel-plugin-{}.zip", id);
  if (auto written = files::write_whole(zip_path, body); !written) return written;
  // The result is kept while the zip is removed, so the zip goes whether or not it could be
  // unpacked.
  auto extracted = extract_plugin_archive(zip_path, destination);
  fs::remove(zip_path, ec);
  return extracted;
}

Result<void> download_plugin_archive(std::string_view id, const fs::path& destination) {
  return download_plugin_archive(id, destination, DownloadSource{service_settings::api_base(), sleep_pause});
}

}  // namespace vk::plugins
