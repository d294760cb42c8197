// Blocking HTTP for every client of the program (game data, the maker's
// services, plugins): one request with a method, a body or a multipart form,
// headers sent in order, redirects followed by our own loop or not at all,
// and the final response's status, headers and body. Secret headers never
// follow a redirect to another scheme, host or port. Requests may share one
// cache of idle connections across threads. The extra CA file of the service
// settings is trusted beside the system's.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace vk::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body; a file part has a file name.
struct FormPart {
  std::string name;
  std::string content;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

// Idle connections kept for reuse by every request that names the cache.
class ConnectionCache;
std::shared_ptr<ConnectionCache> make_connection_cache();

inline constexpr int kMaxRedirects = 10;

struct Request {
  std::string url;
  std::string method = "GET";                 // sent as given
  std::optional<std::string> body;            // sent with any method, GET included
  std::optional<std::vector<FormPart>> form;  // multipart/form-data in place of a body
  Headers headers;                            // sent in this order; a name may repeat
  // Headers that carry a secret (a token), sent before `headers` and only
  // while the URL keeps the first URL's scheme, host and port; a redirect
  // elsewhere goes on without them.
  Headers origin_headers;
  // The User-Agent unless `headers` names one; none sends the library's.
  std::optional<std::string> user_agent;
  bool follow_redirects = true;                          // at most max_redirects
  int max_redirects = kMaxRedirects;
  // Every address, the first one's and each redirect's, must be https: any
  // other fails as a transport error before it is reached.
  bool https_only = false;
  // Proxies named by the environment are not used.
  bool no_proxy = false;
  // When set, a final response with a status below 300 streams its body here
  // piece by piece instead of into `body`; false stops the transfer, and the
  // response then carries a body_error.
  std::function<bool(std::string_view)> body_sink;
  std::chrono::milliseconds timeout{15000};              // the whole exchange, redirects included
  size_t max_body = std::numeric_limits<size_t>::max();  // bytes past this are never read
  std::shared_ptr<ConnectionCache> connections;          // none: a fresh connection, closed after
  // "host:port:address:port" entries that send a name to another address
  // (local set-ups and tests reach a named service this way).
  std::vector<std::string> connect_to;
};

struct Response {
  long status = 0;
  Headers headers;   // the final response's, in order, names as sent
  std::string body;  // at most max_body bytes
  // Set when the status and headers arrived but reading the body failed.
  std::optional<std::string> body_error;

  // The first value of a header, its name compared without ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Fails only when no response arrived (a header HTTP does not allow, name
// resolution, connection, TLS, time-out, too many redirects), with the
// transfer library's text or ours. A header that does not pass is refused
// before anything is sent.
Result<Response> http_request(const Request& request);

// The names the game-data clients use.
using GetRequest = Request;
using GetResponse = Response;
inline Result<GetResponse> http_get(const GetRequest& request) { return http_request(request); }

// The transfer library's text for a response with an error status (400 and
// above), for callers that treat such a response as a failure.
std::string status_error_text(long status);

// Both absolute URLs name the same scheme, host (without ASCII case) and
// port (a missing port is the scheme's own); false when either cannot be read.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace vk::http
