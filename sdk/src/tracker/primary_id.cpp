/*
 * Sorts and splits player id texts. platform_tag and parse_primary_id first ask is_bot_primary_id,
 * so past that test the text is known to be non-empty and to hold at least one "|".
 */
#include "tracker/primary_id.h"

#include <vector>

#include "utils/text.h"

namespace vk::tracker {

bool is_bot_primary_id(std::string_view primary_id) {
  if (primary_id.empty()) return true;
  if (text::lower_for_ascii_match(primary_id).find("unknown") != std::string::npos) return true;
  return primary_id.find('|') == std::string_view::npos;
}

std::string_view platform_tag(std::string_view primary_id) {
  if (is_bot_primary_id(primary_id)) return "[BOT]";
  // Compares the whole first field in lower case, so "Steam|42|0" is tagged "[Steam]" and an
  // unlisted platform gets "[?]".
  std::string first = text::lower_for_ascii_match(primary_id.substr(0, primary_id.find('|')));
  if (first == "steam") return "[Steam]";
  if (first == "epic") return "[Epic]";
  if (first == "xboxone") return "[Xbox]";
  // Only the PS4 word is tagged; the newer console words are not.
  if (first == "ps4") return "[PSN]";
  if (first == "switch") return "[Switch]";
  return "[?]";
}

std::optional<PrimaryId> parse_primary_id(std::string_view primary_id) {
  if (is_bot_primary_id(primary_id)) return std::nullopt;
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Empty fields are kept: "epic|x|" has three fields and an empty number, while "epic|x" has two
  // and gets "0".
  while (true) {
    size_t bar = primary_id.find('|', start);
    fields.push_back(primary_id.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() < 2) return std::nullopt;
  return PrimaryId{text::lower_for_ascii_match(fields[0]), std::string(fields[1]),
                   fields.size() >= 3 ? std::string(fields[2]) : std::string("0")};
}

}  // namespace vk::tracker
