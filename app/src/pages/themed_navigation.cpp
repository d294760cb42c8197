/*
 * Draws the main window for one ImGui frame. themed_navigation_area opens a side or top panel,
 * fills it with tab buttons, action buttons and the status line, then gives the remaining space to
 * themed_page_area, which calls back to draw the current page. The tab buttons write
 * pages.current_tab before the page runs, so a click switches the page in the same frame. The
 * footer height and the width of right-aligned actions are known only after drawing, so they are
 * kept in ImGui's window storage for the next frame, which is requested when they change.
 */
#include "pages/themed_navigation.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "embedded/assets.h"
#include "i18n/lookup.h"
#include "pages/action_button.h"
#include "ui/image_cache.h"
#include "ui/ui_fonts.h"

namespace vk::pages {
namespace {

constexpr float kTopMinHeight = 20;
constexpr float kActionGap = 8;
constexpr float kStatusGap = 6;
constexpr float kSettleTolerance = 0.1f;
// An alpha of 65 out of 255 shows the background image at about a quarter of its strength over the
// panel fill.
constexpr uint8_t kBackgroundTint = 65;

struct Icon {
  std::string_view tab;
  std::string_view uri;
  std::string_view asset;
};
// icon_for falls back to index 3, so About has to stay the fourth entry.
constexpr Icon kIcons[] = {
    {"Console", "bytes://../../assets/navigation/console.svg", "navigation/console.svg"},
    {"Settings", "bytes://../../assets/navigation/settings.svg", "navigation/settings.svg"},
    {"Plugins", "bytes://../../assets/navigation/plugins.svg", "navigation/plugins.svg"},
    {"About", "bytes://../../assets/navigation/about.svg", "navigation/about.svg"},
};

const Icon& icon_for(std::string_view tab_id) {
  for (const Icon& icon : kIcons) {
    if (icon.tab == tab_id) return icon;
  }
  return kIcons[3];
}

int tab_value(std::string_view id) {
  if (id == "About") return kTabAbout;
  if (id == "Plugins") return kTabPlugins;
  if (id == "Settings") return kTabSettings;
  return kTabConsole;
}

const char* tab_message(int value) {
  switch (value) {
    case kTabAbout: return "tab-about";
    case kTabPlugins: return "tab-plugins";
    case kTabSettings: return "tab-settings";
    default: return "tab-console";
  }
}

// Callers divide by this value when they snap to pixels, so a zero or negative scale becomes 1.
// The horizontal scale serves both axes.
float pixel_scale() {
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  return scale > 0 ? scale : 1.0f;
}

ImTextureID texture_id(uint64_t texture) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)); }

void edge_line(ImVec2 a, ImVec2 b) { ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator)); }

// The separator on the navigation panel's inner edge (right for a side
// panel, bottom for a top one), drawn by the panel itself over its own fill.
void panel_edge_line(bool side) {
  ImVec2 min = ImGui::GetWindowPos();
  ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
  // The current clip rectangle is inset by the window padding, so the panel's full rectangle is
  // pushed without intersecting it; otherwise the line at the very edge would be cut off.
  ImGui::PushClipRect(min, max, false);
  if (side) {
    edge_line(ImVec2(max.x - 0.5f, min.y), ImVec2(max.x - 0.5f, max.y));
  } else {
    edge_line(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f));
  }
  ImGui::PopClipRect();
}

void status_label(const MainWindowFrame& frame) {
  const auto& c = frame.status_colour;
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c[0], c[1], c[2], c[3]));
  ImGui::TextUnformatted(frame.status_text.c_str());
  ImGui::PopStyleColor();
}

void perform(const MainWindowFrame& frame, std::optional<config::ActionButtonAction> chosen) {
  if (chosen && frame.perform_action) frame.perform_action(*chosen);
}

// The navigation panel: the surface fill, a margin of 8, no rounding or border.
bool begin_navigation_panel(const ThemedUi& ui, ImVec2 size) {
  // BeginChild reads these pushed styles and they are popped right after it, so the panel's
  // contents keep the normal style. The caller must call EndChild whatever this returns.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kNavigationMargin, kNavigationMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_ChildBg,
                        to_im_color(color_with_opacity(ui.context.data, ui.presentation.navigation.surface)));
  bool shown = ImGui::BeginChild("vostel_themed_navigation", size, false,
                                 ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return shown;
}

// Side shells: the heading, the tab buttons in a scroll area, and a footer
// with the actions and the status line at the bottom.
void side_navigation(MainWindowPages& pages, const MainWindowFrame& frame, const config::ActionButtonCfg& lists,
                     const ThemedUi& ui) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Storage and key are taken while the panel is the current window; inside the footer child both
  // calls would answer for that child.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID footer_key = ImGui::GetID("vostel_theme_sidebar_footer_height");
  // The footer's height as measured in the last frame; a first guess before that.
  float guess = kNavigationMargin + 1 + style.ItemSpacing.y * 3 + ui.presentation.navigation.height + kStatusGap +
                ImGui::GetTextLineHeight();
  float footer = std::max(storage->GetFloat(footer_key, guess), kTopMinHeight);

  if (ImFont* heading = ui::ui_fonts().heading) ImGui::PushFont(heading);
  ImGui::TextUnformatted("Vostel");
  if (ui::ui_fonts().heading) ImGui::PopFont();

  // A negative height ends the child that far above the panel's bottom, which leaves room for the
  // footer and the item gap before it.
  ImGui::BeginChild("theme_nav_scroll", ImVec2(0, -(footer + style.ItemSpacing.y)), false);
  main_tab_bar_ui(pages, ui, true);
  ImGui::EndChild();

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("vostel_theme_sidebar_footer", ImVec2(0, footer), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  ImVec2 top = ImGui::GetWindowPos();
  edge_line(top, ImVec2(top.x + ImGui::GetWindowWidth(), top.y));
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kNavigationMargin);
  ImGui::Separator();
  perform(frame, run_action_button(lists, frame.rl_open, &ui));
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kStatusGap);
  status_label(frame);
  // This reads the last submitted item, so status_label has to stay directly before it. Both
  // values are screen positions, so their difference is the height used.
  float measured = std::max(ImGui::GetItemRectMax().y - top.y, kTopMinHeight);
  ImGui::EndChild();
  // Changes within half a unit are ignored so that the layout settles. A larger one needs another
  // frame, because this one was already laid out with the old height.
  if (std::abs(measured - footer) > 0.5f) {
    storage->SetFloat(footer_key, measured);
    if (frame.request_frame) frame.request_frame();
  }
}

// Top shells: one scrolling row with the tabs, then the actions and the status line.
void top_navigation(MainWindowPages& pages, const MainWindowFrame& frame, const config::ActionButtonCfg& lists,
                    const ThemedUi& ui, float row_height) {
  ImGui::BeginChild("theme_nav_scroll", ImVec2(0, row_height), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar);
  main_tab_bar_ui(pages, ui, false);
  ImGui::SameLine(0, kActionGap);
  navigation_action_area(ui.presentation.layout.right_align_actions, frame.request_frame, [&] {
    float row_top = ImGui::GetCursorPosY();
    perform(frame, run_action_button(lists, frame.rl_open, &ui));
    ImGui::SameLine();
    // Centres the text line in the row: a row of 32 and a line of 13 move it down by 9.5. Taller
    // text stays at the row's top.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - ImGui::GetTextLineHeight()) * 0.5f));
    status_label(frame);
  });
  ImGui::EndChild();
}

}  // namespace

std::vector<std::string> order_navigation_tabs(const std::vector<std::string>& order,
                                               const std::vector<std::string>& tabs) {
  std::vector<std::string> result;
  auto placed = [&](const std::string& id) { return std::find(result.begin(), result.end(), id) != result.end(); };
  // Entries that name no tab or repeat one are skipped. With the default tabs, an order of
  // Plugins, Foo, Plugins gives Plugins, Console, Settings, About.
  for (const std::string& id : order) {
    if (std::find(tabs.begin(), tabs.end(), id) != tabs.end() && !placed(id)) result.push_back(id);
  }
  for (const std::string& id : tabs) {
    if (!placed(id)) result.push_back(id);
  }
  return result;
}

std::string_view navigation_icon_uri(std::string_view tab_id) { return icon_for(tab_id).uri; }

bool navigation_tab_button(const ThemedUi& ui, bool selected, std::string_view tab_id, const std::string& label,
                           std::optional<float> min_width) {
  const theme::NavigationStyle& nav = ui.presentation.navigation;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  float icon_room = nav.icons ? kNavigationIconSize + style.ItemInnerSpacing.x : 0;
  ImVec2 size(text.x + icon_room + style.FramePadding.x * 2,
              std::max({nav.height, text.y + style.FramePadding.y * 2, kNavigationIconSize}));
  if (min_width) size.x = std::max(size.x, *min_width);

  // The buttons share the label "##tab", so the pushed tab id is what tells them apart. Both ends
  // are passed because a string_view need not be null-terminated.
  ImGui::PushID(tab_id.data(), tab_id.data() + tab_id.size());
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // The button only reserves space and reports clicks; the visible parts are painted over its
  // rectangle afterwards. The position is read before it because it moves the cursor, the hover
  // state right after it because that refers to the last item.
  bool clicked = ImGui::InvisibleButton("##tab", size);
  bool hovered = ImGui::IsItemHovered();
  ImVec2 end(pos.x + size.x, pos.y + size.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  theme::PremulRgba fill = color_with_opacity(ui.context.data, selected ? nav.selected : nav.surface);
  draw->AddRectFilled(pos, end, to_im_color(fill), nav.corner_radius);
  ImU32 ink = to_im_color(theme::parse_theme_color(nav.text).value_or(theme::PremulRgba{}));
  // A faint wash of the label's colour shows where the pointer is.
  if (hovered && !selected) draw->AddRectFilled(pos, end, (ink & ~IM_COL32_A_MASK) | IM_COL32(0, 0, 0, 24), nav.corner_radius);

  float x = pos.x + style.FramePadding.x;
  // Without a minimum width the content is centred. A text of 40, an icon room of 20 and a padding
  // of 4 give a width of 68, so the offset is (68 - 40 - 20) / 2 = 4.
  if (!min_width) x = pos.x + (size.x - text.x - icon_room) * 0.5f;
  if (nav.icons) {
    const Icon& icon = icon_for(tab_id);
    float scale = pixel_scale();
    // The icon is requested at framebuffer size, so a scale of 1.5 asks for 24 by 24 pixels. Its
    // position is rounded to whole pixels to keep it sharp: 10.3 becomes 15 / 1.5 = 10.
    int pixels = static_cast<int>(std::lround(kNavigationIconSize * scale));
    if (auto bytes = assets::find(icon.asset)) {
      auto texture = ui::image_cache().texture(icon.uri, *bytes, std::pair{pixels, pixels});
      ImVec2 at(std::round(x * scale) / scale, std::round((pos.y + (size.y - kNavigationIconSize) * 0.5f) * scale) / scale);
      if (texture && texture->texture != 0) {
        draw->AddImage(texture_id(texture->texture), at, ImVec2(at.x + kNavigationIconSize, at.y + kNavigationIconSize),
                       ImVec2(0, 0), ImVec2(1, 1), ink);
      }
    }
    // The room is kept even when the icon could not be loaded, so the labels stay aligned.
    x += icon_room;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ink);
  ImGui::RenderTextClipped(ImVec2(x, pos.y), ImVec2(end.x - style.FramePadding.x, end.y), label.c_str(), nullptr,
                           &text, ImVec2(0, 0.5f));
  ImGui::PopStyleColor();
  ImGui::PopID();
  return clicked;
}

void main_tab_bar_ui(MainWindowPages& pages, const ThemedUi& ui, bool full_width) {
  std::vector<std::string> defaults(kNavigationTabIds.begin(), kNavigationTabIds.end());
  std::vector<std::string> tabs = order_navigation_tabs(ui.presentation.layout.navigation_order, defaults);
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (i > 0 && !full_width) ImGui::SameLine();
    int value = tab_value(tabs[i]);
    std::optional<float> width;
    if (full_width) width = ImGui::GetContentRegionAvail().x;
    // The button is drawn before its click is known, so its selected fill appears one frame later,
    // although the page changes at once.
    if (navigation_tab_button(ui, pages.current_tab == value, tabs[i], i18n::i18n_text(tab_message(value)), width)) {
      pages.current_tab = value;
    }
  }
}

void navigation_action_area(bool right_align, const std::function<void()>& request_frame,
                            const std::function<void()>& actions) {
  if (!right_align) {
    ImGui::BeginGroup();
    actions();
    ImGui::EndGroup();
    return;
  }
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("theme_toolbar_actions_width");
  // Zero means not measured yet: the first frame draws the actions directly after the tabs, then
  // stores their width and requests another frame.
  float remembered = storage->GetFloat(key, 0);
  if (remembered > 0) {
    // With 500 available and a remembered width of 180 the actions move right by 320. When they do
    // not fit, the shift is 0 and they follow the tabs.
    float space = std::max(ImGui::GetContentRegionAvail().x - remembered, 0.0f);
    space = std::round(space * 32) / 32;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + space);
  }
  ImGui::BeginGroup();
  actions();
  ImGui::EndGroup();
  float measured = ImGui::GetItemRectSize().x;
  if (std::abs(measured - remembered) > kSettleTolerance) {
    storage->SetFloat(key, measured);
    if (request_frame) request_frame();
  }
}

void themed_page_area(const ThemedUi& ui, const std::function<void()>& page) {
  float padding = std::round(ui.presentation.layout.content_padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_im_color(ui.context.style().look.panel_fill));
  ImGui::BeginChild("vostel_themed_page", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  if (const auto& background = ui.presentation.background; background && background->bytes) {
    float scale = pixel_scale();
    // The cursor already sits inside the padding, so the image covers the content area only. It is
    // painted before page() runs and so lies beneath the page's own drawing in this window.
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 max(min.x + avail.x, min.y + avail.y);
    auto snap = [scale](float v) { return std::round(v * scale) / scale; };
    min = ImVec2(snap(min.x), snap(min.y));
    max = ImVec2(snap(max.x), snap(max.y));
    // The texture is requested at the exact pixel size of the snapped area, so it is drawn without
    // rescaling; an empty area is skipped.
    int w = static_cast<int>(std::lround((max.x - min.x) * scale));
    int h = static_cast<int>(std::lround((max.y - min.y) * scale));
    if (w > 0 && h > 0) {
      auto texture = ui::image_cache().texture(background->uri, *background->bytes, std::pair{w, h});
      if (texture && texture->texture != 0) {
        ImGui::GetWindowDrawList()->AddImage(texture_id(texture->texture), min, max, ImVec2(0, 0), ImVec2(1, 1),
                                             IM_COL32(255, 255, 255, kBackgroundTint));
      }
    }
  }
  page();
  ImGui::EndChild();
}

void themed_navigation_area(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame,
                            const ThemedUi& ui) {
  const theme::ThemeLayout& layout = ui.presentation.layout;
  const config::ActionButtonCfg& lists = context.config.action_button;
  // The navigation and the page meet edge to edge.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  bool side = layout.shell == theme::NavigationShell::Sidebar || layout.shell == theme::NavigationShell::Rail;
  if (side) {
    float width = layout.shell == theme::NavigationShell::Rail ? kRailWidth : layout.navigation_width;
    begin_navigation_panel(ui, ImVec2(width, 0));
    // Takes back the zero spacing as soon as the panel is open, so the tabs and actions inside it
    // are laid out with the normal spacing.
    ImGui::PopStyleVar();
    side_navigation(pages, frame, lists, ui);
    panel_edge_line(true);
    // Zero spacing is needed again here because EndChild adds the panel to the outer layout as an
    // item, and a gap would otherwise follow it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::EndChild();
    ImGui::SameLine();
  } else {
    // The panel is the row plus a margin above and below: a row of 32 gives 32 + 2 * 8 = 48.
    float row = std::max(ui.presentation.navigation.height, ImGui::GetFrameHeight());
    begin_navigation_panel(ui, ImVec2(0, std::max(kTopMinHeight, row + 2 * kNavigationMargin)));
    ImGui::PopStyleVar();
    top_navigation(pages, frame, lists, ui, row);
    panel_edge_line(false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::EndChild();
  }
  ImGui::PopStyleVar();
  themed_page_area(ui, [&] { tab_page_ui(context, pages, frame); });
}

}  // namespace vk::pages
