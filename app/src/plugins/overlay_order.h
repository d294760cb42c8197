// The stacking order of the plugins' overlays, the first at the bottom: by
// the first place of the plugin's folder in the configured overlay order,
// the unlisted ones after every listed one; equals keep the plugin list's
// order. The overlay frame draws in it and the Plugins tab shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugins/dispatch.h"
#include "plugins/manager.h"

namespace vk::plugins {

// The overlay layers of the running plugins (pages and drawings) in stacking
// order, and the folders of those that draw (on_overlay) in the same order.
struct OverlayStack {
  std::vector<OverlayLayer> layers;
  std::vector<std::string> drawing;
};
OverlayStack overlay_stack(const PluginManager& manager, const std::vector<std::string>& overlay_order);

// Puts the folders, given in the plugin list's order, into stacking order.
void sort_into_overlay_order(std::vector<std::string>& slugs, const std::vector<std::string>& overlay_order);

}  // namespace vk::plugins
