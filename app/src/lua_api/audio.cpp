// vostel.audio: sounds from the plugin's assets folder.
#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "plugin_host/audio_playback.h"

namespace vk::lua_api {

namespace {

// The returned true means playback was handed over, not that the sound has finished or was heard.
// A missing file gives a log line and false instead of a Lua error. A missing volume reaches
// audio_volume as an empty optional, so the default is decided there.
int play(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_text(L, 1);
  float volume = plugin_host::audio_volume(opt_number(L, 2));
  plugin_host::AssetBytes bytes = load_plugin_asset_bytes(ctx, name);
  if (!bytes) {
    plugin_log(ctx, "Audio file not found: " + name);
    lua_pushboolean(L, false);
    return 1;
  }
  plugin_host::spawn_audio_playback(std::move(bytes), volume, ctx.ui_events, ctx.name);
  lua_pushboolean(L, true);
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"play", guarded<play>, true},
};

}  // namespace

void register_audio(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "audio", kFunctions); }

}  // namespace vk::lua_api
