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

#include "pages/main_window.h"
#include "pages/page_context.h"
#include "plugins/dispatch.h"
#include "plugins/manager.h"

namespace vk::pages {

// "{name} v{version} by {author} ({folder}/{entry})".
std::string plugin_row_label(const plugins::LoadedPlugin& record);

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

// The tab's page. Its settings buttons lead to the Settings tab; its delete
// buttons name the plugin whose deletion waits for an answer.
void plugins_list_ui(PageContext& context, MainWindowPages& pages);

// The delete prompt, while a deletion waits for its answer.
void plugin_delete_prompt(PageContext& context, std::optional<std::string>& plugin_to_remove);

}  // namespace vk::pages
