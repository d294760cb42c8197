// Primary ids: the game's player id text, "platform|account id|number".
// Bots carry ids that say "unknown" or have no "|"; these helpers tell them
// apart, tag the platform for display and split an id into its fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::tracker {

struct PrimaryId {
  std::string platform;  // lower-cased
  std::string id;        // as written, not trimmed
  std::string number;    // the third field; "0" when the id has two fields
};

// True for the empty text, any text that holds "unknown" in any letter case,
// and a text with no "|".
bool is_bot_primary_id(std::string_view primary_id);

// "[BOT]", "[Steam]", "[Epic]", "[Xbox]", "[PSN]", "[Switch]" or "[?]".
std::string_view platform_tag(std::string_view primary_id);

// None for a bot id or a text of fewer than two fields; fields past the third
// are ignored.
std::optional<PrimaryId> parse_primary_id(std::string_view primary_id);

}  // namespace vk::tracker
