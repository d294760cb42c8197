// The look's slots against ImGui's colour table: one table serves both ways,
// reading ImGui's own dark and light looks into slots and writing a theme's
// slots back. The main page is a panel (panel fill); popups take the window fill.
#include "theme/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vk::theme {

namespace {

// Premultiplies, then rounds to the nearest byte by adding 0.5 before the cast truncates: straight
// {1, 0.5, 0, 0.5} becomes {128, 64, 0, 128}. Alpha is clamped first because it scales the other
// three channels.
PremulRgba from_imgui(const ImVec4& c) {
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  const float a = std::clamp(c.w, 0.0f, 1.0f);
  return {byte(c.x * a), byte(c.y * a), byte(c.z * a), byte(a)};
}

// Undoes from_imgui up to rounding: {128, 64, 0, 128} gives about {1, 0.5, 0, 0.502}. At alpha 0
// no straight colour can be recovered and the division below would be by zero, hence the early
// return.
ImVec4 to_imgui(PremulRgba c) {
  if (c.a == 0) return {0, 0, 0, 0};
  const float a = c.a / 255.0f;
  // A channel stored larger than its alpha would come out above 1, so it is capped: 200 under
  // alpha 100 gives 1, not 2.
  auto un = [&](uint8_t v) { return std::min(1.0f, v / 255.0f / a); };
  return {un(c.r), un(c.g), un(c.b), a};
}

struct ColorSlot {
  ImGuiCol col;
  PremulRgba (*get)(const UiLook&);
  void (*set)(UiLook&, PremulRgba);  // null: this column only follows the slot
};

// The same expression is read by one lambda and assigned by the other, so it must name a field
// reached through l, the parameter name both use.
#define VK_SLOT(col, expr) \
  {col, [](const UiLook& l) { return (expr); }, [](UiLook& l, PremulRgba v) { (expr) = v; }}
// Here the expression is only read, so it may be computed. The fixed-colour rows wrap theirs in
// parentheses so that its commas do not split the macro argument.
#define VK_FOLLOW(col, expr) {col, [](const UiLook& l) { return (expr); }, nullptr}

// The first row naming a slot is where ImGui's own look is read from.
const ColorSlot kColorSlots[] = {
    VK_SLOT(ImGuiCol_WindowBg, l.panel_fill),
    VK_SLOT(ImGuiCol_PopupBg, l.window_fill),
    VK_SLOT(ImGuiCol_ScrollbarBg, l.extreme_bg),
    VK_SLOT(ImGuiCol_TableRowBgAlt, l.faint_bg),
    VK_SLOT(ImGuiCol_FrameBg, l.code_bg),
    VK_SLOT(ImGuiCol_TextSelectedBg, l.selection_fill),
    VK_SLOT(ImGuiCol_NavHighlight, l.selection_stroke.color),
    VK_SLOT(ImGuiCol_PlotLinesHovered, l.hyperlink),
    VK_SLOT(ImGuiCol_PlotHistogram, l.warn),
    VK_SLOT(ImGuiCol_PlotHistogramHovered, l.error),
    VK_SLOT(ImGuiCol_Border, l.window_stroke.color),
    VK_SLOT(ImGuiCol_Separator, l.noninteractive.bg_stroke.color),
    VK_SLOT(ImGuiCol_TextDisabled, l.noninteractive.fg_stroke.color),
    VK_SLOT(ImGuiCol_Button, l.inactive.weak_bg_fill),
    VK_SLOT(ImGuiCol_ScrollbarGrab, l.inactive.bg_fill),
    VK_SLOT(ImGuiCol_Text, l.inactive.fg_stroke.color),
    VK_SLOT(ImGuiCol_ButtonHovered, l.hovered.weak_bg_fill),
    VK_SLOT(ImGuiCol_ScrollbarGrabHovered, l.hovered.bg_fill),
    VK_SLOT(ImGuiCol_ButtonActive, l.active.weak_bg_fill),
    VK_SLOT(ImGuiCol_ScrollbarGrabActive, l.active.bg_fill),
    VK_SLOT(ImGuiCol_Header, l.open.bg_fill),
    VK_SLOT(ImGuiCol_Tab, l.open.weak_bg_fill),
    VK_SLOT(ImGuiCol_BorderShadow, l.noninteractive.bg_fill),
    VK_SLOT(ImGuiCol_TableBorderLight, l.noninteractive.weak_bg_fill),
    VK_SLOT(ImGuiCol_SeparatorHovered, l.hovered.bg_stroke.color),
    VK_SLOT(ImGuiCol_SeparatorActive, l.active.bg_stroke.color),
    VK_SLOT(ImGuiCol_CheckMark, l.active.fg_stroke.color),
    // Columns that only follow a slot above.
    VK_FOLLOW(ImGuiCol_ChildBg, ((void)l, PremulRgba{0, 0, 0, 0})),
    VK_FOLLOW(ImGuiCol_FrameBg, l.text_edit_bg.value_or(l.extreme_bg)),
    VK_FOLLOW(ImGuiCol_FrameBgHovered, l.hovered.bg_fill),
    VK_FOLLOW(ImGuiCol_FrameBgActive, l.active.bg_fill),
    VK_FOLLOW(ImGuiCol_TitleBg, l.extreme_bg),
    VK_FOLLOW(ImGuiCol_TitleBgActive, l.window_fill),
    VK_FOLLOW(ImGuiCol_TitleBgCollapsed, l.extreme_bg),
    VK_FOLLOW(ImGuiCol_MenuBarBg, l.panel_fill),
    VK_FOLLOW(ImGuiCol_SliderGrab, l.selection_fill),
    VK_FOLLOW(ImGuiCol_SliderGrabActive, l.active.bg_fill),
    VK_FOLLOW(ImGuiCol_HeaderHovered, l.hovered.bg_fill),
    VK_FOLLOW(ImGuiCol_HeaderActive, l.active.bg_fill),
    VK_FOLLOW(ImGuiCol_ResizeGrip, l.inactive.bg_fill),
    VK_FOLLOW(ImGuiCol_ResizeGripHovered, l.hovered.bg_fill),
    VK_FOLLOW(ImGuiCol_ResizeGripActive, l.active.bg_fill),
    VK_FOLLOW(ImGuiCol_TabHovered, l.hovered.weak_bg_fill),
    VK_FOLLOW(ImGuiCol_TabActive, l.selection_fill),
    VK_FOLLOW(ImGuiCol_TabUnfocused, l.open.weak_bg_fill),
    VK_FOLLOW(ImGuiCol_TabUnfocusedActive, l.active.weak_bg_fill),
    VK_FOLLOW(ImGuiCol_TableHeaderBg, l.faint_bg),
    VK_FOLLOW(ImGuiCol_TableBorderStrong, l.window_stroke.color),
    VK_FOLLOW(ImGuiCol_TableRowBg, ((void)l, PremulRgba{0, 0, 0, 0})),
    VK_FOLLOW(ImGuiCol_TextSelectedBg, l.selection_fill),
    VK_FOLLOW(ImGuiCol_DragDropTarget, l.warn),
    VK_FOLLOW(ImGuiCol_PlotLines, l.inactive.fg_stroke.color),
};

#undef VK_SLOT
#undef VK_FOLLOW

// The loop fills what the table can, and the assignments after it replace several of those values,
// so they must stay below it. Fields that neither touches, such as text_edit_bg and the background
// stroke widths, keep UiLook's defaults.
UiLook look_from_imgui(const ImGuiStyle& s) {
  UiLook l;
  for (const ColorSlot& slot : kColorSlots) {
    if (slot.set) slot.set(l, from_imgui(s.Colors[slot.col]));
  }
  // The other fills of each state where ImGui has no column of its own.
  l.noninteractive.bg_fill = l.noninteractive.weak_bg_fill = l.open.bg_fill;
  l.open.weak_bg_fill = l.open.bg_fill;
  // Replaces the scrollbar-grab colour the loop read, as the next two lines do for their states.
  // Strong and weak fills thus start equal, and style_to_imgui gives buttons and scrollbar grabs
  // one colour.
  l.inactive.bg_fill = l.inactive.weak_bg_fill;
  l.hovered.bg_fill = l.hovered.weak_bg_fill;
  l.active.bg_fill = l.active.weak_bg_fill;
  for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.hovered, &l.active, &l.open}) {
    w->fg_stroke = {1, l.inactive.fg_stroke.color};
    // The cast drops any fraction: a rounding of 4.7 is kept as 4.
    w->corner_radius = corners(static_cast<uint8_t>(s.FrameRounding));
  }
  // The loop above gave every state the normal text colour, so the dimmed one is read again here;
  // the stroke width of 1 stays.
  l.noninteractive.fg_stroke.color = from_imgui(s.Colors[ImGuiCol_TextDisabled]);
  l.window_stroke.width = s.WindowBorderSize;
  l.selection_stroke.width = 1;
  l.window_corner_radius = corners(static_cast<uint8_t>(s.WindowRounding));
  l.menu_corner_radius = corners(static_cast<uint8_t>(s.PopupRounding));
  // Overrides the plot column the table read for links, just as the two fixed colours below
  // override theirs, so those two are equal in the dark and light looks.
  l.hyperlink = from_imgui(s.Colors[ImGuiCol_ButtonHovered]);
  l.warn = PremulRgba{255, 143, 0, 255};
  l.error = PremulRgba{255, 0, 0, 255};
  return l;
}

}  // namespace

UiLook default_dark_look() {
  ImGuiStyle s;
  // Fills the local style rather than the current context's, so this works before an ImGui context
  // exists.
  ImGui::StyleColorsDark(&s);
  return look_from_imgui(s);
}

UiLook default_light_look() {
  ImGuiStyle s;
  ImGui::StyleColorsLight(&s);
  return look_from_imgui(s);
}

UiStyle default_style(ThemeMode mode) {
  UiStyle style;
  style.look = mode == ThemeMode::dark ? default_dark_look() : default_light_look();
  return style;
}

// Alpha is scaled along with the channels, which keeps the colour premultiplied: {100, 50, 0, 200}
// times 0.5 gives {50, 25, 0, 100}. With f above 1 the channels saturate separately, so the hue
// can shift.
PremulRgba scale_color(PremulRgba c, float f) {
  auto one = [f](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * f + 0.5f, 0.0f, 255.0f)); };
  return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

void style_to_imgui(const UiStyle& style, ImGuiStyle& out) {
  const UiLook& l = style.look;
  // Rows are written in table order, so the last row for a column wins: FrameBg ends as the
  // text-edit background, not code_bg. The optional overrides below must follow this loop for the
  // same reason.
  for (const ColorSlot& slot : kColorSlots) out.Colors[slot.col] = to_imgui(slot.get(l));
  if (l.text_color) out.Colors[ImGuiCol_Text] = to_imgui(*l.text_color);
  if (l.weak_text_color) out.Colors[ImGuiCol_TextDisabled] = to_imgui(*l.weak_text_color);
  // Only the resting button loses its fill; the hovered and active columns keep theirs.
  if (!l.button_frame) out.Colors[ImGuiCol_Button] = ImVec4(0, 0, 0, 0);

  out.WindowBorderSize = l.window_stroke.width;
  out.PopupBorderSize = l.window_stroke.width;
  out.FrameBorderSize = l.inactive.bg_stroke.width;
  // ImGui takes one radius per element, so the first corner stands for all four.
  out.WindowRounding = l.window_corner_radius[0];
  out.ChildRounding = l.window_corner_radius[0];
  out.PopupRounding = l.menu_corner_radius[0];
  out.FrameRounding = l.inactive.corner_radius[0];
  out.GrabRounding = l.inactive.corner_radius[0];
  out.TabRounding = l.inactive.corner_radius[0];
  out.ScrollbarRounding = l.inactive.corner_radius[0];

  const UiSpacing& s = style.spacing;
  out.ItemSpacing = ImVec2(s.item_spacing_x, s.item_spacing_y);
  out.FramePadding = ImVec2(s.button_padding_x, s.button_padding_y);
  out.IndentSpacing = s.indent;
}

}  // namespace vk::theme

namespace vk::theme {

// Both styles are built whatever the mode, so style() has a valid pointer from the start and a
// mode switch only picks the other one.
UiContext::UiContext()
    : dark_style(std::make_shared<const UiStyle>(default_style(ThemeMode::dark))),
      light_style(std::make_shared<const UiStyle>(default_style(ThemeMode::light))),
      fonts(i18n::default_font_set()) {}

}  // namespace vk::theme

namespace vk::theme {

// Works on its own copy of the look. The hovered and active fills are left out and keep their
// alpha.
UiLook with_opaque_fills(UiLook l) {
  auto opaque = [](PremulRgba& c) {
    // Full transparency is kept, since there is no colour to bring back and the division would be
    // by zero.
    if (c.a == 0 || c.a == 255) return;
    // Integer un-premultiply, with half the alpha added to round to nearest: 64 under alpha 128
    // gives (16320 + 64) / 128 = 128.
    auto un = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
    c = {un(c.r), un(c.g), un(c.b), 255};
  };
  for (PremulRgba* c : {&l.window_fill, &l.panel_fill, &l.extreme_bg, &l.faint_bg}) opaque(*c);
  for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.open}) {
    opaque(w->bg_fill);
    opaque(w->weak_bg_fill);
  }
  return l;
}

}  // namespace vk::theme
