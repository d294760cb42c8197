// What the maker's update service offers: a newer release and the newest
// entry of the release notes, kept exactly as received.
#pragma once

#include <string>

namespace vk::events {

struct UpdateInfo {
  std::string version;
  std::string setup_url;
};

struct ChangelogEntry {
  std::string version;
  std::string changelog;
  std::string release_date;
};

}  // namespace vk::events
