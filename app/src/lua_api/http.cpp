// vostel.http_*: each call checks its arguments on the UI thread, then one
// unnamed worker thread does the exchange and posts exactly one result event.
// Failures reach the plugin as status 0, never as Lua errors.
#include "lua_api/http.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "tracker/app_token.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::lua_api {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
constexpr std::chrono::seconds kTimeout{10};
// Files of a multipart form are read whole before sending; past this they are refused.
constexpr off_t kMaxFormFile = off_t{512} * 1024 * 1024;

// Guards g_connect_to, which is replaced as a whole by set_plugin_http_connect_to and copied into
// each new request. Workers use the copy in their request and need no lock.
std::mutex g_connect_to_mutex;
std::vector<std::string> g_connect_to;

// The idle connections both plugin clients reuse, made once.
const std::shared_ptr<http::ConnectionCache>& connection_cache() {
  // A function-local static is set up once even if several threads arrive together. Requests hold
  // the shared_ptr too, so the cache lives as long as any detached worker still uses it.
  static const auto cache = http::make_connection_cache();
  return cache;
}

// shared_http_client (follow) and no_redirect_http_client as request defaults.
http::Request plugin_request(bool follow_redirects) {
  // The base for all plugin requests: callers add URL, method, headers and body. The lock covers
  // just the final copy, and that copy is a snapshot, so later changes to the list do not reach a
  // request already built.
  http::Request r;
  r.user_agent = kUserAgent;
  r.timeout = kTimeout;
  r.follow_redirects = follow_redirects;
  r.connections = connection_cache();
  std::lock_guard lock(g_connect_to_mutex);
  r.connect_to = g_connect_to;
  return r;
}

// Accepts tab and 0x20 to 0x7E; an empty text passes. The cast is needed because char may be
// signed, which would make bytes from 0x80 up negative.
bool printable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

std::vector<uint8_t> to_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The caller's slug and a sender of its own, for the worker to keep.
struct Origin {
  std::string slug;
  events::Sender<events::AppEvent> events;
};

// Must run on the UI thread, where the context lives. The copies let a worker report back even if
// the plugin's state has gone in the meantime.
Origin origin(lua_State* L) {
  PluginHostContext& context = host_context(L);
  return Origin{context.slug, context.ui_events};
}

using ReplyKind = ev::HttpReplyKind;

// The results that carry (request id, status, one text): a body, downloaded
// bytes or a location.
void post_reply(const Origin& o, ReplyKind kind, std::string req_id, uint16_t status, std::string text) {
  o.events.send(ev::PluginHttpReply{kind, o.slug, std::move(req_id), status, std::move(text)});
}

// Call this last, once all arguments are checked. If no thread can be started the error is raised
// to the plugin and no event follows; otherwise the detached worker owns its captures and answers
// by event.
template <class F>
void start_worker(lua_State* L, F&& work) {
  auto thread = threads::spawn("", std::forward<F>(work));
  if (!thread) raise_error(L, thread.error().message);
  thread->detach();
}

// ---- the bodies of the workers ----

std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::string_view rest = *content_type;
  // Everything before the first semicolon is the media type and is skipped. `text/html;
  // Charset="ISO-8859-1"` leaves one parameter, which matches in any letter case and yields
  // ISO-8859-1 without its quotes. If charset appears twice, the first one counts.
  size_t semicolon = rest.find(';');
  while (semicolon != std::string_view::npos) {
    rest.remove_prefix(semicolon + 1);
    // Finds the end of this parameter, and with it the start of the next. For the last one it is
    // npos, and substr then takes all that is left.
    semicolon = rest.find(';');
    std::string_view parameter = text::trim(rest.substr(0, semicolon));
    if (text::istarts_with_ascii(parameter, "charset=")) {
      // 8 is the length of "charset=".
      std::string_view value = text::trim(parameter.substr(8));
      // The size test comes first because a value of one lone quote would make size() - 2 wrap
      // around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> convert_to_utf8(std::string_view body, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // A charset name iconv does not know gives nullopt, and decode_text_body then treats the body as
  // UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(body.data());
  size_t in_left = body.size();
  while (in_left > 0) {
    char* o = buffer;
    size_t o_left = sizeof buffer;
    size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    // Appended before the result is looked at: iconv may have converted a good stretch before it
    // stopped, and that output belongs ahead of any replacement character.
    out.append(buffer, sizeof buffer - o_left);
    if (rc == static_cast<size_t>(-1)) {
      // The output buffer was full. iconv has already advanced `in` and `in_left`, so the next
      // round carries on from there with an empty buffer.
      if (errno == E2BIG) continue;
      // A malformed or cut sequence: one replacement, then on past its first byte.
      out += "\xEF\xBF\xBD";
      // Skipping one byte guarantees progress, so the loop ends even on a body that is malformed
      // throughout.
      ++in;
      --in_left;
      // Puts the converter back in its initial shift state, which a bad sequence may have upset in
      // stateful charsets.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// `bytes` decides the outcome: present means success, even for an empty file, and `error` has
// meaning only when it is absent.
struct FileRead {
  std::optional<std::string> bytes;
  std::string error;
};

FileRead read_whole_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the regular-file test
  // below then refuses it. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, std::strerror(errno)};
  FileRead out;
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the file checked is the file read even
  // if the name is replaced in between. From here on all branches meet at the one close.
  if (::fstat(fd, &st) != 0) {
    out.error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    out.error = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    out.error = "not a regular file";
  } else if (st.st_size > kMaxFormFile) {
    out.error = "file too large";
  } else {
    std::string bytes;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.error = std::strerror(errno);
        break;
      }
      if (n == 0) {
        // The bytes are handed over at end of file alone, so an error halfway through never passes
        // a partial file off as whole.
        out.bytes = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<size_t>(n));
      // Repeated during the read because the file can grow after fstat reported its size.
      if (static_cast<off_t>(bytes.size()) > kMaxFormFile) {
        out.error = "file too large";
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

std::string guess_content_type(const std::string& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},     {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},      {"svg", "image/svg+xml"},   {"txt", "text/plain"},
      {"html", "text/html"},        {"htm", "text/html"},       {"css", "text/css"},
      {"csv", "text/csv"},          {"js", "text/javascript"},  {"json", "application/json"},
      {"xml", "application/xml"},   {"pdf", "application/pdf"}, {"zip", "application/zip"},
      {"gz", "application/gzip"},   {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},       {"webm", "video/webm"},
      {"toml", "application/toml"}, {"lua", "text/x-lua"},
  };
  // Goes by the name, not the content: "photo.JPG" gives ".JPG", loses its dot and matches jpg in
  // any case. "a.tar.gz" counts as gz, and a name without an extension gets the general binary
  // type.
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (const auto& [ext, type] : kTypes) {
    if (text::iequals_ascii(ext, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

// Runs the request; status 0 and the failure text when nothing came back.
struct Outcome {
  uint16_t status = 0;
  http::Response response;
  std::string failure;
};

// Turns a transport failure and a real response into one shape for the workers. A body cut off
// midway is emptied while its status stays, so a plugin can see 200 with an empty body.
Outcome run(const http::Request& request) {
  auto response = http::http_request(request);
  if (!response) return {0, {}, response.error().message};
  Outcome out;
  // The clamp keeps the cast to 16 bits from wrapping an odd status into a believable one: 65736
  // would otherwise become 200.
  out.status = static_cast<uint16_t>(std::clamp<long>(response->status, 0, 65535));
  out.response = std::move(*response);
  // A body that broke off after the status is no body at all.
  if (out.response.body_error) out.response.body.clear();
  return out;
}

// With status 0 the failure text takes the body's place, so the plugin gets a reason through the
// same field.
std::string text_body(const Outcome& o) {
  if (o.status == 0) return o.failure;
  return decode_text_body(o.response.body, o.response.header("Content-Type"));
}

// ---- the Lua functions ----

// GET, POST and PUT with the body read as text.
int send_for_text(lua_State* L, const char* method, bool with_body) {
  std::string req_id = arg_strict_text(L, 1);
  http::Request request = plugin_request(true);
  request.method = method;
  request.url = arg_strict_text(L, 2);
  // The headers' position depends on the method: argument 3 for GET, 4 for POST and PUT, where the
  // body takes 3.
  int next = 3;
  if (with_body) request.body = arg_strict_text(L, next++);
  request.headers = opt_text_table(L, next);
  // origin(L) is evaluated while the closure is made, still on the UI thread. The closure must not
  // capture L, because a Lua state cannot be used from two threads at once.
  start_worker(L, [o = origin(L), req_id = std::move(req_id), request = std::move(request)] {
    Outcome outcome = run(request);
    post_reply(o, ReplyKind::response, req_id, outcome.status, text_body(outcome));
  });
  return 0;
}

int http_get_async(lua_State* L) { return send_for_text(L, "GET", false); }
int http_post_async(lua_State* L) { return send_for_text(L, "POST", true); }
int http_put_async(lua_State* L) { return send_for_text(L, "PUT", true); }

int http_download_async(lua_State* L) {
  std::string req_id = arg_strict_text(L, 1);
  http::Request request = plugin_request(true);
  request.url = arg_strict_text(L, 2);
  request.headers = opt_text_table(L, 3);
  start_worker(L, [o = origin(L), req_id = std::move(req_id), request = std::move(request)] {
    Outcome outcome = run(request);
    // The body goes out as received, with no charset decoding or UTF-8 replacement, either of
    // which would damage binary downloads.
    post_reply(o, ReplyKind::download, req_id, outcome.status,
               outcome.status == 0 ? outcome.failure : outcome.response.body);
  });
  return 0;
}

int http_get_no_redirect_async(lua_State* L) {
  std::string req_id = arg_strict_text(L, 1);
  http::Request request = plugin_request(false);
  request.url = arg_strict_text(L, 2);
  request.headers = opt_text_table(L, 3);
  start_worker(L, [o = origin(L), req_id = std::move(req_id), request = std::move(request)] {
    Outcome outcome = run(request);
    // A failed exchange and a response without a usable Location both give an empty text, so the
    // status is what tells them apart.
    std::string location = outcome.status == 0 ? "" : usable_location(outcome.response);
    post_reply(o, ReplyKind::redirect, req_id, outcome.status, std::move(location));
  });
  return 0;
}

// PUT, POST, PATCH and DELETE in any case; everything else is a GET.
std::string method_from_text(const std::string& method) {
  std::string upper = text::ascii_upper(method);
  for (const char* known : {"POST", "PUT", "PATCH", "DELETE"}) {
    if (upper == known) return upper;
  }
  return "GET";  // HEAD, OPTIONS, the empty text and anything else
}

int http_request_async(lua_State* L) {
  std::string req_id = arg_strict_text(L, 1);
  http::Request request = plugin_request(true);
  request.method = method_from_text(arg_strict_text(L, 2));
  request.url = arg_strict_text(L, 3);
  request.body = opt_strict_text(L, 4);
  request.headers = opt_text_table(L, 5);
  // Decided from the URL before the worker starts. The request itself is moved into the closure,
  // so this cannot be read from it after that.
  bool wants_token = has_request_host_prefix(request.url);
  start_worker(L, [o = origin(L), req_id = std::move(req_id), request = std::move(request), wants_token]() mutable {
    if (wants_token) {
      auto token = tracker::app_token_now();
      // Without a token the request is not sent at all; the plugin still gets its one result, with
      // status 0 and the reason as the body.
      if (!token) {
        o.events.send(ev::PluginHttpResult{o.slug, req_id, 0, to_bytes(token.error().message), ""});
        return;
      }
      // Our own redirect loop keeps the token on the request host.
      request.origin_headers.emplace_back("X-App-Token", std::move(*token));
    }
    Outcome outcome = run(request);
    if (outcome.status == 0) {
      o.events.send(ev::PluginHttpResult{o.slug, req_id, 0, to_bytes(outcome.failure), "{}"});
      return;
    }
    // The headers travel as one JSON text beside the raw body bytes. Unlike send_for_text, this
    // call does not decode the body.
    std::string headers = response_headers_json(outcome.response.headers);
    o.events.send(ev::PluginHttpResult{o.slug, req_id, outcome.status, to_bytes(outcome.response.body), headers});
  });
  return 0;
}

int http_multipart_post_async(lua_State* L) {
  std::string req_id = arg_strict_text(L, 1);
  http::Request request = plugin_request(true);
  request.method = "POST";
  request.url = arg_strict_text(L, 2);
  auto fields = opt_text_table(L, 3);
  auto files = opt_text_table(L, 4);
  request.headers = opt_text_table(L, 5);
  start_worker(L, [o = origin(L), req_id = std::move(req_id), request = std::move(request), fields = std::move(fields),
                   files = std::move(files)]() mutable {
    std::vector<http::FormPart> form;
    // Fields come before files in the form. The worker owns both lists, so names and values are
    // moved rather than copied.
    for (auto& [name, value] : fields) form.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt});
    for (auto& [name, path] : files) {
      // Read on the worker, so a large or slow file does not hold up the UI thread. The first file
      // that cannot be read ends the whole upload before anything is sent.
      FileRead file = read_whole_file(path);
      if (!file.bytes) {
        post_reply(o, ReplyKind::upload, req_id, 0, fmt::format("failed to read file '{}': {}", path, file.error));
        return;
      }
      // Just the last part of the path is sent as the file name; the folders stay out of the form.
      std::string file_name = std::filesystem::path(path).filename().string();
      form.push_back({std::move(name), std::move(*file.bytes), std::move(file_name), guess_content_type(path)});
    }
    request.form = std::move(form);
    Outcome outcome = run(request);
    post_reply(o, ReplyKind::upload, req_id, outcome.status, text_body(outcome));
  });
  return 0;
}

// The last field is true throughout because every one of these functions takes its slug and sender
// from the context.
constexpr HostFunction kFunctions[] = {
    {"http_get_async", guarded<http_get_async>, true},
    {"http_post_async", guarded<http_post_async>, true},
    {"http_put_async", guarded<http_put_async>, true},
    {"http_download_async", guarded<http_download_async>, true},
    {"http_get_no_redirect_async", guarded<http_get_no_redirect_async>, true},
    {"http_request_async", guarded<http_request_async>, true},
    {"http_multipart_post_async", guarded<http_multipart_post_async>, true},
};

}  // namespace

// Replaces the whole list rather than adding to it; requests built after this call use the new
// entries.
void set_plugin_http_connect_to(std::vector<std::string> entries) {
  std::lock_guard lock(g_connect_to_mutex);
  g_connect_to = std::move(entries);
}

bool has_request_host_prefix(std::string_view url) {
  std::string base = service_settings::api_base();
  std::string_view rest = base;
  size_t scheme = rest.find("://");
  // A base without a scheme, or with an empty host, matches no URL, and such requests go out
  // without a token.
  if (scheme == std::string_view::npos) return false;
  rest.remove_prefix(scheme + 3);
  std::string_view host = rest.substr(0, rest.find_first_of(":/?#"));
  if (host.empty()) return false;
  // The closing slash ends the host name. Without it, a longer name that merely begins with the
  // same letters would match too.
  return url.starts_with(fmt::format("https://{}/", host));
}

std::string response_headers_json(const http::Headers& headers) {
  try {
    // The ordered variant keeps the headers in the order they came; the plain json object would
    // sort them by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers) {
      if (!printable(value)) continue;
      std::string lower = name;
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // Names are lowered so plugins can look them up in one spelling. A repeated header keeps its
      // first position and takes the last value.
      out[lower] = value;
    }
    // dump() throws on text that is not valid UTF-8, which a header name could still contain since
    // only values were tested. The plugin then gets an empty object.
    return out.dump();
  } catch (const std::exception&) {
    return "{}";
  }
}

// A named charset other than UTF-8 is converted first: byte E9 under ISO-8859-1 becomes C3 A9.
// With no charset, or one that is unknown, the body is read as UTF-8 with invalid parts replaced,
// so the result is valid text in each case.
std::string decode_text_body(std::string_view body, const std::optional<std::string>& content_type) {
  auto charset = charset_of(content_type);
  if (charset && !text::iequals_ascii(*charset, "utf-8") && !text::iequals_ascii(*charset, "utf8")) {
    if (auto converted = convert_to_utf8(body, *charset)) return text::utf8_lossy(*converted);
  }
  return text::utf8_lossy(body);
}

// A missing Location and one with bytes outside printable ASCII both come back empty; the value is
// otherwise passed on as sent, and a relative one is not resolved.
std::string usable_location(const http::Response& response) {
  auto location = response.header("Location");
  if (!location || !printable(*location)) return "";
  return *location;
}

void register_http(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
