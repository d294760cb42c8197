// Blocking HTTP requests for the game-data clients (profiles, the publisher's
// configuration) and the maker's services: one fresh connection per request,
// an overall time limit, a cap on the body, and the extra CA file of the
// service settings trusted. Secret headers never follow a redirect to another
// scheme, host or port.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace vk::http {

struct GetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::chrono::milliseconds timeout{15000};                  // the whole request
  size_t max_body = std::numeric_limits<size_t>::max();      // bytes past this are never read
  bool follow_redirects = true;
  std::string method = "GET";
  std::optional<std::string> body;  // sent as given
  // Headers (a token) sent only while the URL keeps the first URL's scheme,
  // host and port; a redirect elsewhere goes on without them.
  std::vector<std::pair<std::string, std::string>> origin_headers;
};
using Request = GetRequest;

struct GetResponse {
  long status = 0;
  std::string body;  // at most max_body bytes
  // Set when the status and headers arrived but reading the body failed.
  std::optional<std::string> body_error;
};

// Fails only when no response arrived (name resolution, connection, TLS,
// time-out), with the transfer library's text.
Result<GetResponse> http_get(const GetRequest& request);
inline Result<GetResponse> http_request(const Request& request) { return http_get(request); }

// The transfer library's text for a response with an error status (400 and
// above), for callers that treat such a response as a failure.
std::string status_error_text(long status);

// Both absolute URLs name the same scheme, host and port (a missing port is
// the scheme's own); false when either cannot be read.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace vk::http
