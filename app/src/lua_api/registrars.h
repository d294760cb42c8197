// The registration functions of the `vostel` sub-tables and themes, one per
// source file, called in this order by register_lua_host_api. A new file adds
// its function here and to the list in host_api.cpp.
#pragma once

#include "lua_api/args.h"

namespace vk::lua_api {

void register_core(lua_State* L, const HostTable& vostel);   // log, settings, toast
void register_facts(lua_State* L, const HostTable& vostel);  // flags, clocks, versions, game facts
void register_cvar(lua_State* L, const HostTable& vostel);   // vostel.cvar
void register_window(lua_State* L, const HostTable& vostel); // vostel.window
void register_ui(lua_State* L, const HostTable& vostel);     // the ui table, kept in the registry
void register_draw(lua_State* L, const HostTable& vostel);   // the draw table (registry, not vostel)
void register_command(lua_State* L, const HostTable& vostel);  // vostel.command
void register_input(lua_State* L, const HostTable& vostel);    // chat, input, pads, binds, bind capture
void register_codec(lua_State* L, const HostTable& vostel);    // JSON, base64, zlib, hashes, P-256
void register_http(lua_State* L, const HostTable& vostel);     // vostel.http_*
void register_ws(lua_State* L, const HostTable& vostel);       // vostel.ws_*
void register_measure(lua_State* L, const HostTable& vostel);  // measure_text, image_palette
void register_audio(lua_State* L, const HostTable& vostel);    // vostel.audio
void register_overlay(lua_State* L, const HostTable& vostel);  // vostel.overlay
void register_capture(lua_State* L, const HostTable& vostel);  // vostel.capture
void register_media(lua_State* L, const HostTable& vostel);    // media_session, media_thumbnail
void register_files(lua_State* L, const HostTable& vostel);    // assets, files, the shell, asset import
void register_launch_log(lua_State* L, const HostTable& vostel);  // the game's Launch.log
void register_saves(lua_State* L, const HostTable& vostel);       // save files, summaries and settings
void register_game_config(lua_State* L, const HostTable& vostel);  // the game's configuration files
void register_stats(lua_State* L, const HostTable& vostel);        // profiles, ranks, Stats API commands
void register_rlapi(lua_State* L, const HostTable& vostel);        // vostel.rlapi, the game's online API

}  // namespace vk::lua_api
