// vostel.command: drive the running game through its Stats API command
// channel. Each function checks its arguments, posts one command to the
// shell and returns at once; whether it reaches the game is not reported.
#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "stats/commands.h"

namespace vk::lua_api {

namespace {

// Posts the command; a closed channel (the program is closing) drops it.
int post(lua_State* L, stats::WsCommand command) {
  host_context(L).ui_events.send(ev::SendWsCommand{std::move(command)});
  return 0;
}

int post(lua_State* L, Result<stats::WsCommand> command) {
  if (!command) raise_error(L, command.error().message);
  return post(L, std::move(*command));
}

int change_pov(lua_State* L) {
  arg_table(L, 1);
  auto focus = strict_field_text(L, 1, "focus");
  auto perspective = strict_field_text(L, 1, "perspective");
  return post(L, stats::change_pov_command(focus, perspective));
}

int load_replay(lua_State* L) {
  arg_table(L, 1);
  // Both are read before either is judged.
  auto file_name = strict_field_text(L, 1, "file_name");
  auto path = strict_field_text(L, 1, "path");
  return post(L, stats::load_replay_command(file_name, path));
}

int seek_replay(lua_State* L) {
  arg_table(L, 1);
  auto frame = strict_field_integer(L, 1, "frame");
  auto time_seconds = strict_field_number(L, 1, "time_seconds");
  return post(L, stats::seek_replay_command(frame, time_seconds));
}

int set_game_speed(lua_State* L) { return post(L, stats::set_game_speed_command(arg_number(L, 1))); }

int set_hud_visibility(lua_State* L) { return post(L, stats::set_hud_visibility_command(arg_truthy(L, 1))); }

int set_match_paused(lua_State* L) { return post(L, stats::set_match_paused_command(arg_truthy(L, 1))); }

constexpr HostFunction kFunctions[] = {
    {"change_pov", guarded<change_pov>, true},
    {"load_replay", guarded<load_replay>, true},
    {"seek_replay", guarded<seek_replay>, true},
    {"set_game_speed", guarded<set_game_speed>, true},
    {"set_hud_visibility", guarded<set_hud_visibility>, true},
    {"set_match_paused", guarded<set_match_paused>, true},
};

}  // namespace

void register_command(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "command", kFunctions); }

}  // namespace vk::lua_api
