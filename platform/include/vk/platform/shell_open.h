// Opening a link or a file with the user's default program.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vk::platform {

// Gets the opener's exit status (128 + the signal when a signal ended it),
// on a thread of its own, once the opener has ended.
using OpenerExit = std::function<void(int status)>;

// Hands the address to xdg-open (started with an argument list, never a shell)
// and does not wait for it. Fails when xdg-open cannot start; how it ended
// goes to on_exit when one is given.
std::expected<void, std::string> open_with_default_handler(std::string_view address, OpenerExit on_exit = {});

}  // namespace vk::platform
