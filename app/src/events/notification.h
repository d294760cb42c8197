// One notice of the maker's notice feed, as the notices checker reports it
// and the main window's banner offers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vk::events {

struct Notification {
  uint64_t id = 0;
  std::string message;
  std::optional<std::string> link;
  std::optional<std::string> link_text;
};

}  // namespace vk::events
