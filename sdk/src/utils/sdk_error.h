// The support library's error: an operating-system I/O failure or a parse
// failure with its message. Users and plugins see it as "io error: {}" or
// "parse error: {}".
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace vk {

struct SdkError {
  enum class Kind { Io, Parse };
  Kind kind = Kind::Parse;
  // The system's own text for Io, the carried message for Parse.
  std::string message;
  // The system error behind an Io error; empty for Parse.
  std::error_code code;

  static SdkError io(std::error_code ec);
  static SdkError io_errno(int err);
  static SdkError parse(std::string message);
};

template <class T>
using SdkResult = std::expected<T, SdkError>;

// "io error: {}" or "parse error: {}".
std::string sdk_error_display(const SdkError& error);

}  // namespace vk
