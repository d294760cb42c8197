// The Discord account link: the player types the code the maker's Discord
// server gave them, a short-lived thread ("discord-account-link") sends it
// with the game's player id to the maker's service, and the display names of
// the linked accounts are kept in discord_linked_accounts.json. The state and
// its section of the Settings page live on the UI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/channel.h"
#include "utils/error.h"

namespace vk::desktop {

struct DiscordLinkSuccess {
  std::vector<std::string> names;
  std::optional<std::string> message;
};

// Success, or the failure's message text.
using DiscordLinkResult = std::expected<DiscordLinkSuccess, std::string>;

// What a link request asks of the system; tests give their own.
struct DiscordLinkEnvironment {
  std::function<bool()> game_running;             // none: the process list
  std::optional<std::filesystem::path> log_path;  // none: the game's Launch.log
};

struct DiscordLinkState {
  // Each request sends its one result on a clone of sender; sends wake the UI.
  events::Sender<DiscordLinkResult> sender;
  events::Receiver<DiscordLinkResult> receiver;
  std::string code;
  std::string status;
  std::vector<std::string> linked_accounts;  // unique, in the order first seen
  std::filesystem::path file_path;
  bool busy = false;
  DiscordLinkEnvironment environment;
};

inline constexpr std::string_view kLinkedAccountsFile = "discord_linked_accounts.json";
// The code field takes this many characters.
inline constexpr size_t kLinkCodeChars = 64;

// Reads the linked accounts of the data directory; a missing or unreadable
// file gives an empty list. The waker is poked by every result.
DiscordLinkState load_discord_link_state(const std::filesystem::path& data_dir,
                                         std::shared_ptr<events::Waker> waker = nullptr);

// The names of a linked-accounts file: trimmed, blank ones and repeats left
// out; anything but a JSON array of strings gives none.
std::vector<std::string> parse_linked_accounts(std::string_view text);
// The file's text: pretty JSON, two-space indent, no final newline.
std::string linked_accounts_text(const std::vector<std::string>& names);

// Takes the finished results into the state (and the file).
void take_discord_link_results(DiscordLinkState& state);

// The Link button's action: refuses an empty code or a closed game with a
// status, else starts the request thread.
void start_discord_link(DiscordLinkState& state);

// The whole section for one frame: results, heading, instruction, the input
// row, the status and the linked accounts.
void discord_link_ui(DiscordLinkState& state);
// The code field and the Link button.
void discord_link_row(DiscordLinkState& state);

// The blocking request of one link.
DiscordLinkResult request_discord_link(std::string_view code, const DiscordLinkEnvironment& environment = {});

}  // namespace vk::desktop
