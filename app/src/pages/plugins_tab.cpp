/*
 * Draws the plugin page and applies what was clicked on it. plugins_list_ui hands one PageRequests
 * through the overlay section and the plugin rows, which note clicks in it while they read the
 * manager's records. carry_out applies toggles, deletions and settings requests after the last
 * row, so the records do not change under the loop that draws them. The reload button and an
 * overlay move act earlier, before the rows are drawn. A deletion takes two steps: carry_out
 * stores the slug in plugin_to_remove, and plugin_delete_prompt asks about it until yes or no
 * clears it.
 */
#include "pages/plugins_tab.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "i18n/lookup.h"
#include "pages/console.h"
#include "pages/install_modal.h"
#include "plugins/overlay_order.h"
#include "plugins/removal.h"
#include "ui/icons.h"
#include "ui/text_pieces.h"
#include "vk/platform/shell_open.h"

namespace vk::pages {
namespace {

const ImVec4 kErrorColour(1.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);
constexpr uint32_t kDeleteColour = 0xE74C3CFF;  // RGB 231, 76, 60
constexpr float kRowMargin = 6;
constexpr float kRowMinHeight = 24;

// Holds the slug as its own string, not a reference to the record, so a request stays valid while
// earlier ones change the manager.
struct PluginToggle {
  std::string slug;
  bool enable = false;
};

// What the page's pieces asked for in this frame.
struct PageRequests {
  std::vector<PluginToggle> toggles;
  std::vector<std::string> deletions;
  std::optional<std::string> settings;
  // Row indices, from then to, counted in the order shown on screen, the top-most row being 0.
  std::optional<std::pair<size_t, size_t>> move;
};

// Falls back to the slug when no record carries it, so a message or prompt still has something to
// show.
std::string display_name(const plugins::PluginManager& manager, std::string_view slug) {
  for (const plugins::LoadedPlugin& r : manager.records) {
    if (r.slug == slug) return r.manifest.name;
  }
  return std::string(slug);
}

void text(std::string_view s) { ui::text_unformatted(s); }

// The top row: the plugins folder, the install modal and the reload button,
// which acts at once.
void tab_header(PageContext& context, InstallModalState& install_modal) {
  // ImGui takes the button's identity from the part after "###", so it stays the same when the
  // translated text before it changes.
  if (ImGui::Button((i18n::i18n_text("action-open-plugins-folder") + "###open_plugins").c_str())) {
    if (auto opened = platform::open_with_default_handler(context.plugins.plugins_dir.string()); !opened) {
      context.console.push(fmt::format("[Core] Could not open Plugins folder: {}", opened.error()));
    }
  }
  ImGui::SameLine();
  install_plugin_button(install_modal);
  ImGui::SameLine();
  if (ImGui::Button((i18n::i18n_text("plugins-reload") + "###reload_plugins").c_str())) {
    // Runs before the overlay section and the rows read the records in this frame, so no reference
    // into them is held across the reload.
    plugins::reload_all_plugins(context.plugins, context.config);
    context.save_config();
  }
}

// The delete and settings buttons at the right end of a plugin's row.
void plugin_row_buttons(const plugins::LoadedPlugin& record, PageRequests& requests) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Both widths are computed ahead, because the buttons are placed from the right edge before they
  // exist. With a font size of 16 and a padding of 4 the delete button counts as 16 + 2 * 4 = 24.
  float delete_width = ImGui::GetFontSize() + 2 * style.FramePadding.x;
  float settings_width = ImGui::CalcTextSize("\xe2\x9a\x99").x + 2 * style.FramePadding.x;
  // A record with an error gets no settings button, so neither its width nor the gap beside it is
  // reserved.
  float buttons = delete_width + (record.error ? 0 : settings_width + style.ItemSpacing.x);
  float right = ImGui::GetWindowContentRegionMax().x - kRowMargin;
  // The lower bound keeps the buttons from starting left of the line's beginning when the window
  // is narrower than they are.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - buttons));
  if (!record.error) {
    ImGui::BeginDisabled(!(record.enabled && plugins::plugin_has_settings(record)));
    if (ImGui::Button("\xe2\x9a\x99###settings")) requests.settings = record.slug;
    ImGui::EndDisabled();
    ImGui::SameLine();
  }
  // The fixed id "delete" is unique because plugin_row has pushed the slug as an ID scope; a call
  // outside such a scope would make the rows' buttons clash.
  if (ui::icon_button("delete", ui::UiIcon::wastebasket, kDeleteColour)) requests.deletions.push_back(record.slug);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", i18n::i18n_text("plugins-delete-plugin").c_str());
}

// One plugin in a framed box: its check box with the label, its buttons,
// and the error of a plugin that cannot run.
void plugin_row(const plugins::LoadedPlugin& record, PageRequests& requests) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float width = ImGui::GetContentRegionAvail().x;
  ImVec2 start = ImGui::GetCursorScreenPos();
  // The frame belongs behind the contents, but its height is known only after they are laid out.
  // The contents therefore go to channel 1, the frame later to channel 0, and the merge puts
  // channel 0 underneath. The split and the merge must stay paired.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kRowMargin, start.y + kRowMargin));
  ImGui::BeginGroup();
  ImGui::PushID(record.slug.c_str());
  float top = ImGui::GetCursorPosY();
  // The check box edits a copy. The record keeps its state until carry_out applies the toggle.
  bool enabled = record.enabled;
  ImGui::BeginDisabled(record.error.has_value());
  if (ImGui::Checkbox((plugin_row_label(record) + "###enabled").c_str(), &enabled) && !record.error) {
    requests.toggles.push_back({record.slug, enabled});
  }
  ImGui::EndDisabled();
  plugin_row_buttons(record, requests);
  if (ImGui::GetCursorPosY() < top + kRowMinHeight) ImGui::SetCursorPosY(top + kRowMinHeight);
  if (record.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    // The error text wraps inside the box: a row 400 wide leaves 400 - 2 * 6 = 388. The bound at 0
    // covers a row narrower than its two margins.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 2 * kRowMargin, 0.0f));
    text(*record.error);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::PopID();
  ImGui::EndGroup();
  // GetItemRectMax refers to the group just ended, so nothing may be drawn in between. Only the
  // bottom comes from the group; the right edge is the full row width, however short the contents
  // are.
  ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + kRowMargin);
  draw->ChannelsSetCurrent(0);
  draw->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
  draw->ChannelsMerge();
  // Moves below the frame, since the group ended one margin higher. The Dummy then claims the full
  // width and leaves a small gap before the next row.
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
  ImGui::Dummy(ImVec2(width, 2));
}

void plugin_list_body(const plugins::PluginManager& manager, PageRequests& requests) {
  if (manager.records.empty()) {
    ImGui::Dummy(ImVec2(0, 30));
    std::string hint = i18n::i18n_text("plugins-no-plugins-installed-drop-a-plugin");
    float w = ImGui::CalcTextSize(hint.c_str()).x;
    // Centres the hint; one wider than the window starts at the normal left edge instead of
    // outside it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowContentRegionMax().x - w) / 2));
    text(hint);
    return;
  }
  for (const plugins::LoadedPlugin& record : manager.records) plugin_row(record, requests);
}

// The rows of the overlay-order section; a row dropped on another is the move.
void overlay_order_rows_ui(const std::vector<OverlayOrderRow>& rows, PageRequests& requests) {
  text(i18n::i18n_text("overlay-order-drag-to-reorder-the-top-one"));
  ImGui::Dummy(ImVec2(0, 4));
  for (size_t i = 0; i < rows.size(); ++i) {
    const OverlayOrderRow& row = rows[i];
    ImGui::PushID("overlay_layer");
    ImGui::PushID(row.slug.c_str());
    // Kept because the Selectable takes up the whole line: SameLine(x) below goes back to this
    // position to write the texts over it.
    float x = ImGui::GetCursorPosX();
    ImGui::Selectable("##row", false, ImGuiSelectableFlags_AllowItemOverlap);
    if (ImGui::BeginDragDropSource()) {
      // The payload is the row's index, whose bytes ImGui copies, so the address of the loop
      // variable need not outlive the call.
      ImGui::SetDragDropPayload("overlay_layer", &i, sizeof i);
      text(row.name);
      ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
      // Gives a payload only when the mouse is released over this row, so hovering during a drag
      // requests nothing.
      if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("overlay_layer")) {
        size_t from = 0;
        std::memcpy(&from, payload->Data, sizeof from);
        requests.move = std::pair{from, i};
      }
      ImGui::EndDragDropTarget();
    }
    ImGui::SameLine(x);
    text(fmt::format("{}.", i + 1));
    ImGui::SameLine();
    text(row.name);
    ImGui::SameLine();
    text(fmt::format("({})", row.kind));
    ImGui::PopID();
    ImGui::PopID();
  }
}

void overlay_order_section(PageContext& context, PageRequests& requests) {
  plugins::OverlayStack stack = plugins::overlay_stack(context.plugins, context.config.overlay_order);
  if (stack.layers.size() < 2) return;
  std::vector<OverlayOrderRow> rows = overlay_order_rows(stack.layers, context.plugins.records, stack.drawing);
  std::string title =
      i18n::i18n_text_with_args("overlay-order-overlay-order-rows-layers", {{"rows", std::to_string(rows.size())}});
  // The title contains the row count; the fixed "###" id keeps the section open or closed when
  // that count changes.
  if (ImGui::CollapsingHeader((title + "###overlay_order").c_str())) overlay_order_rows_ui(rows, requests);
  if (!requests.move) return;
  auto order = overlay_order_after_move(rows, requests.move->first, requests.move->second);
  // No order comes back when a row is dropped on itself, and then nothing is saved.
  if (!order) return;
  context.config.overlay_order = std::move(*order);
  context.save_config();
}

void carry_out(PageContext& context, MainWindowPages& pages, const PageRequests& requests) {
  for (const PluginToggle& toggle : requests.toggles) {
    // Looked up before the toggle, so the message carries the name the row was drawn with.
    std::string name = display_name(context.plugins, toggle.slug);
    // The result matters for enabling alone; disabling reports the same line whatever it is.
    bool loaded = plugins::set_plugin_enabled(context.plugins, toggle.slug, toggle.enable, context.config);
    if (!toggle.enable) {
      context.console.push(fmt::format("[Console] {} has been disabled and unloaded.", name));
    } else if (loaded) {
      context.console.push(fmt::format("[Console] {} has been enabled and reloaded.", name));
    } else {
      context.console.push(fmt::format("[Console] {} failed to load (syntax/import error). Disabled.", name));
    }
    context.save_config();
  }
  // The last request made waits for the answer.
  if (!requests.deletions.empty()) pages.plugin_to_remove = requests.deletions.back();
  if (requests.settings) {
    pages.selected_plugin_settings = *requests.settings;
    pages.current_tab = kTabSettings;
    pages.plugin_settings_mode = true;
  }
}

}  // namespace

std::string plugin_row_label(const plugins::LoadedPlugin& record) {
  return fmt::format("{} v{} by {} ({}/{})", record.manifest.name, record.manifest.version, record.manifest.author,
                     record.slug, record.manifest.entry);
}

std::vector<OverlayOrderRow> overlay_order_rows(const std::vector<plugins::OverlayLayer>& layers,
                                                const std::vector<plugins::LoadedPlugin>& records,
                                                const std::vector<std::string>& drawing) {
  std::vector<OverlayOrderRow> rows;
  // Layers come bottom first, so walking them backwards puts the top-most first: layers a, b, c
  // give rows c, b, a.
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    OverlayOrderRow row{layer->slug, layer->slug, "draw"};
    auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.slug == layer->slug; });
    if (record != records.end()) row.name = record->manifest.name;
    // A layer without a page keeps the kind "draw" without a look at the drawing list, which
    // decides only between "page" and "page + draw".
    if (layer->overlay_page) {
      bool draws = std::find(drawing.begin(), drawing.end(), layer->slug) != drawing.end();
      row.kind = draws ? "page + draw" : "page";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::vector<std::string>> overlay_order_after_move(std::vector<OverlayOrderRow> rows, size_t from,
                                                                 size_t to) {
  if (from == to || from >= rows.size()) return std::nullopt;
  OverlayOrderRow moved = std::move(rows[from]);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from));
  // The target index counts after the removal. Moving row 0 of c, b, a to 2 leaves b, a, and
  // inserting at 2 gives b, a, c. A target past the end becomes the last place.
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(to, rows.size())), std::move(moved));
  std::vector<std::string> order;
  // Turns the rows back into bottom-first order: b, a, c on screen is stored as c, a, b.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) order.push_back(row->slug);
  return order;
}

void plugins_list_ui(PageContext& context, MainWindowPages& pages) {
  PageRequests requests;
  tab_header(context, pages.install_modal);
  ImGui::Separator();
  overlay_order_section(context, requests);
  ImGui::BeginChild("kova_plugins_list");
  plugin_list_body(context.plugins, requests);
  ImGui::EndChild();
  carry_out(context, pages, requests);
}

void plugin_delete_prompt(PageContext& context, std::optional<std::string>& plugin_to_remove) {
  if (!plugin_to_remove) return;
  // A copy, because the optional is reset below before the slug is used for the removal and its
  // message.
  std::string slug = *plugin_to_remove;
  std::string name = display_name(context.plugins, slug);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  std::string title = i18n::i18n_text("plugin-delete-prompt-delete-plugin") + "###plugin-delete-prompt-delete-plugin";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  text(i18n::i18n_text_with_args("plugin-delete-prompt-are-you-sure-you-want-to", {{"plugin_name", name}}));
  ImGui::Dummy(ImVec2(0, 8));
  bool yes = ImGui::Button((i18n::i18n_text("plugin-delete-prompt-yes") + "###yes").c_str());
  ImGui::SameLine();
  bool no = ImGui::Button((i18n::i18n_text("plugin-delete-prompt-no") + "###no").c_str());
  ImGui::End();
  if (yes) {
    // Cleared before the removal, so a failure is reported in the console and does not bring the
    // prompt back.
    plugin_to_remove.reset();
    if (auto error = plugins::remove_plugin(context.plugins, slug, context.config)) {
      context.console.push(fmt::format("[Plugins] {}", *error));
    } else {
      context.console.push(fmt::format("[Plugins] Deleted {}.", slug));
    }
    context.save_config();
  } else if (no) {
    plugin_to_remove.reset();
  }
}

}  // namespace vk::pages
