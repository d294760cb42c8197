/*
 * Turns events of the host into calls of Lua functions in the plugins' callbacks tables. A reply
 * for one plugin goes through dispatch_one, which finds it by slug; game events and ticks go
 * through call_every_plugin, which walks manager.records. Both take a function that pushes the
 * arguments and returns their count, run inside with_callbacks, which gives back a Lua error as
 * text. That error ends in a console line and stop_plugin, while call_on_overlay_draw hands it to
 * its caller, to be filtered by report_callback_error. The remaining functions look up fields of
 * the table for the frame or run the console's cvar command.
 */
#include "plugins/dispatch.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lua_api/host_api.h"
#include "lua_api/json_lua.h"
#include "plugin_host/cvar.h"
#include "plugins/plugin_calls.h"

namespace vk::plugins {

namespace {

// The length is passed along because a string_view need not end in a zero byte; zero bytes inside
// the text survive too.
void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// A Lua string holds any bytes, so a binary body reaches the plugin unchanged, without a text
// check or conversion.
void push_bytes(lua_State* L, const std::vector<uint8_t>& bytes) {
  lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An absent value still takes its place on the stack as nil, so the arguments after it keep their
// positions and the count stays fixed.
void push_optional(lua_State* L, const std::optional<std::string>& s) {
  if (s) {
    push_text(L, *s);
  } else {
    lua_pushnil(L);
  }
}

// Calls one plugin's callback with the arguments push_args leaves on the
// stack (it returns their count). A failure force-disables the plugin.
template <class PushArgs>
void dispatch_one(PluginManager& manager, std::string_view slug, const char* callback, PushArgs push_args) {
  // The slug is looked up at the time of the call, since a reply may arrive after its plugin was
  // stopped or the records were rebuilt.
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr || !record->enabled || !record->lua) return;
  auto error = with_callbacks(*record->lua, [&](lua_State* L) {
    if (!push_callback(L, callback)) return;
    int count = push_args(L);
    // The call is not protected here: a Lua error unwinds out of the lambda and with_callbacks
    // returns it as text. Nothing is kept of what the callback returns.
    lua_call(L, count, 0);
  });
  if (!error) return;
  post_line(manager, fmt::format("[Core] Critical Error in '{}' {}: {}. Force disabling.", record->manifest.name,
                                 callback, *error));
  // This still runs the plugin's on_unload before its state is dropped, so a plugin whose callback
  // failed gets one more call.
  stop_plugin(*record);
}

// A failed call waiting to be applied. The place in manager.records is kept rather than a pointer;
// it stays right while earlier failures are applied, because stop_plugin empties a record in place
// and does not remove it.
struct Failure {
  size_t index;
  std::string name;
  std::string error;
};

// Calls `callback` of every running plugin; the failures, noted in list
// order, are applied only after the walk, so every plugin gets its call.
template <class PushArgs>
std::vector<Failure> call_every_plugin(PluginManager& manager, const char* callback, PushArgs push_args) {
  std::vector<Failure> failures;
  for (size_t i = 0; i < manager.records.size(); ++i) {
    LoadedPlugin& record = manager.records[i];
    if (!record.enabled || !record.lua) continue;
    // Each plugin has its own Lua state, so push_args runs again for every one that has the
    // callback and builds its arguments there. One that lacks the callback is passed over and
    // counts as no failure.
    auto error = with_callbacks(*record.lua, [&](lua_State* L) {
      if (!push_callback(L, callback)) return;
      int count = push_args(L);
      lua_call(L, count, 0);
    });
    if (error) failures.push_back({i, record.manifest.name, std::move(*error)});
  }
  return failures;
}

// A template so that both JSON types share one body; a null match_guid leaves that field out of
// the table altogether.
template <class Json>
void dispatch_event(PluginManager& manager, std::string_view event_type, const std::string_view* match_guid,
                    const Json& data) {
  auto failures = call_every_plugin(manager, "on_game_event", [&](lua_State* L) {
    lua_createtable(L, 0, 3);
    push_text(L, event_type);
    // With the value on top, the table sits at -2; lua_setfield pops the value, so the table is on
    // top again for the next field and is the single argument at the end.
    lua_setfield(L, -2, "event_type");
    if (match_guid != nullptr) {
      push_text(L, *match_guid);
      lua_setfield(L, -2, "match_guid");
    }
    lua_api::push_json(L, data);
    lua_setfield(L, -2, "data");
    return 1;
  });
  for (Failure& f : failures) {
    post_line(manager, fmt::format("[Core] Critical Error in '{}': {}. Force disabling.", f.name, f.error));
    stop_plugin(manager.records[f.index]);
  }
}

// True when the callbacks table has a function under the name; a table that
// cannot be read, or a field that raises, counts as no function.
bool has_callback(const LoadedPlugin& record, const char* name) {
  if (!record.lua) return false;
  bool found = false;
  auto error = with_callbacks(*record.lua, [&](lua_State* L) { found = push_callback(L, name); });
  return !error && found;
}

// "/pages/hud.html" -> "pages/hud.html"; none when empty or holding "..".
std::optional<std::string> overlay_page_of(std::string text) {
  // Only leading slashes go: "//a/b.html" gives "a/b.html", and "///" has nothing left and gives
  // none. Two dots in a row are refused anywhere, so "a..b.html" gives none as well.
  size_t start = text.find_first_not_of('/');
  if (start == std::string::npos) return std::nullopt;
  text.erase(0, start);
  if (text.find("..") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

void dispatch_http_reply(PluginManager& manager, std::string_view slug, const char* callback,
                         std::string_view request_id, uint16_t status, std::string_view text) {
  dispatch_one(manager, slug, callback, [&](lua_State* L) {
    push_text(L, request_id);
    lua_pushinteger(L, status);
    push_text(L, text);
    return 3;
  });
}

void dispatch_http_result(PluginManager& manager, std::string_view slug, std::string_view request_id, uint16_t status,
                          const std::vector<uint8_t>& body, std::string_view headers) {
  dispatch_one(manager, slug, "on_http_result", [&](lua_State* L) {
    push_text(L, request_id);
    lua_pushinteger(L, status);
    push_bytes(L, body);
    push_text(L, headers);
    return 4;
  });
}

// The plugin tells success from failure by which of the two arguments after the request id is nil.
void dispatch_asset_imported(PluginManager& manager, std::string_view slug, std::string_view request_id,
                             const std::optional<std::string>& name, const std::optional<std::string>& error) {
  dispatch_one(manager, slug, "on_asset_imported", [&](lua_State* L) {
    push_text(L, request_id);
    push_optional(L, name);
    push_optional(L, error);
    return 3;
  });
}

void call_plugin_callback_with_args(PluginManager& manager, std::string_view slug, std::string_view callback,
                                    std::string_view first, std::optional<std::string_view> second) {
  // push_callback needs a zero-terminated name, which a view does not promise. The copy outlives
  // the call, as the error line uses it too.
  std::string name(callback);
  dispatch_one(manager, slug, name.c_str(), [&](lua_State* L) {
    push_text(L, first);
    if (!second) return 1;
    push_text(L, *second);
    return 2;
  });
}

void dispatch_game_event(PluginManager& manager, std::string_view event_type, const nlohmann::json& data) {
  dispatch_event(manager, event_type, nullptr, data);
}
void dispatch_game_event(PluginManager& manager, std::string_view event_type, const nlohmann::ordered_json& data) {
  dispatch_event(manager, event_type, nullptr, data);
}
void dispatch_match_event(PluginManager& manager, std::string_view event_type,
                          std::optional<std::string_view> match_guid, const nlohmann::json& data) {
  // The pointer leads into this function's own parameter, which lives until dispatch_event
  // returns.
  dispatch_event(manager, event_type, match_guid ? &*match_guid : nullptr, data);
}
void dispatch_match_event(PluginManager& manager, std::string_view event_type,
                          std::optional<std::string_view> match_guid, const nlohmann::ordered_json& data) {
  dispatch_event(manager, event_type, match_guid ? &*match_guid : nullptr, data);
}

void run_plugin_ticks(PluginManager& manager, std::chrono::steady_clock::duration interval) {
  auto now = manager.now();
  if (now - manager.last_tick < interval) return;
  // Set before the callbacks run, so the time they take counts towards the next interval. Missed
  // ticks are not made up: with an interval of 100 ms and a last tick at 0, a call at 250 ms makes
  // one pass, and the next comes at 350 ms at the earliest.
  manager.last_tick = now;
  auto failures = call_every_plugin(manager, "on_tick", [](lua_State*) { return 0; });
  for (Failure& f : failures) {
    post_line(manager, fmt::format("[Core] Critical Error in '{}' on_tick: {}. Force disabling.", f.name, f.error));
    stop_plugin(manager.records[f.index]);
  }
}

bool any_plugin_has_on_tick(PluginManager& manager) {
  for (const LoadedPlugin& record : manager.records) {
    if (record.enabled && has_callback(record, "on_tick")) return true;
  }
  return false;
}

bool plugin_has_on_overlay(const LoadedPlugin& record) { return record.enabled && has_callback(record, "on_overlay"); }

std::optional<std::string> call_on_overlay_draw(PluginManager& manager, std::string_view slug, float width,
                                                float height) {
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr || !record->lua) return std::nullopt;
  std::optional<std::string> failed;
  auto error = with_callbacks(*record->lua, [&](lua_State* L) {
    if (!push_callback(L, "on_overlay")) return;
    int function = lua_gettop(L);
    lua_pushcfunction(L, lua_api::add_error_position);
    // lua_pcall wants its message handler below the function. With the function at index 2, the
    // handler is pushed at 3 and moved to 2, the function shifts to 3, and the three arguments
    // take 4 to 6; `function` then holds the handler's index.
    lua_insert(L, function);
    lua_getfield(L, LUA_REGISTRYINDEX, lua_api::kDrawTableKey);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    // The inner protected call is there for the handler, which Lua runs at the point of the error,
    // before the stack unwinds. The message replaces the function and its arguments on top of the
    // stack.
    if (lua_pcall(L, 3, 0, function) != LUA_OK) failed = lua_api::error_text(L, -1);
  });
  // The outer error covers what went wrong around the call, such as reaching the callbacks table;
  // the inner one comes from the drawing itself.
  return error ? error : failed;
}

bool report_callback_error(PluginManager& manager, std::string_view slug, std::string_view callback,
                           const std::optional<std::string>& error) {
  LoadedPlugin* record = find_plugin(manager, slug);
  // Without a state there is nowhere to remember the text, so every error counts as news.
  if (record == nullptr || !record->lua) return error.has_value();
  auto& reported = record->lua->reported_errors;
  auto last = reported.find(callback);
  if (!error) {
    if (last != reported.end()) reported.erase(last);
    return false;
  }
  // The results "a", "a", "b", success, "b" give true, false, true, false, true: the success
  // erased the entry, so the second "b" is new again.
  if (last != reported.end()) {
    if (last->second == *error) return false;
    last->second = *error;
  } else {
    reported.emplace(std::string(callback), *error);
  }
  return true;
}

std::optional<OverlayLayer> plugin_overlay_layer(const PluginManager& manager, const LoadedPlugin& record) {
  if (!record.lua) return std::nullopt;
  // An empty visit that only tests whether the callbacks table can be reached; if not, the plugin
  // has no layer. The visits below can then ignore their errors and keep the defaults.
  if (with_callbacks(*record.lua, [](lua_State*) {})) return std::nullopt;
  bool has_overlay = has_callback(record, "on_overlay");

  std::optional<std::string> page;
  (void)with_callbacks(*record.lua, [&](lua_State* L) {
    lua_getfield(L, -1, "overlay_page");
    int type = lua_type(L, -1);
    // lua_tolstring returns null for other types, which must not reach std::string. A number is
    // accepted as its text, so 5 names the page "5".
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      page = overlay_page_of(std::string(s, len));
    }
  });

  OverlayLayer layer{record.slug, manager.plugins_dir / record.slug / "assets", std::nullopt, false};
  // A page wins over drawings: has_overlay matters only when no usable page was found, and such a
  // layer keeps clickable false.
  if (page) {
    bool clickable = false;
    (void)with_callbacks(*record.lua, [&](lua_State* L) {
      lua_getfield(L, -1, "clickable");
      // Lua's own notion of truth applies: only nil and false are false, so 0 or an empty string
      // makes the page clickable.
      clickable = lua_toboolean(L, -1) != 0;
    });
    layer.overlay_page = std::move(page);
    layer.clickable = clickable;
    return layer;
  }
  if (has_overlay) return layer;
  return std::nullopt;
}

std::string run_cvar_console_command(PluginManager& manager, std::string_view text) {
  auto command = plugin_host::parse_cvar_command(text);
  if (!command) return fmt::format("[Console] Invalid cvar command: {}.", command.error().message);
  plugin_host::CvarRegistry& registry = manager.shared->cvars;
  const std::string& name = command->name;
  // A command without a value is a query. Only the Set state leaves the switch, so reading.value
  // is read just in that case.
  if (!command->value) {
    plugin_host::CvarReading reading = plugin_host::cvar_get(registry, name);
    switch (reading.state) {
      case plugin_host::CvarState::NotRegistered:
        return fmt::format("[Console] Cvar '{}' has not been registered by a plugin.", name);
      case plugin_host::CvarState::Unset: return fmt::format("[Console] {} is unset.", name);
      case plugin_host::CvarState::Set: break;
    }
    return fmt::format("[Console] {} = {}", name, plugin_host::cvar_value_display(*reading.value));
  }
  // The text is made before the value is moved into the registry, since the success line needs it
  // afterwards.
  std::string shown = plugin_host::cvar_value_display(*command->value);
  auto result = plugin_host::cvar_set(registry, name, std::move(*command->value));
  if (!result) return fmt::format("[Console] {}.", result.error().message);
  return fmt::format("[Console] {} = {}", name, shown);
}

}  // namespace vk::plugins
