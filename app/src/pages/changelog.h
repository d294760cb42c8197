// The release notes of the newest release, shown once after an update: the
// rows of one entry and the closable window that holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "events/update_info.h"

namespace vk::pages {

enum class ChangelogTag { none, added, fixed, removed };

struct ChangelogRow {
  ChangelogTag tag = ChangelogTag::none;
  std::string text;
  bool operator==(const ChangelogRow&) const = default;
};

// One row per line that is not blank, in the notes' order; "[Added]",
// "[Fixed]" and "[Removed]" (exact case) at a line's start become its tag.
std::vector<ChangelogRow> changelog_rows(std::string_view changelog);

// The heading, the date when there is one, then the rows.
void changelog_entry_ui(const events::ChangelogEntry& entry);

// The window "Change Log" around the entry; false once the user closed it.
bool changelog_window_ui(const events::ChangelogEntry& entry);

}  // namespace vk::pages
