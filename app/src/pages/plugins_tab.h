// The Plugins tab: the installed plugins with their enable check boxes and
// their delete and settings buttons, the reload button, the order in which
// the plugins' overlays are stacked, and the prompt that confirms deleting a
// plugin. The page collects what the user asked for while it is drawn and
// carries it out afterwards, saving the configuration after each change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plugins/dispatch.h"
#include "plugins/manager.h"

namespace vk::shell {

class KovaApp;

// "{name} v{version} by {author} ({folder}/{entry})".
std::string plugin_row_label(const plugins::LoadedPlugin& record);

// The overlay layers of the running plugins in drawing order (the first at
// the bottom): by their folder's place in overlay_order, the unlisted ones
// after them in the plugin list's order.
std::vector<plugins::OverlayLayer> sorted_overlay_layers(const plugins::PluginManager& manager,
                                                         const std::vector<std::string>& overlay_order);

struct OverlayOrderRow {
  std::string slug;
  std::string name;  // the plugin's name; the folder's when no plugin has it
  std::string kind;  // "page", "page + draw" or "draw"
  bool operator==(const OverlayOrderRow&) const = default;
};

// One row per layer, the top-most first. `drawing`: the folders of the
// plugins with an on_overlay function.
std::vector<OverlayOrderRow> overlay_order_rows(const std::vector<plugins::OverlayLayer>& layers,
                                               const std::vector<plugins::LoadedPlugin>& records,
                                               const std::vector<std::string>& drawing);

// The overlay order (bottom first) after the row at `from` is dropped on the
// row at `to`; none when nothing moves.
std::optional<std::vector<std::string>> overlay_order_after_move(std::vector<OverlayOrderRow> rows, size_t from,
                                                                 size_t to);

// The tab's page.
void plugins_list_ui(KovaApp& app);

// The delete prompt, while a deletion waits for its answer.
void plugin_delete_prompt(KovaApp& app);

}  // namespace vk::shell
