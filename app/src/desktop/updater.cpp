/*
 * Asks the service for the newest version and, in a separate step, downloads, unpacks and starts
 * its installer. fetch_update_info passes the reply to read_update_reply, which decides whether
 * the offered version is newer. download_and_run_update lets stage_update fill a folder below
 * data_dir, then launches the installer found there and ends this process. Both requests are built
 * by service_request, and failures travel back as message text.
 */
#include "desktop/updater.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/reply_shape.h"
#include "formats/zip_extract.h"
#include "net/http_client.h"
#include "utils/service_settings.h"

extern char** environ;

namespace vk::desktop {
namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr size_t kInfoReplyLimit = 4u << 20;
// The archive's unpacked size is bounded as every archive's is.
constexpr std::uint64_t kUpdateExpandLimit = std::uint64_t{4} << 30;

// Reads one number, with an optional plus in front. The range test after each digit keeps the
// 64-bit sum from overflowing however long the text is: 4294967295 is accepted, 4294967296 gives
// none, and so does "12b".
std::optional<std::uint32_t> version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A non-object, a missing key and a value of another type all give an empty string, so callers
// need only one test.
std::string string_member(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

http::Request service_request(std::string_view path, std::chrono::milliseconds timeout) {
  http::Request request;
  request.url = service_settings::api_base() + std::string(path);
  request.user_agent = std::string(kUpdaterUserAgent);
  request.timeout = timeout;
  request.max_redirects = 5;
  request.https_only = true;
  request.no_proxy = true;
  return request;
}

// strerror may reuse its buffer, so the text is copied into the returned string at once.
std::string errno_text(int code) { return std::strerror(code); }

}  // namespace

// Pieces that version_piece rejects are left out, not counted as 0, and later ones move up:
// "1.beta.3" gives {1, 3}.
std::vector<std::uint32_t> version_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (auto value = version_piece(piece)) parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Compares numbers from the left and fills the shorter version with zeros: "1.10" is newer than
// "1.9", while "1.2" and "1.2.0" are equal and give false.
bool version_is_newer(std::string_view offered, std::string_view running) {
  auto a = version_parts(offered);
  auto b = version_parts(running);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::uint32_t x = i < a.size() ? a[i] : 0;
    std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Result<UpdateCheck> read_update_reply(std::string_view body, std::string_view running_version) {
  // Runs before the parser, so a reply nested too deep is refused before a tree is built from it.
  // Repeated keys are let through here.
  if (auto fault = json_reply_fault(body, false)) return fail("Invalid JSON response: " + *fault);
  json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded()) return fail("Invalid JSON response: the reply is not JSON");
  std::string latest = string_member(reply, "latest_version");
  std::string setup_url = string_member(reply, "setup_url");
  // A reply that is an array or a plain value also ends here, since string_member gave empty
  // texts; the find below therefore meets only an object.
  if (latest.empty() || setup_url.empty()) return fail("API response missing latest_version or setup_url");
  UpdateCheck check;
  if (auto history = reply.find("changelog_history"); history != reply.end() && history->is_array() &&
                                                        !history->empty()) {
    const json& first = history->front();
    // Only the first history entry is used, and it is filled in even when no newer version is
    // offered.
    check.changelog = events::ChangelogEntry{string_member(first, "version"), string_member(first, "changelog"),
                                             string_member(first, "release_date")};
  }
  if (version_is_newer(latest, running_version)) check.update = events::UpdateInfo{latest, setup_url};
  return check;
}

Result<UpdateCheck> fetch_update_info(std::string_view running_version) {
  http::Request request = service_request("/info", std::chrono::seconds(10));
  request.max_body = kInfoReplyLimit;
  auto response = http::http_request(request);
  if (!response) return fail("Network error while checking for updates: " + response.error().message);
  if (response->status >= 400) {
    return fail("Network error while checking for updates: " + http::status_error_text(response->status));
  }
  if (response->body_error) return fail("Network error while checking for updates: " + *response->body_error);
  return read_update_reply(response->body, running_version);
}

Result<StagedUpdate> stage_update(const fs::path& data_dir) {
  std::error_code ec;
  fs::path updater = data_dir / "updater";
  fs::create_directories(updater, ec);
  if (ec) return fail("Failed to create updater directory: " + ec.message());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // The millisecond clock gives each attempt its own folder name; a clock set before 1970 counts
  // as 0.
  fs::path staging = updater / fmt::format("update-{}", std::max<long long>(ms, 0));
  fs::create_directories(staging, ec);
  if (ec) return fail("Failed to create update staging directory: " + ec.message());

  // The archive streams into the file as it arrives; the file is made only
  // once the reply is known to be a success.
  fs::path archive = staging / "setup.zip";
  int fd = -1;
  std::optional<std::string> write_error;
  // Opens the file on the first call and keeps it for later chunks. close_archive resets fd, so a
  // call after it would open the file again and empty it.
  auto open_archive = [&]() -> bool {
    if (fd >= 0) return true;
    fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) write_error = "Failed to create setup.zip: " + errno_text(errno);
    return fd >= 0;
  };
  http::Request request = service_request("/download-setup", std::chrono::seconds(120));
  request.body_sink = [&](std::string_view bytes) {
    if (!open_archive()) return false;
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_error = "Failed to write setup.zip: " + errno_text(n < 0 ? errno : EIO);
        return false;
      }
      // write may take only part of a chunk: of 16384 bytes with 4096 written, 12288 remain for
      // the next turn.
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  request.max_body = 64 * 1024;  // only an error reply's text is kept
  auto response = http::http_request(request);
  auto close_archive = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  if (!response) {
    close_archive();
    return fail("Failed to download update file: " + response.error().message);
  }
  if (response->status >= 400) {
    close_archive();
    return fail("Failed to download update file: " + http::status_error_text(response->status));
  }
  // Tested before body_error, so that when both are set the disk's own reason is the one reported.
  if (write_error) {
    close_archive();
    return fail(*write_error);
  }
  if (response->body_error) {
    close_archive();
    return fail("Failed to write setup.zip: " + *response->body_error);
  }
  // A success with an empty body never reached the sink, so the file is made here; fsync needs a
  // descriptor, and check_archive then judges the empty file.
  if (!open_archive()) return fail(*write_error);
  if (::fsync(fd) != 0) {
    // Saved first, because the close may overwrite errno.
    int code = errno;
    close_archive();
    return fail("Failed to finish setup.zip: " + errno_text(code));
  }
  close_archive();

  if (int check = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC); check < 0) {
    return fail("Failed to open setup.zip: " + errno_text(errno));
  } else {
    ::close(check);
  }
  if (auto readable = zip::check_archive(archive); !readable) {
    return fail("Invalid zip archive: " + readable.error().message);
  }
  if (auto extracted = zip::extract_confined(archive, staging, kUpdateExpandLimit); !extracted) {
    return fail("Failed to extract update files: " + extracted.error().message);
  }
  fs::remove(archive, ec);
  fs::path setup = staging / "setup.exe";
  if (!fs::exists(fs::symlink_status(setup, ec))) return fail("setup.exe was not found inside the extracted update");
  // The release notes are asked for at the next start.
  if (int marker = ::open((data_dir / kFirstStartMarker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      marker >= 0) {
    ::close(marker);
  }
  return StagedUpdate{staging, setup};
}

// Returns only when something failed, with the message; after a successful launch the process ends
// and the caller does not go on.
std::string download_and_run_update(std::string_view, const fs::path& data_dir) {
  auto staged = stage_update(data_dir);
  if (!staged) return staged.error().message;
  // Archives carry no execute bit that this system keeps.
  ::chmod(staged->setup.c_str(), 0755);
  std::string path = staged->setup.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so rc is turned into text and not errno.
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return "Failed to launch setup.exe: " + errno_text(rc);
  // The installer runs on its own; nothing of this process is closed in order.
  ::_exit(0);
}

}  // namespace vk::desktop
