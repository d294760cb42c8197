// The widgets plugins build their settings pages and windows with, in the UI
// toolkit's terms, and the regions they draw into. A stack of this thread
// names the current region: the page or window while its callback runs, or a
// nested container while the container's function runs. With an empty stack
// (a call from on_tick, say) a widget draws nothing and reports no change.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/colour.h"

namespace vk::ui {

struct UiRegion {
  enum class Flow { down, across };
  Flow flow = Flow::down;
  // Window-local x where text wraps; 0: the window's right edge.
  float wrap_x = 0;
  // Width of sliders, fields and drop-downs; 0: the toolkit's default.
  float item_width = 0;
  // Automatic identities of the region's widgets, by their order.
  int next_id = 0;
  // Across: the next widget goes beside the last one.
  bool has_items = false;
};

// The top of the stack; null when it is empty.
UiRegion* current_ui_region();
size_t ui_stack_depth();

// The region is the current one while the scope lives.
class UiRegionScope {
 public:
  explicit UiRegionScope(UiRegion& region);
  ~UiRegionScope();
  UiRegionScope(const UiRegionScope&) = delete;
  UiRegionScope& operator=(const UiRegionScope&) = delete;
};

// Containers: each opens a nested region in the current one and runs the
// body inside it. With an empty stack the body is not run.
void ui_horizontal(const std::function<void()>& body);
// Starts closed; open or closed is remembered by title within the region.
void ui_collapsing(std::string_view title, const std::function<void()>& body);

struct ColumnWidths {
  float first = 0;
  float second = 0;
};
// The second column is `requested` wide (280 when none), at least 120 and
// at most 60 % of `available` (120 when that is less); the first takes the
// rest of the row less the spacing around the separator, at least 80.
ColumnWidths column_widths(float available, float spacing, std::optional<double> requested);
void ui_columns(std::optional<double> second_width, const std::function<void()>& first,
                const std::function<void()>& second);
// At most max(max_height, 20) high (no limit when none), filling the width,
// as high as its content; it opens at the top.
void ui_scroll_area(std::optional<double> max_height, const std::function<void()>& body);

// Widgets.
void ui_label(std::string_view text);
void ui_heading(std::string_view text);
void ui_colored_label(std::string_view text, Rgba color);
void ui_copy_to_clipboard(std::string_view text);
void ui_separator();
// 8 points when none.
void ui_space(std::optional<double> amount);
// Clicked this frame.
bool ui_button(std::string_view text);
// A row: the label, then a colour button that opens a chooser of red, green
// and blue. True when the user changed the colour this frame.
bool ui_color_button(std::string_view label, std::array<uint8_t, 3>& rgb);
// A row: the label, then a drop-down showing `selected`, identified by `key`
// within the region. True when the user picked another option.
bool ui_combo_box(std::string_view key, std::string_view label, const std::vector<std::string>& options,
                  std::string& selected);
// A row: the label, then a slider over min..max (the value kept inside it).
bool ui_slider(std::string_view label, float& value, double min, double max);
bool ui_checkbox(std::string_view label, bool& value);
// A single-line field; `masked` hides the characters.
bool ui_text_field(std::string& text, std::optional<std::string_view> hint, bool masked);
// The text in monospace, scrolling when taller than max(max_height, 48)
// (260 when none); shrinks to the text.
void ui_readonly_textbox(std::string_view text, std::optional<double> max_height);

struct ImageOptions {
  std::optional<double> width = std::nullopt;
  std::optional<double> height = std::nullopt;
  std::optional<double> x = std::nullopt;
  std::optional<double> y = std::nullopt;
  std::optional<Rgba> tint = std::nullopt;
};
// Places the image under the URI (decoded from `bytes` on first use): in the
// layout, or, with width, height, x and y, painted at the cursor plus (x, y)
// without taking space. Bytes that do not decode show a placeholder. True
// when a region was current.
bool ui_image(std::string_view uri, std::string_view bytes, const ImageOptions& options);

// Paints the image into the rectangle (points, screen space) with its
// corners on whole physical pixels, without taking layout space.
void paint_image_pixel_snapped(std::string_view uri, std::string_view bytes, std::optional<Rgba> tint, float min_x,
                               float min_y, float max_x, float max_y);

}  // namespace vk::ui
