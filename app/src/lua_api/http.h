// Plugin HTTP requests: the seven vostel.http_* functions start one worker
// thread per call over two shared clients (one that follows redirects, one
// that does not) and post one result event each. What the workers make of a
// response is here for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace vk::lua_api {

// "host:port:address:port" entries the plugin clients use from the next
// request on, so a named host can be reached at a local address (tests do).
void set_plugin_http_connect_to(std::vector<std::string> entries);

// True when the URL, byte for byte, starts with "https://<request host>/",
// the request host being the maker's web service's; only these get the token.
bool has_request_host_prefix(std::string_view url);

// The response headers as one compact JSON object: names in lower case,
// values only when every byte is a tab or printable ASCII, the last value of
// a repeated name at its first place.
std::string response_headers_json(const http::Headers& headers);

// A body as text, by the charset of its Content-Type (UTF-8 when there is
// none or it is unknown); malformed sequences become U+FFFD.
std::string decode_text_body(std::string_view body, const std::optional<std::string>& content_type);

// The Location value when every byte is a tab or printable ASCII, else "".
std::string usable_location(const http::Response& response);

}  // namespace vk::lua_api
