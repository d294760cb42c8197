// Blocking HTTP GET for the game-data clients (profiles, the publisher's
// configuration): one fresh connection per request, an overall time limit, a
// cap on the body, and the extra CA file of the service settings trusted.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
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
};

struct GetResponse {
  long status = 0;
  std::string body;  // at most max_body bytes
  // Set when the status and headers arrived but reading the body failed.
  std::optional<std::string> body_error;
};

// Fails only when no response arrived (name resolution, connection, TLS,
// time-out), with the transfer library's text.
Result<GetResponse> http_get(const GetRequest& request);

}  // namespace vk::http
