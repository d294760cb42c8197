// Discord Rich Presence: one thread ("discord-presence") owns the connection
// to the local Discord client (its local pipe, Discord's own framing) for the
// whole run. The UI thread only sends commands to it; the worker connects,
// drops repeated requests, writes SET_ACTIVITY frames and clears what it
// showed when presence is switched off or the program quits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "events/channel.h"
#include "utils/error.h"

namespace vk::desktop {

// The presence as the program wants it shown. Texts are trimmed and hold at
// most 128 bytes of UTF-8.
struct PresenceActivity {
  std::string name;
  std::string details;
  std::string state;
  std::uint64_t start = 0;  // Unix seconds; shown as elapsed time
  bool operator==(const PresenceActivity&) const = default;
};

// A presence text: trimmed, then cut at the last character boundary within 128 bytes.
std::string presence_text(std::string_view text);

// The activity with its texts made presence texts.
PresenceActivity make_presence_activity(std::string_view name, std::string_view details, std::string_view state,
                                        std::uint64_t start);

namespace presence_command {
struct Clear {};
struct SetEnabled {
  bool enabled = false;
};
struct Update {
  PresenceActivity activity;
};
struct Stop {};
}  // namespace presence_command

using DiscordPresenceCommand = std::variant<presence_command::Clear, presence_command::SetEnabled,
                                            presence_command::Update, presence_command::Stop>;

// How the worker reaches Discord. The defaults come from the service settings.
struct DiscordIpcOptions {
  // Discord's application id; none or anything but decimal digits: never connect.
  std::optional<std::string> client_id;
  // Only a socket served by this user is used, so another account cannot
  // read the presence through a shared folder.
  std::uint32_t peer_uid = 0;
  std::uint32_t pid = 0;      // reported in every SET_ACTIVITY
  std::string website_url;    // the first button
  std::string community_url;  // the second button
  std::chrono::milliseconds handshake_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  // The wait for a command between synchronisations.
  std::chrono::milliseconds idle_wait{10000};
};

DiscordIpcOptions default_discord_ipc_options();

// The socket paths to try, in order: discord-ipc-0 to -9, each first in the
// first set of XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP (else /tmp), then in the
// Flatpak and Snap folders under XDG_RUNTIME_DIR.
std::vector<std::filesystem::path> discord_socket_candidates();

// The SET_ACTIVITY payload (compact JSON) for an activity, or for clearing
// with none.
std::string set_activity_payload(const std::optional<PresenceActivity>& activity, std::uint64_t nonce,
                                 const DiscordIpcOptions& options);

struct WorkerShared;

// The UI thread's handle: the command channel's sending end and the thread.
class DiscordPresence {
 public:
  DiscordPresence() = default;
  DiscordPresence(DiscordPresence&&) noexcept = default;
  DiscordPresence& operator=(DiscordPresence&&) noexcept;
  ~DiscordPresence();

  events::Sender<DiscordPresenceCommand> commands;
  std::optional<std::jthread> thread;
  std::shared_ptr<WorkerShared> shared;
};

// Starts the worker; a thread that cannot start leaves a handle whose commands go nowhere.
DiscordPresence spawn_discord_presence(bool enabled, DiscordIpcOptions options = default_discord_ipc_options());

// Sends Update with the texts and the current time as start.
void send_presence_update(const DiscordPresence& presence, std::string_view name, std::string_view details,
                          std::string_view state);
// A plain send; a worker that is gone is ignored.
void send_presence_command(const DiscordPresence& presence, DiscordPresenceCommand command);

// Sends Stop and waits for the worker to clear the presence and end, at most
// two seconds (a peer that never answers cannot hold the quit). Later calls
// only send a Stop nobody reads.
void stop_discord_presence(DiscordPresence& presence);

}  // namespace vk::desktop
