// The program's version, the one place it is written.
#pragma once

#include <string_view>

namespace vk {

inline constexpr std::string_view kVersion = "2.2.7";

}  // namespace vk
