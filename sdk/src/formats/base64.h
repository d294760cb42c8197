// Base64 (the standard alphabet, with padding) for binary data kept in text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::base64 {

std::string encode(std::string_view bytes);

// The bytes of well-formed Base64 (length a multiple of four, padding only at
// the end, no white space); none for anything else.
std::optional<std::string> decode(std::string_view text);

}  // namespace vk::base64
