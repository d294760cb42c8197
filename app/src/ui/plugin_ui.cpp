/*
 * Draws text, controls, containers and images with Dear ImGui into the region on top of a
 * per-thread stack. A container opens an ImGui group or child window, pushes a region of its own
 * for the time its body runs, and pops it afterwards, so the widgets called in the body find their
 * place without being handed one. Widgets do nothing when no region is open, and an Item settles
 * the placing, identity, wrapping and width of those that take part in the layout. The input
 * controls write a new value through their reference argument and report the change by returning
 * true.
 */
#include "ui/plugin_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/image_cache.h"
#include "ui/text_pieces.h"
#include "ui/ui_fonts.h"

namespace vk::ui {
namespace {

// Holds addresses only: a region must outlive the scope that pushed it. Being per thread, nesting
// on one thread does not show on another.
thread_local std::vector<UiRegion*> g_stack;

// Drops NaN and infinities, so callers fall back to their defaults and do not feed such values
// into sizes.
std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

ImVec4 to_imgui(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// One widget's place in its region: beside the last one in a row, under its
// own automatic identity (or the caller's, by key or title).
class Item {
 public:
  // SameLine must come before the widget is submitted, and only from the second one on. The
  // automatic identity is the widget's position in the region, so a widget added or left out
  // earlier shifts the identities, and with them the ImGui state, of those after it. A wrap
  // position of -1 turns wrapping off, so text in a row stays on one line.
  explicit Item(UiRegion& region, bool automatic_id = true) : automatic_id_(automatic_id) {
    if (region.flow == UiRegion::Flow::across && region.has_items) ImGui::SameLine();
    region.has_items = true;
    if (automatic_id_) ImGui::PushID(region.next_id++);
    ImGui::PushTextWrapPos(region.flow == UiRegion::Flow::across ? -1.0f : region.wrap_x);
    if (region.item_width > 0) {
      ImGui::PushItemWidth(region.item_width);
      width_pushed_ = true;
    }
    across_ = region.flow == UiRegion::Flow::across;
  }
  // Undoes the pushes in reverse order. The Item must therefore live until its widget, or the
  // whole group it stands for, has been submitted.
  ~Item() {
    if (width_pushed_) ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    if (automatic_id_) ImGui::PopID();
  }
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  // Text beside framed widgets sits on their middle.
  void align_text() const {
    if (across_) ImGui::AlignTextToFramePadding();
  }

 private:
  bool automatic_id_;
  bool width_pushed_ = false;
  bool across_ = false;
};

void text(std::string_view s) { text_unformatted(s); }

// A label, then the widget beside it, both on the row's middle.
void row_label(std::string_view label) {
  ImGui::AlignTextToFramePadding();
  text(label);
  ImGui::SameLine();
}

// A nested region inside the current one, counted as one widget of it.
template <class F>
void nested(UiRegion& parent, UiRegion child, bool automatic_id, F&& open) {
  // Declared before BeginGroup so that its pops run after EndGroup. The group makes everything
  // inside count as one item, which a following SameLine can then sit beside. Zero in the child's
  // wrap_x or item_width means "as in the parent".
  Item item(parent, automatic_id);
  ImGui::BeginGroup();
  child.wrap_x = child.wrap_x != 0 ? child.wrap_x : parent.wrap_x;
  child.item_width = child.item_width != 0 ? child.item_width : parent.item_width;
  open(child);
  ImGui::EndGroup();
}

void run_in(UiRegion& region, const std::function<void()>& body) {
  UiRegionScope scope(region);
  body();
}

// Bytes that do not decode: a crossed box in the image's place.
void paint_placeholder(ImDrawList* draw, ImVec2 min, ImVec2 max) {
  ImU32 colour = IM_COL32(200, 80, 80, 255);
  draw->AddRect(min, max, colour);
  draw->AddLine(min, max, colour);
  draw->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), colour);
}

// The negated test also sends NaN to 0, and the upper bound is tested before rounding, as the
// result would not fit an int: 47.6 gives 48, 1e12 gives INT_MAX.
int saturating_pixels(float v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(std::lround(v));
}

}  // namespace

UiRegion* current_ui_region() { return g_stack.empty() ? nullptr : g_stack.back(); }
size_t ui_stack_depth() { return g_stack.size(); }

// Scopes must close in the reverse order of opening and on the same thread, because closing one
// pops whatever is on top.
UiRegionScope::UiRegionScope(UiRegion& region) { g_stack.push_back(&region); }
UiRegionScope::~UiRegionScope() {
  if (!g_stack.empty()) g_stack.pop_back();
}

void ui_horizontal(const std::function<void()>& body) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  nested(*region, UiRegion{.flow = UiRegion::Flow::across}, true, [&](UiRegion& row) {
    // At least one control high, so a row of labels sits like a row of buttons.
    ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
    // No spacing after the zero-width dummy, so the row's content starts at the left edge.
    ImGui::SameLine(0, 0);
    run_in(row, body);
  });
}

void ui_collapsing(std::string_view title, const std::function<void()>& body) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  // Known by its title within the region: equal titles share the open state.
  Item item(*region, false);
  ImGui::BeginGroup();
  // The identity comes from the title pushed here, while the node's own label is fixed. The title
  // is passed as an argument of the format and with its length, so a "%" in it is harmless and it
  // needs no terminator.
  ImGui::PushID(title.data(), title.data() + title.size());
  bool open =
      ImGui::TreeNodeEx("##collapsing", ImGuiTreeNodeFlags_None, "%.*s", static_cast<int>(title.size()), title.data());
  // The body does not run while the section is closed, and TreePop is due only for an open node.
  if (open) {
    UiRegion inside{.wrap_x = region->wrap_x, .item_width = region->item_width};
    run_in(inside, body);
    ImGui::TreePop();
  }
  ImGui::PopID();
  ImGui::EndGroup();
}

// With 500 available, spacing 8 and no request, the second column gets min(300, 280) = 280 and the
// first 500 - 280 - 16 - 2 = 202; the last two terms are the separator and the spacing on both its
// sides. The minimums win in a narrow place: 150 available gives 80 and 120, which is wider than
// the room.
ColumnWidths column_widths(float available, float spacing, std::optional<double> requested) {
  float w = static_cast<float>(finite(requested).value_or(280.0));
  float second = std::min(std::max(0.6f * available, 120.0f), std::max(w, 120.0f));
  float first = std::max(available - second - 2 * spacing - 2, 80.0f);
  return {first, second};
}

void ui_columns(std::optional<double> second_width, const std::function<void()>& first,
                const std::function<void()>& second) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  ColumnWidths widths = column_widths(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x, second_width);
  Item item(*region);
  ImGui::BeginGroup();
  auto column = [&](int index, float width, const std::function<void()>& body) {
    ImGui::BeginGroup();
    float left = ImGui::GetCursorPosX();
    // wrap_x is a position in the window, hence the column's left edge is added. Controls take 65%
    // of the column, 130 of 200, which leaves the rest for labels beside them.
    UiRegion inside{.wrap_x = left + width, .item_width = width * 0.65f};
    // Each column numbers its widgets on its own, so without the index the same numbers in both
    // would clash.
    ImGui::PushID(index);
    run_in(inside, body);
    ImGui::PopID();
    // The column is never narrower than its width.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
  };
  column(0, widths.first, first);
  ImGui::SameLine();
  float separator_x = ImGui::GetCursorScreenPos().x + 1;
  ImGui::Dummy(ImVec2(2, 0));
  ImGui::SameLine();
  column(1, widths.second, second);
  ImGui::EndGroup();
  // The line can be drawn only now: the rectangle of the closed outer group spans the taller of
  // the two columns.
  float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(separator_x, top), ImVec2(separator_x, bottom),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
}

void ui_scroll_area(std::optional<double> max_height, const std::function<void()>& body) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  std::optional<double> limit = finite(max_height);
  float most = limit ? std::max(static_cast<float>(*limit), 20.0f) : FLT_MAX;
  Item item(*region);
  // Identity and storage are fetched before BeginChild, as inside the child both would be the
  // child's own. The height is thus kept in the parent window, under the Item's identity, apart
  // from that of other scroll areas.
  ImGuiID id = ImGui::GetID("##scroll_area");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // As high as its content was last frame; the first frame guesses one line.
  float content = storage->GetFloat(id, ImGui::GetFrameHeightWithSpacing());
  float height = std::max(1.0f, std::min(most, content));
  ImGui::BeginChild(id, ImVec2(0, height), false);
  // Nothing is taken over from the outer region: its wrap_x is a position in the parent window and
  // would be wrong in the child.
  UiRegion inside;
  run_in(inside, body);
  // The cursor stands one item spacing below the last widget, so that is taken off. Its position
  // counts from the top of the content whatever the scroll offset, so scrolling does not change
  // the height stored for the next frame.
  storage->SetFloat(id, std::max(1.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y));
  // ImGui requires EndChild whatever BeginChild returned.
  ImGui::EndChild();
}

void ui_label(std::string_view s) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  Item item(*region);
  item.align_text();
  text(s);
}

void ui_heading(std::string_view s) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  Item item(*region);
  // Without a heading font the text is drawn in the current one.
  ImFont* font = ui_fonts().heading;
  if (font) ImGui::PushFont(font);
  text(s);
  if (font) ImGui::PopFont();
}

void ui_colored_label(std::string_view s, Rgba color) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  Item item(*region);
  item.align_text();
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(color));
  text(s);
  ImGui::PopStyleColor();
}

void ui_copy_to_clipboard(std::string_view s) {
  if (!current_ui_region()) return;
  // ImGui takes a terminated string, which a view need not be, hence the copy. No Item is made, as
  // nothing is placed in the layout.
  ImGui::SetClipboardText(std::string(s).c_str());
}

void ui_separator() {
  UiRegion* region = current_ui_region();
  if (!region) return;
  Item item(*region);
  if (region->flow == UiRegion::Flow::across) {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  } else {
    ImGui::Separator();
  }
}

void ui_space(std::optional<double> amount) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  // 8 when no usable amount is given; a negative one becomes 0, so space never moves backwards.
  float a = std::max(0.0f, static_cast<float>(finite(amount).value_or(8.0)));
  if (region->flow == UiRegion::Flow::across) {
    Item item(*region);
    ImGui::Dummy(ImVec2(a, 0));
  } else {
    // Exactly this much further down; the next widget adds its spacing as usual.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + a);
  }
}

bool ui_button(std::string_view label) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  Item item(*region);
  // ImGui takes the identity from "###" onwards, so the label may change between frames, even
  // during a press, without the button losing its state.
  return ImGui::Button((std::string(label) + "###button").c_str());
}

bool ui_color_button(std::string_view label, std::array<uint8_t, 3>& rgb) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  Item item(*region);
  row_label(label);
  float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
  if (!ImGui::ColorEdit3("##colour", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
  std::array<uint8_t, 3> picked{};
  // Rounding to the nearest step brings an untouched channel back to its own byte, so a move
  // smaller than one step of 255 is not reported as a change.
  for (int i = 0; i < 3; ++i) picked[i] = static_cast<uint8_t>(std::lround(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f));
  if (picked == rgb) return false;
  rgb = picked;
  return true;
}

bool ui_combo_box(std::string_view key, std::string_view label, const std::vector<std::string>& options,
                  std::string& selected) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  // Known by its key within the region: equal keys share one popup.
  Item item(*region, false);
  ImGui::PushID(key.data(), key.data() + key.size());
  row_label(label);
  bool changed = false;
  // The preview shows the selected text even when it is not among the options.
  if (ImGui::BeginCombo("##combo", selected.c_str())) {
    for (size_t i = 0; i < options.size(); ++i) {
      // The index keeps options with equal texts apart.
      ImGui::PushID(static_cast<int>(i));
      bool is_selected = options[i] == selected;
      // Picking the option already selected closes the popup but is no change.
      if (ImGui::Selectable((options[i] + "###option").c_str(), is_selected) && !is_selected) {
        selected = options[i];
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return changed;
}

bool ui_slider(std::string_view label, float& value, double min, double max) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  Item item(*region);
  row_label(label);
  double v = value;
  // AlwaysClamp also holds a number typed into the slider to the range.
  if (!ImGui::SliderScalar("##slider", ImGuiDataType_Double, &v, &min, &max, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
    return false;
  }
  float stored = static_cast<float>(v);
  // The slider works in double and the value is a float, so a move too small for a float to hold
  // is not reported.
  if (stored == value) return false;
  value = stored;
  return true;
}

bool ui_checkbox(std::string_view label, bool& value) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  Item item(*region);
  return ImGui::Checkbox((std::string(label) + "###checkbox").c_str(), &value);
}

bool ui_text_field(std::string& s, std::optional<std::string_view> hint, bool masked) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  Item item(*region);
  ImGuiInputTextFlags flags = masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
  // The string overloads from imgui_stdlib resize s as the user types; the hint is copied to get a
  // terminator.
  if (hint) return ImGui::InputTextWithHint("##field", std::string(*hint).c_str(), &s, flags);
  return ImGui::InputText("##field", &s, flags);
}

void ui_readonly_textbox(std::string_view s, std::optional<double> max_height) {
  UiRegion* region = current_ui_region();
  if (!region) return;
  std::optional<double> given = finite(max_height);
  float most = given ? std::max(static_cast<float>(*given), 48.0f) : 260.0f;
  Item item(*region);
  ImFont* mono = ui_fonts().monospace;
  if (mono) ImGui::PushFont(mono);
  // Measured after the monospace font is pushed, so the size matches the text as drawn.
  ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  const ImGuiStyle& style = ImGui::GetStyle();
  float height = std::min(most, size.y + 2);
  // Room for the vertical scrollbar is added only when the text is higher than the limit, so the
  // bar does not cover the line ends: a text 400 high with no limit given gets a box 260 high and
  // the extra width. Lines wider than the room scroll sideways.
  float width = size.x + 2 + (size.y + 2 > most ? style.ScrollbarSize : 0.0f);
  width = std::max(1.0f, std::min(width, ImGui::GetContentRegionAvail().x));
  ImGui::BeginChild("##readonly", ImVec2(width, std::max(1.0f, height)), false, ImGuiWindowFlags_HorizontalScrollbar);
  text(s);
  ImGui::EndChild();
  if (mono) ImGui::PopFont();
}

bool ui_image(std::string_view uri, std::string_view bytes, const ImageOptions& options) {
  UiRegion* region = current_ui_region();
  if (!region) return false;
  std::optional<double> width = finite(options.width), height = finite(options.height);
  std::optional<double> x = finite(options.x), y = finite(options.y);
  // All four values are needed to place the image freely; x and y are offsets from the cursor.
  // With any of them missing the image goes through the layout.
  if (width && height && x && y) {
    // Over the layout, not in it: the next widget starts where this one would have.
    ImVec2 at = ImGui::GetCursorScreenPos();
    float left = at.x + static_cast<float>(*x), top = at.y + static_cast<float>(*y);
    paint_image_pixel_snapped(uri, bytes, options.tint, left, top, left + static_cast<float>(std::max(0.0, *width)),
                              top + static_cast<float>(std::max(0.0, *height)));
    return true;
  }
  float scale = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  std::optional<ImageTexture> texture = image_cache().texture(uri, bytes);
  // Pixels become points through the display scale: 200 pixels at scale 2 are 100 points. Bytes
  // that did not decode get a 24 x 24 box.
  ImVec2 natural = texture
                       ? ImVec2(static_cast<float>(texture->width) / scale, static_cast<float>(texture->height) / scale)
                       : ImVec2(24, 24);
  ImVec2 size;
  if (width && height) {
    size = ImVec2(static_cast<float>(std::max(0.0, *width)), static_cast<float>(std::max(0.0, *height)));
  } else {
    // Shrunk to fit the room (and the width when one is given), never enlarged.
    float room = ImGui::GetContentRegionAvail().x;
    if (width) room = std::min(room, static_cast<float>(std::max(0.0, *width)));
    // A natural size of 400 x 200 in a room of 300 gives a fit of 0.75 and thus 300 x 150.
    float fit = natural.x > 0 ? std::min(1.0f, std::max(0.0f, room) / natural.x) : 1.0f;
    size = ImVec2(natural.x * fit, natural.y * fit);
  }
  Item item(*region);
  if (!texture || texture->texture == 0) {
    ImGui::Dummy(size);
    paint_placeholder(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // True here too: the result tells that there was a region to draw in, not that the picture
    // decoded.
    return true;
  }
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture->texture)), size, ImVec2(0, 0), ImVec2(1, 1),
               options.tint ? to_imgui(*options.tint) : ImVec4(1, 1, 1, 1));
  return true;
}

// Needs a current ImGui window but no region. It adds to the window's draw list only, so the
// layout cursor stays where it is.
void paint_image_pixel_snapped(std::string_view uri, std::string_view bytes, std::optional<Rgba> tint, float min_x,
                               float min_y, float max_x, float max_y) {
  float p = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  // Rounds to whole framebuffer pixels and back to points: at scale 1.5, 10.2 is 15.3 pixels,
  // which snaps to 15 and so to 10.
  auto snap = [p](float v) { return std::round(v * p) / p; };
  ImVec2 min(snap(min_x), snap(min_y)), max(snap(max_x), snap(max_y));
  // Taken from the snapped edges, so a vector image is asked for at the very pixel size it covers
  // and is not rescaled when drawn.
  int pixel_w = saturating_pixels((max.x - min.x) * p);
  int pixel_h = saturating_pixels((max.y - min.y) * p);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  std::optional<ImageTexture> texture = image_cache().texture(uri, bytes, std::pair{pixel_w, pixel_h});
  if (!texture || texture->texture == 0) {
    paint_placeholder(draw, min, max);
    return;
  }
  // White leaves the image's colours as they are; GetColorU32 also applies the style's alpha, so
  // the image fades along with the widgets around it.
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture->texture)), min, max, ImVec2(0, 0),
                 ImVec2(1, 1), ImGui::GetColorU32(tint ? to_imgui(*tint) : ImVec4(1, 1, 1, 1)));
}

}  // namespace vk::ui
