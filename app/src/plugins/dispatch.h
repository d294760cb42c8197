// Calling plugins after they started: ticks, game events, the results of the
// requests their host functions began, the drawing callbacks, and the
// queries the frame asks. A failure in a callback the host calls on its own
// account force-disables the plugin for the rest of the run (the enabled map
// is left alone); a failure in a drawing callback goes back to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/manager.h"
#include "ui/plugin_ui.h"

namespace vk::plugins {

// Results for one plugin, found by slug. Dropped without a trace when the
// plugin is missing, not running or has no such callback.
// The callbacks that take (request id, status, text): on_http_response,
// on_http_download_response, on_http_redirect_response, on_http_upload_response.
void dispatch_http_reply(PluginManager& manager, std::string_view slug, const char* callback,
                         std::string_view request_id, uint16_t status, std::string_view text);
void dispatch_http_result(PluginManager& manager, std::string_view slug, std::string_view request_id, uint16_t status,
                          const std::vector<uint8_t>& body, std::string_view headers);
void dispatch_asset_imported(PluginManager& manager, std::string_view slug, std::string_view request_id,
                             const std::optional<std::string>& name, const std::optional<std::string>& error);
// The WebSocket callbacks: on_ws_open (id), on_ws_message (id, data), on_ws_close (id, reason).
void call_plugin_callback_with_args(PluginManager& manager, std::string_view slug, std::string_view callback,
                                    std::string_view first, std::optional<std::string_view> second = std::nullopt);

// on_game_event of every running plugin, in list order, with a fresh table
// {event_type, data} per plugin; failures are applied after every plugin had
// the event.
void dispatch_game_event(PluginManager& manager, std::string_view event_type, const nlohmann::json& data);
void dispatch_game_event(PluginManager& manager, std::string_view event_type, const nlohmann::ordered_json& data);
// The same for an event of the game's Stats API, whose table also holds
// match_guid when the event has one.
void dispatch_match_event(PluginManager& manager, std::string_view event_type,
                          std::optional<std::string_view> match_guid, const nlohmann::json& data);
void dispatch_match_event(PluginManager& manager, std::string_view event_type,
                          std::optional<std::string_view> match_guid, const nlohmann::ordered_json& data);

// One on_tick pass when at least `interval` has passed since the last one.
void run_plugin_ticks(PluginManager& manager, std::chrono::steady_clock::duration interval);
bool any_plugin_has_on_tick(PluginManager& manager);
// Enabled, running, with an on_overlay function.
bool plugin_has_on_overlay(const LoadedPlugin& record);

// on_overlay(draw, width, height) of a running plugin (enabled or not). The
// Lua error's text comes back; the plugin keeps running.
std::optional<std::string> call_on_overlay_draw(PluginManager& manager, std::string_view slug, float width,
                                                float height);

// Whether a drawing callback's result is news for the console: an error is
// reported once, and again only after the callback succeeded or failed with
// another text (drawn every frame, it would otherwise flood the log). A
// success only forgets the last error.
bool report_callback_error(PluginManager& manager, std::string_view slug, std::string_view callback,
                           const std::optional<std::string>& error);

// One plugin's layer in the web-view overlay: its page (leading "/" removed;
// none when empty or holding "..") and whether the page takes clicks, or,
// without a page, its drawings.
struct OverlayLayer {
  std::string slug;
  std::filesystem::path assets_dir;
  std::optional<std::string> overlay_page;
  bool clickable = false;

  bool operator==(const OverlayLayer&) const = default;
};
std::optional<OverlayLayer> plugin_overlay_layer(const PluginManager& manager, const LoadedPlugin& record);

// on_window and on_settings of a running plugin, with the `ui` table, drawing
// into the region. The Lua error's text comes back; the plugin keeps running.
std::optional<std::string> call_on_window(PluginManager& manager, std::string_view slug, ui::UiRegion& region);
std::optional<std::string> call_on_settings(PluginManager& manager, std::string_view slug, ui::UiRegion& region);

// The console's `cvar` command, given the whole text as typed; the one line to print.
std::string run_cvar_console_command(PluginManager& manager, std::string_view text);

}  // namespace vk::plugins
