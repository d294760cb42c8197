// Opening a link or a file with the user's default program.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vk::platform {

// Hands the address to xdg-open (started with an argument list, never a shell)
// and does not wait for the program it opens. Fails when xdg-open cannot start.
std::expected<void, std::string> open_with_default_handler(std::string_view address);

}  // namespace vk::platform
