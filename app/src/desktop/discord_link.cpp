/*
 * Trades a typed code and the player id from the game's log for the names of linked accounts, and
 * keeps those names in a JSON file. Each frame first drains finished results into the state, then
 * draws the row, whose button or Enter key starts a detached thread for the blocking request. That
 * thread works on copies and hands back one result through the channel, so the state needs no
 * lock. The busy flag spans the time from start to result and keeps the row from starting a second
 * request. The state must come from the load function, which creates the channel.
 */
#include "desktop/discord_link.h"

#include <fcntl.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>

#include "formats/json_node.h"
#include "game/game_discovery.h"
#include "i18n/lookup.h"
#include "launch_log/snapshot.h"
#include "net/http_client.h"
#include "tracker/app_token.h"
#include "tracker/primary_id.h"
#include "ui/ui_fonts.h"
#include "utils/files.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/threads.h"
#include "utils/version.h"

namespace vk::desktop {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr size_t kReplyLimit = 65536;
constexpr size_t kServiceTextChars = 512;
// Far beyond any list of names; a larger file is not read.
constexpr size_t kFileLimit = 1 << 20;

// The file when it is a regular file within the limit; opened without
// blocking, so a FIFO in its place cannot hold the UI thread.
std::optional<std::string> read_small_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // The check is made on the open descriptor, not the path, so it describes the same file that is
  // then read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    std::array<char, 8192> buf{};
    // Only reaching the end of the file fills the result. A file of exactly 1048576 bytes still
    // gets the read that returns 0 and is accepted; one byte more ends the loop with nothing.
    while (data.size() <= kFileLimit) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(data);
        break;
      }
      data.append(buf.data(), static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// Compares exact bytes, so names differing only in case are both kept. The linear search preserves
// the order in which names arrived.
void add_unique(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

std::string service_text(const std::string& s) { return std::string(text::utf8_prefix_chars(s, kServiceTextChars)); }

// The first of the keys whose top-level value is a string.
std::optional<std::string> first_string(const Json& reply, std::initializer_list<const char*> keys) {
  if (!reply.is_object()) return std::nullopt;
  // The order of the keys is their priority. A key holding a number or an object is passed over
  // for the next one, but an empty string counts as found.
  for (const char* key : keys) {
    auto it = reply.find(key);
    if (it != reply.end() && it->is_string()) return service_text(it->get_ref<const std::string&>());
  }
  return std::nullopt;
}

// Every "display_name" string at any depth, in document order.
void collect_names(const Json& value, std::vector<std::string>& names) {
  if (value.is_object()) {
    if (auto it = value.find("display_name"); it != value.end() && it->is_string()) {
      std::string_view name = text::trim(it->get_ref<const std::string&>());
      if (!name.empty()) add_unique(names, name);
    }
    // The walk also enters the "display_name" member itself: a string there matches neither branch
    // and ends the recursion, while an object or array there is searched further.
    for (const auto& [key, member] : value.items()) collect_names(member, names);
  } else if (value.is_array()) {
    for (const auto& element : value) collect_names(element, names);
  }
}

// The reply body as JSON: blank is null; text that is not UTF-8 or not JSON fails.
struct DecodeError {
  bool read = false;  // the text could not be read, else it did not parse
  std::string message;
};

std::expected<Json, DecodeError> decode_reply(const http::GetResponse& response) {
  if (response.body_error) return std::unexpected(DecodeError{true, *response.body_error});
  if (!text::is_valid_utf8(response.body)) {
    return std::unexpected(DecodeError{true, "stream did not contain valid UTF-8"});
  }
  // With null, the later lookups find no error, name or message, so a blank reply with a status
  // below 400 still counts as a successful link.
  if (text::trim(response.body).empty()) return Json(nullptr);
  auto parsed = json::parse_json(response.body);
  if (!parsed) return std::unexpected(DecodeError{false, parsed.error().message});
  return std::move(*parsed);
}

void set_status(DiscordLinkState& state, std::string_view id) { state.status = i18n::i18n_text(id); }

bool game_running(const DiscordLinkEnvironment& environment) {
  return environment.game_running ? environment.game_running() : game_discovery::is_rocket_league_running();
}

int link_code_edit(ImGuiInputTextCallbackData* data) {
  // The field counts characters, not bytes.
  std::string_view text(data->Buf, static_cast<size_t>(data->BufTextLen));
  // Finds how many bytes the first 64 characters take and deletes the rest. With 65 characters of
  // two bytes each, 128 of the 130 bytes stay and the last two go.
  size_t keep = text::utf8_prefix_chars(text, kLinkCodeChars).size();
  if (keep < text.size()) data->DeleteChars(static_cast<int>(keep), static_cast<int>(text.size() - keep));
  return 0;
}

void strong_label(const std::string& text) {
  ImFont* heading = ui::ui_fonts().heading;
  // Push and pop hang on the same pointer, so the font stack stays balanced when there is no
  // heading font.
  if (heading) ImGui::PushFont(heading);
  ImGui::TextUnformatted(text.c_str());
  if (heading) ImGui::PopFont();
}

}  // namespace

std::vector<std::string> parse_linked_accounts(std::string_view text) {
  std::vector<std::string> names;
  if (!text::is_valid_utf8(text)) return names;
  auto parsed = json::parse_json(text);
  if (!parsed || !parsed->is_array()) return names;
  // All elements are checked before any is taken, so one number among the names gives an empty
  // list, not a partial one.
  for (const auto& element : *parsed) {
    if (!element.is_string()) return {};
  }
  for (const auto& element : *parsed) {
    std::string_view name = text::trim(element.get_ref<const std::string&>());
    if (!name.empty()) add_unique(names, name);
  }
  return names;
}

std::string linked_accounts_text(const std::vector<std::string>& names) {
  // The replace handler swaps invalid UTF-8 for the replacement character, where the default
  // handler would throw.
  return Json(names).dump(2, ' ', false, Json::error_handler_t::replace);
}

DiscordLinkState load_discord_link_state(const fs::path& data_dir, std::shared_ptr<events::Waker> waker) {
  DiscordLinkState state;
  auto [tx, rx] = events::make_channel<DiscordLinkResult>(std::move(waker));
  state.sender = std::move(tx);
  state.receiver = std::move(rx);
  set_status(state, "discord-link-status-ready");
  state.file_path = data_dir / kLinkedAccountsFile;
  if (auto text = read_small_file(state.file_path)) state.linked_accounts = parse_linked_accounts(*text);
  return state;
}

void take_discord_link_results(DiscordLinkState& state) {
  // Takes everything waiting without blocking. A failure leaves the typed code in place so the
  // player can try again; a success clears it.
  while (auto result = state.receiver.try_recv()) {
    state.busy = false;
    if (!*result) {
      state.status = result->error();
      continue;
    }
    for (const auto& name : (*result)->names) add_unique(state.linked_accounts, name);
    state.code.clear();
    if ((*result)->message) {
      state.status = *(*result)->message;
    } else {
      set_status(state, "discord-link-status-linked");
    }
    // With no names known there is nothing to save, and the file is left as it was.
    if (state.linked_accounts.empty()) continue;
    // Replaced whole: a half-written file would read as an empty list.
    if (auto written = files::write_whole(state.file_path, linked_accounts_text(state.linked_accounts)); !written) {
      // Overwrites the success text set above. The new names stay in the list for this run even
      // though they were not saved.
      state.status = i18n::i18n_text("discord-link-status-save-failed") +
                     " Could not save linked accounts: " + written.error().message;
    }
  }
}

// Does not look at busy itself: the row returns before calling this while a request runs, and
// another caller must do likewise.
void start_discord_link(DiscordLinkState& state) {
  std::string code(text::trim(state.code));
  if (code.empty()) {
    set_status(state, "discord-link-status-code-required");
    return;
  }
  if (!game_running(state.environment)) {
    set_status(state, "discord-link-status-game-required");
    return;
  }
  state.busy = true;
  set_status(state, "discord-link-status-linking");
  // Everything is captured by value, so the thread never touches the state, which the UI thread
  // goes on changing.
  auto thread = threads::spawn("discord-account-link",
                               [code = std::move(code), tx = state.sender, environment = state.environment] {
                                 tx.send(request_discord_link(code, environment));
                               });
  if (!thread) {
    // No thread means no result will ever arrive to clear the flag, so it is cleared here;
    // otherwise the field would stay locked.
    state.busy = false;
    set_status(state, "discord-link-status-start-failed");
    return;
  }
  thread->detach();
}

void discord_link_row(DiscordLinkState& state) {
  ImGui::TextUnformatted(i18n::i18n_text("discord-link-code").c_str());
  ImGui::SameLine();
  // Room for 64 characters of up to four bytes each.
  std::array<char, kLinkCodeChars * 4 + 1> buffer{};
  // The copy stops at 256 of the 257 bytes, so the zero-filled last byte always ends the string.
  std::copy_n(state.code.data(), std::min(state.code.size(), buffer.size() - 1), buffer.data());
  ImGui::SetNextItemWidth(180);
  ImGui::BeginDisabled(state.busy);
  // Read-only as well: a disabled field can still take the keyboard focus.
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit | (state.busy ? ImGuiInputTextFlags_ReadOnly : 0);
  if (ImGui::InputText("##discord_link_code", buffer.data(), buffer.size(), flags, &link_code_edit)) {
    state.code = buffer.data();
  }
  // Must directly follow the input field, since it asks about the last item drawn. Enter counts
  // only in the frame where the field loses focus, so the key pressed elsewhere starts nothing.
  bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
  ImGui::EndDisabled();
  // Returns only after EndDisabled, which has to match BeginDisabled in every frame. The button is
  // not drawn during a request.
  if (state.busy) return;
  ImGui::SameLine();
  bool clicked = ImGui::Button(i18n::i18n_text("discord-link-button").c_str());
  if (clicked || entered) start_discord_link(state);
}

void discord_link_ui(DiscordLinkState& state) {
  // Draining comes first so that a result shows in the same frame it is taken.
  take_discord_link_results(state);
  strong_label(i18n::i18n_text("discord-link-heading"));
  ImGui::TextUnformatted(i18n::i18n_text("discord-link-instruction").c_str());
  discord_link_row(state);
  ImGui::TextUnformatted(state.status.c_str());
  if (state.linked_accounts.empty()) return;
  ImGui::Dummy(ImVec2(0, 8));
  strong_label(i18n::i18n_text("discord-linked-accounts"));
  for (const auto& name : state.linked_accounts) ImGui::TextUnformatted(name.c_str());
}

DiscordLinkResult request_discord_link(std::string_view code, const DiscordLinkEnvironment& environment) {
  // Asked again although the button's action already did: this runs later on another thread, and
  // the game may have closed since.
  if (!game_running(environment)) return std::unexpected(i18n::i18n_text("discord-link-status-game-required"));

  launch_log::SnapshotOptions options;
  options.path = environment.log_path;
  options.probe = false;
  options.environment = "INT";
  // The snapshot gets the same answer source as the check above, so a supplied function governs
  // both.
  if (environment.game_running) options.game_running = environment.game_running;
  launch_log::LaunchLogInfo info = launch_log::launch_log_snapshot(options);
  const auto& primary_id = info.session.primary_id;
  if (!primary_id || text::trim(*primary_id).empty() || !tracker::parse_primary_id(*primary_id)) {
    return std::unexpected(i18n::i18n_text("discord-link-status-player-required"));
  }

  auto token = tracker::app_token_now();
  if (!token) return std::unexpected(token.error().message);

  Json body = Json::object();
  body["token"] = std::string(text::trim(code));
  body["platform_id"] = *primary_id;

  http::Request request;
  request.url = service_settings::api_base() + "/discord/link";
  request.method = "POST";
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.origin_headers = {{"X-App-Token", *token}};
  request.headers = {{"Accept", "application/json"},
                     {"User-Agent", "Vostel/" + std::string(kVersion)},
                     {"Content-Type", "application/json"}};
  request.timeout = std::chrono::seconds(15);
  request.max_body = kReplyLimit;
  auto response = http::http_request(request);
  if (!response) return std::unexpected("Discord link request failed: " + response.error().message);

  auto reply = decode_reply(*response);
  // The status is judged before a decoding failure is reported. An HTML page with status 502
  // therefore gives "returned HTTP 502." and not a complaint about invalid JSON.
  if (response->status >= 400) {
    if (reply) {
      if (auto text = first_string(*reply, {"error", "message", "status"})) return std::unexpected(*text);
    }
    return std::unexpected("Discord link request returned HTTP " + std::to_string(response->status) + ".");
  }
  if (!reply) {
    if (reply.error().read) return std::unexpected("Could not read Discord link response: " + reply.error().message);
    return std::unexpected("Invalid Discord link response: " + reply.error().message);
  }
  // A string under "error" means failure even when the HTTP status reports success.
  if (auto error = first_string(*reply, {"error"})) return std::unexpected(*error);

  DiscordLinkSuccess success;
  collect_names(*reply, success.names);
  success.message = first_string(*reply, {"message", "status"});
  return success;
}

}  // namespace vk::desktop
