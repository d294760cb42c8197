// The user's credential store: named secrets kept together in one file,
// sealed with the user's SecretBox ($XDG_CONFIG_HOME/vostel-kova/credentials).
// Nothing here logs or returns a secret in an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::credentials {

inline constexpr std::string_view kFileName = "credentials";

// The secret kept under the name; none when the store holds none, does not
// exist yet, or was sealed under another key. Fails when the store or the
// key cannot be read.
Result<std::optional<std::string>> get_secret(std::string_view name);

// Keeps the secret under the name, replacing an older one. A store that was
// sealed under another key cannot be read by anyone, so it starts afresh.
Result<void> set_secret(std::string_view name, std::string_view secret);

}  // namespace vk::credentials
