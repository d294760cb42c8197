/*
 * Builds I/O and parse errors and their display text; an errno value is first wrapped as a
 * generic-category code, so both I/O factories share one path.
 */
#include "utils/sdk_error.h"

#include <utility>

namespace vk {

SdkError SdkError::io(std::error_code ec) { return SdkError{Kind::Io, ec.message(), ec}; }

SdkError SdkError::io_errno(int err) { return io(std::error_code(err, std::generic_category())); }

SdkError SdkError::parse(std::string message) { return SdkError{Kind::Parse, std::move(message), {}}; }

std::string sdk_error_display(const SdkError& error) {
  return (error.kind == SdkError::Kind::Io ? "io error: " : "parse error: ") + error.message;
}

}  // namespace vk
