// vostel.overlay: messages for the plugin's own overlay page.
#include "lua_api/host_context.h"
#include "lua_api/json_lua.h"
#include "lua_api/registrars.h"

namespace vk::lua_api {

namespace {

// Queued for the frame to hand to the page; whether the plugin has a page is
// the page host's to say.
int send(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  auto value = lua_to_json(L, 1);
  if (!value) raise_error(L, value.error().message);
  ctx.shared->overlay_messages.push_back(OverlayMessage{ctx.slug, std::move(*value)});
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"send", guarded<send>, true},
};

}  // namespace

void register_overlay(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "overlay", kFunctions); }

}  // namespace vk::lua_api
