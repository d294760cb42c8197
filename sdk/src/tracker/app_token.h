// The X-App-Token header value for requests to the maker's services: a
// time-based one-time password (30-second steps, 8 digits, HMAC-SHA-1) made
// from the request key, sent as the MD5 hex digest of its digits.
// Nothing is kept between calls; the key is never logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::tracker {

// The token for the Unix time in whole seconds, from a Base32 key (RFC 4648
// alphabet, no padding; white space and "-" between characters are skipped).
// Fails with "system clock is before Unix epoch" for a negative time,
// "request key must be Base32 encoded" or "request key is missing".
Result<std::string> app_token_at(std::string_view key, std::int64_t unix_seconds);

// The token for now, keyed with the request key setting (VOSTEL_REQUEST_KEY).
Result<std::string> app_token_now();

}  // namespace vk::tracker
