// The error half of every fallible call: a message fit to show the user.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vk {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace vk
