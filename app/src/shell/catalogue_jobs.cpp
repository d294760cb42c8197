/*
 * Each body function makes blocking requests on the thread that calls it, turns success and
 * failure alike into one Result or image event, and sends that through ui_tx. The start functions
 * move their arguments into a closure and run the matching body on a detached thread. Direct
 * requests go through body_of, while plugin and theme installs are handed to the plugins module. A
 * banner path is cleaned the same way for its web address and for its cache file, and the cache is
 * asked before the site.
 */
#include "shell/catalogue_jobs.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <utility>

#include "plugins/catalogue.h"
#include "plugins/catalogue_download.h"
#include "net/http_client.h"
#include "utils/files.h"
#include "shell/jobs.h"
#include "utils/service_settings.h"
#include "utils/threads.h"

namespace vk::shell {
namespace fs = std::filesystem;

namespace {

// The shift is done in size_t: 16 << 20 is 16,777,216.
constexpr size_t kCatalogueLimit = size_t{16} << 20;
// Bounds both the download and the reading of the cache file, so a banner stored from an accepted
// reply is not refused later for its size.
constexpr size_t kBannerLimit = size_t{16} << 20;
constexpr size_t kUpdateReplyLimit = size_t{4} << 20;
constexpr const char* kUpdateCheckAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";

// The body of a reply with a success status; anything else fails with the client's text.
Result<std::string> body_of(const http::Request& request) {
  // The status is tested before the body error: a 404 whose body also broke off is reported by its
  // status text.
  auto response = http::http_request(request);
  if (!response) return std::unexpected(response.error());
  if (response->status >= 400) return fail(http::status_error_text(response->status));
  if (response->body_error) return fail(*response->body_error);
  // A member of a local is not moved by a plain return, so without std::move the whole body would
  // be copied.
  return std::move(response->body);
}

// Used for the address and the cache file alike, so both see the same separators: "img\a.png"
// becomes "img/a.png".
std::string web_path(std::string_view banner_path) {
  std::string path(banner_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Lets unique_ptr release the URL handle on every return path of banner_url.
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Owns text allocated by curl_url_get, which has to go back through curl_free. It starts null,
// which curl_free accepts, so a failed get needs no special case.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

}  // namespace

void plugin_catalog_fetch_body(const std::string& api_base, const events::Sender<events::AppEvent>& ui_tx) {
  http::Request request;
  request.url = api_base + "/plugins";
  request.timeout = std::chrono::seconds(10);
  request.max_body = kCatalogueLimit;
  auto body = body_of(request);
  // Three outcomes reach the receiver: an error, an empty optional that it reports as an invalid
  // reply, or the entries. The second branch spells out its type because both sides of the
  // conditional must agree.
  ev::PluginFetch fetched{body ? plugins::parse_catalogue_list(*body)
                               : Result<std::optional<std::vector<ev::CatalogueEntry>>>(std::unexpected(body.error()))};
  (void)ui_tx.send(std::move(fetched));
}

// The base is parsed first and then only its path is replaced, so scheme, host and port stay those
// of the site. With the base path "/media/" and the banner "\img\a b.png", the path becomes
// "/media/img/a%20b.png".
Result<std::string> banner_url(std::string_view site_base, std::string_view banner_path) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return fail("out of memory");
  std::string base(site_base);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK) {
    return fail(fmt::format("Invalid site address '{}': {}", base, curl_url_strerror(rc)));
  }
  CurlText base_path;
  std::string path;
  // A base without a path reads back as "/", which the loop below strips to nothing; the join then
  // adds the single slash.
  if (curl_url_get(url.get(), CURLUPART_PATH, &base_path.text, 0) == CURLUE_OK && base_path.text) path = base_path.text;
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string rest = web_path(banner_path);
  size_t first = rest.find_first_not_of('/');
  // A banner path that is empty or all slashes has no first character to cut from, and substr
  // would throw on npos; it contributes nothing and the path ends in "/".
  path += "/" + (first == std::string::npos ? std::string() : rest.substr(first));
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE); rc != CURLUE_OK) {
    return fail(fmt::format("Invalid banner path '{}': {}", banner_path, curl_url_strerror(rc)));
  }
  CurlText whole;
  // The finished address is read back from the handle, so it carries the encoding applied when the
  // path was set.
  if (CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &whole.text, 0); rc != CURLUE_OK || !whole.text) {
    return fail(fmt::format("Invalid banner path '{}': {}", banner_path, curl_url_strerror(rc)));
  }
  return std::string(whole.text);
}

// Builds the path one component at a time, so each is checked before it is appended. "\img//a.png"
// gives img/a.png under the cache folder, while "img/../a.png" gives none.
std::optional<fs::path> banner_cache_file(const fs::path& cache_dir, std::string_view banner_path) {
  std::string rest = web_path(banner_path);
  size_t first = rest.find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  fs::path file = cache_dir;
  std::string_view left = std::string_view(rest).substr(first);
  while (!left.empty()) {
    size_t slash = left.find('/');
    // Without a further slash the length is npos, which takes all that is left.
    std::string_view part = left.substr(0, slash);
    left = slash == std::string_view::npos ? std::string_view() : left.substr(slash + 1);
    // Doubled or trailing slashes leave empty parts. Appending one at the end would close the path
    // with a separator, and it would no longer name a file.
    if (part.empty()) continue;
    // Only plain names: a parent step or a drive could leave the cache folder.
    if (part == "." || part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    file /= fs::path(std::string(part));
  }
  if (file == cache_dir) return std::nullopt;
  return file;
}

void catalog_banner_fetch_body(const std::string& site_base, const std::string& banner_path, const fs::path& cache_dir,
                               const events::Sender<events::AppEvent>& ui_tx) {
  std::vector<uint8_t> bytes;
  // A path without a cache file is still fetched from the site; its bytes are just not stored.
  std::optional<fs::path> cached = banner_cache_file(cache_dir, banner_path);
  // With an error code, a missing or unreachable file makes the test below false and leads to the
  // download, where the other overload could throw.
  std::error_code ec;
  if (cached && fs::is_regular_file(*cached, ec)) {
    // An unreadable cache file shows no banner; the site is not asked.
    if (auto read = files::read_all(*cached, kBannerLimit)) bytes.assign(read->begin(), read->end());
  } else if (auto url = banner_url(site_base, banner_path)) {
    http::Request request;
    request.url = *url;
    request.timeout = std::chrono::seconds(10);
    request.max_body = kBannerLimit;
    if (auto body = body_of(request)) {
      if (cached) {
        // A cache that cannot be written only costs a request next time.
        fs::create_directories(cached->parent_path(), ec);
        (void)files::write_whole(*cached, *body);
      }
      // Runs whether or not the cache was written. On failure bytes stays empty, and the event is
      // sent all the same, so the receiver can mark the banner as failed.
      bytes.assign(body->begin(), body->end());
    }
  }
  // The send wakes the window, which then shows the banner.
  (void)ui_tx.send(ev::PluginImage{banner_path, std::move(bytes)});
}

// The caller's JSON is posted unchanged. A failed request and a reply that does not parse both
// arrive as the error of the same event.
void plugin_update_check_body(const std::string& api_base, const std::string& body,
                              const events::Sender<events::AppEvent>& ui_tx) {
  http::Request request;
  request.url = api_base + "/check";
  request.method = "POST";
  request.body = body;
  request.headers = {{"Content-Type", "application/json"}};
  request.user_agent = kUpdateCheckAgent;
  request.timeout = std::chrono::seconds(15);
  request.max_body = kUpdateReplyLimit;
  auto reply = body_of(request);
  ev::PluginUpdatesFound found{reply ? plugins::parse_update_reply(*reply)
                                     : Result<std::vector<ev::PluginUpdate>>(std::unexpected(reply.error()))};
  (void)ui_tx.send(std::move(found));
}

// The download goes by plugin_id, while slug and was_enabled are only carried through to the
// event, where the receiver uses them to find the record and decide whether to enable it. The
// version in the message is the job's, not one read from the archive.
void plugin_update_download_body(const std::string& api_base, const PluginUpdateJob& job,
                                 const events::Sender<events::AppEvent>& ui_tx) {
  plugins::DownloadSource source{api_base};
  auto installed = plugins::download_plugin_archive(job.plugin_id, job.plugins_dir, source);
  Result<std::string> result = installed ? Result<std::string>(fmt::format("Successfully updated {} to {}.",
                                                                           job.name, job.version))
                                         : std::unexpected(installed.error());
  (void)ui_tx.send(ev::PluginAutoUpdateDone{job.slug, job.was_enabled, std::move(result)});
}

void plugin_download_body(const std::string& api_base, const std::string& id, const std::filesystem::path& plugins_dir,
                          const events::Sender<events::AppEvent>& ui_tx) {
  // Called on the spot, so each step can return its own error while the send below stays the only
  // one.
  auto done = [&]() -> Result<ev::InstalledPlugin> {
    // The lookup comes first because the message needs the name and author; when it fails, nothing
    // is downloaded.
    auto item = plugins::fetch_plugin_catalog_entry(api_base, id);
    if (!item) return std::unexpected(item.error());
    plugins::DownloadSource source{api_base};
    if (auto installed = plugins::download_plugin_archive(id, plugins_dir, source); !installed)
      return std::unexpected(installed.error());
    // The id goes back with the message because the receiver looks for the new folder by it.
    return ev::InstalledPlugin{id, fmt::format("{} by {} was installed.", item->name, item->author)};
  }();
  (void)ui_tx.send(ev::PluginDownloadDone{std::move(done)});
}

void theme_install_body(const std::string& api_base, const std::string& id, const std::filesystem::path& themes_dir,
                        const std::filesystem::path& fonts_dir, const events::Sender<events::AppEvent>& ui_tx) {
  // Name and author come from the installed theme, as the caller knows only its id.
  auto installed = plugins::install_theme_by_id(api_base, id, themes_dir, fonts_dir);
  Result<ev::InstalledTheme> result = installed ? Result<ev::InstalledTheme>(ev::InstalledTheme{installed->name,
                                                                                              installed->author})
                                                : std::unexpected(installed.error());
  (void)ui_tx.send(ev::ThemeInstallDone{std::move(result)});
}

// The closure must own everything it uses, since the caller may have returned before the thread
// runs; the body then borrows from the closure. On false no event will follow, so the caller has
// to report the failure itself. The service address is asked for on the new thread.
bool start_plugin_download_job(std::string id, std::filesystem::path plugins_dir,
                               events::Sender<events::AppEvent> ui_tx) {
  return start_detached([id = std::move(id), dir = std::move(plugins_dir), ui_tx = std::move(ui_tx)] {
    plugin_download_body(service_settings::api_base(), id, dir, ui_tx);
  });
}

bool start_theme_install_job(std::string id, std::filesystem::path themes_dir, std::filesystem::path fonts_dir,
                             events::Sender<events::AppEvent> ui_tx) {
  return start_detached([id = std::move(id), themes = std::move(themes_dir), fonts = std::move(fonts_dir),
                         ui_tx = std::move(ui_tx)] {
    theme_install_body(service_settings::api_base(), id, themes, fonts, ui_tx);
  });
}

bool start_catalog_fetch_job(events::Sender<events::AppEvent> ui_tx) {
  return start_detached([ui_tx = std::move(ui_tx)] { plugin_catalog_fetch_body(service_settings::api_base(), ui_tx); });
}

// Banners come from the site's address, not the API's as in the other jobs.
bool start_banner_fetch_job(std::string banner_path, fs::path cache_dir, events::Sender<events::AppEvent> ui_tx) {
  return start_detached([path = std::move(banner_path), dir = std::move(cache_dir), ui_tx = std::move(ui_tx)] {
    catalog_banner_fetch_body(service_settings::site_base(), path, dir, ui_tx);
  });
}

bool start_update_check_job(std::string body, events::Sender<events::AppEvent> ui_tx) {
  return start_detached([body = std::move(body), ui_tx = std::move(ui_tx)] {
    plugin_update_check_body(service_settings::api_base(), body, ui_tx);
  });
}

// The whole job moves into the closure, so later changes to the caller's plugin records cannot
// affect a running update.
bool start_update_download_job(PluginUpdateJob job, events::Sender<events::AppEvent> ui_tx) {
  return start_detached([job = std::move(job), ui_tx = std::move(ui_tx)] {
    plugin_update_download_body(service_settings::api_base(), job, ui_tx);
  });
}

}  // namespace vk::shell
