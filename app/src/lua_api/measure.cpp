// vostel.measure_text and vostel.image_palette: what a plugin asks while it
// lays out its overlay.
#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "overlay/text_face.h"
#include "ui/image_palette.h"

namespace vk::lua_api {

namespace {

// Returns the width for the size clamped to 6 through 4096. The upper bound is applied before
// narrowing to float, and a size that is nan fails the comparison and measures at 6.
int measure_text(lua_State* L) {
  std::string text = arg_text(L, 1);
  double size = arg_number(L, 2);
  bool bold = arg_truthy(L, 3);
  // Below 6 pixels the overlay draws at 6, so it measures at 6 too.
  float px = size >= 6.0 ? static_cast<float>(std::min(size, 4096.0)) : 6.f;
  lua_pushnumber(L, overlay::measure_text_width(text, px, bold));
  return 1;
}

// Gives nil both when the name does not resolve to a path and when the analysis yields no palette,
// so a plugin cannot tell the two apart.
int image_palette(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_text(L, 1);
  auto path = plugin_host::resolve_plugin_asset_path(ctx.plugin_dir, name);
  std::optional<ui::ImagePalette> palette;
  if (path) palette = ui::image_palette_analysis(*path);
  if (!palette) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, static_cast<int>(palette->size()));
  for (size_t i = 0; i < palette->size(); ++i) {
    // Colours and kPaletteNames are matched by position, so their order and length must agree.
    const std::string& colour = (*palette)[i];
    lua_pushlstring(L, colour.data(), colour.size());
    lua_setfield(L, -2, ui::kPaletteNames[i]);
  }
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"measure_text", guarded<measure_text>, false},
    {"image_palette", guarded<image_palette>, true},
};

}  // namespace

void register_measure(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
