// AppEvent: the one message type of the UI event channel and the control
// channel. Workers send one event per result; the UI thread applies it.
// Variants keep their declared order; each subsystem adds its own variants
// in that order when its payload types exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events/notification.h"
#include "events/toast_style.h"
#include "events/update_info.h"
#include "save_file/system_settings.h"
#include "stats/event.h"
#include "stats/ws_command.h"
#include "utils/error.h"

namespace vk::events {

namespace ev {

struct NotificationFetched {
  Notification notification;
};
// One console line (or several, split at line feeds).
struct Log {
  std::string text;
};
// One decoded Stats API message of a running match.
struct GameEvent {
  stats::StatsEvent event;
};
struct RlStatus {
  bool rl_open = false;
  bool api_open = false;
  std::optional<std::string> root_dir;
};
struct StatsApiInitialised {};
// The game's window mode; unknown_value holds what an unrecognised mode read.
struct WindowMode {
  save_file::GameWindowMode mode = save_file::GameWindowMode::Unknown;
  int64_t unknown_value = 0;
};
struct ToggleVisibility {};
struct TrayToggleVisibility {};
struct TrayQuit {};
// The program was started again: the running window shows and comes to the front.
struct ShowMainWindow {};
// The captured key's name; none when the capture ended without a key.
struct HotkeyCaptured {
  std::optional<std::string> key;
};
struct Topmost {
  bool on = false;
};
struct Toast {
  std::string slug;
  std::string name;
  std::string text;
  ToastStyle style;
};
// Which callback a plugin's HTTP result goes to; each takes (request id,
// status, text).
enum class HttpReplyKind : uint8_t { response, download, redirect, upload };
constexpr const char* http_reply_callback(HttpReplyKind kind) {
  switch (kind) {
    case HttpReplyKind::response: return "on_http_response";
    case HttpReplyKind::download: return "on_http_download_response";
    case HttpReplyKind::redirect: return "on_http_redirect_response";
    case HttpReplyKind::upload: return "on_http_upload_response";
  }
  return "on_http_response";
}
// The result of a plugin's HTTP request: the body, the downloaded bytes or
// the redirect's location, as one Lua string.
struct PluginHttpReply {
  HttpReplyKind kind = HttpReplyKind::response;
  std::string slug;
  std::string req_id;
  uint16_t status = 0;
  std::string text;
};
struct PluginAssetImported {
  std::string slug;
  std::string req_id;
  std::optional<std::string> name;
  std::optional<std::string> error;
};
struct PluginHttpResult {
  std::string slug;
  std::string req_id;
  uint16_t status = 0;
  std::vector<uint8_t> body;
  std::string headers;
};
struct PluginWsOpen {
  std::string slug;
  std::string id;
};
struct PluginWsMessage {
  std::string slug;
  std::string id;
  std::string data;
};
struct PluginWsClose {
  std::string slug;
  std::string id;
  std::string reason;
};
// The members of a catalogue entry the catalogue page reads; a member that
// is missing or not text is none. The id is "plugin_id", or "id" only when
// "plugin_id" is absent; empty when neither gives text.
struct CatalogueEntry {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::string> version;
  std::optional<std::string> banner_path;
};
// The catalogue list: its entries when the reply is a JSON array, none for
// any other JSON value, or why no JSON arrived.
struct PluginFetch {
  Result<std::optional<std::vector<CatalogueEntry>>> result;
};
// A catalogue banner; empty bytes when the fetch failed.
struct PluginImage {
  std::string key;
  std::vector<uint8_t> bytes;
};
struct InstalledPlugin {
  std::string catalogue_id;
  std::string message;
};
struct PluginDownloadDone {
  Result<InstalledPlugin> result;
};
struct InstalledTheme {
  std::string name;
  std::string author;
};
struct ThemeInstallDone {
  Result<InstalledTheme> result;
};
struct AppUpdateFailed {
  std::string error;
};
// One entry of the update check's reply: the plugin's catalogue id (none
// when the entry names none) and its new version ("unknown" when missing).
struct PluginUpdate {
  std::optional<std::string> id;
  std::string version;
};
struct PluginUpdatesFound {
  Result<std::vector<PluginUpdate>> updates;
};
// The update check's offer: none when the running version is current.
struct AppUpdateFetched {
  std::optional<UpdateInfo> result;
};
// The newest release notes, asked for on the first start after an update.
struct ChangelogFetched {
  std::optional<ChangelogEntry> result;
};
// A success message or the download's error.
struct PluginAutoUpdateDone {
  std::string slug;
  bool was_enabled = false;
  Result<std::string> result;
};

// A command for the game's Stats API WebSocket.
struct SendWsCommand {
  stats::WsCommand command;
};

// The game lost the focus while overlays showed: the next frame hides them.
struct OverlaysMayNotShow {};

}  // namespace ev

using AppEvent =
    std::variant<ev::NotificationFetched, ev::Log, ev::GameEvent, ev::RlStatus, ev::StatsApiInitialised, ev::WindowMode,
                 ev::ToggleVisibility, ev::TrayToggleVisibility, ev::TrayQuit, ev::ShowMainWindow, ev::HotkeyCaptured,
                 ev::Topmost, ev::Toast, ev::PluginHttpReply, ev::PluginAssetImported, ev::PluginHttpResult,
                 ev::PluginWsOpen, ev::PluginWsMessage, ev::PluginWsClose, ev::PluginFetch, ev::PluginImage,
                 ev::PluginDownloadDone, ev::ThemeInstallDone, ev::AppUpdateFailed, ev::PluginUpdatesFound,
                 ev::PluginAutoUpdateDone, ev::SendWsCommand, ev::AppUpdateFetched, ev::ChangelogFetched,
                 ev::OverlaysMayNotShow>;

}  // namespace vk::events

namespace vk {
// The event variants are named ev::X everywhere in the program.
namespace ev = events::ev;
}  // namespace vk
